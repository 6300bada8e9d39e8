// Qt's own dialogs speak Russian, as the rest of the tool: the application loads the translations
// the distribution ships with Qt.
#include "app/Application.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

class TestTranslations : public QObject {
    Q_OBJECT
private slots:
    void fileDialogInRussian();
};

// The save dialog as "Сохранить…" and "Запись…" open it (Qt's own, where no desktop provides
// one): its prompts and buttons.
void TestTranslations::fileDialogInRussian()
{
    QFileDialog dialog(nullptr, QStringLiteral("Запись в файл"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    QStringList labels, buttons;
    for (const char* label : {"lookInLabel", "fileNameLabel", "fileTypeLabel"})
        labels << dialog.findChild<QLabel*>(label)->text();
    for (QAbstractButton* b : dialog.findChild<QDialogButtonBox*>("buttonBox")->buttons())
        buttons << b->text();
    buttons.sort();
    QCOMPARE(labels, QStringList({"Перейти к:", "&Имя файла:", "Типы файлов:"}));
    QCOMPARE(buttons, QStringList({"&Сохранить", "Отмена"}));
}

int main(int argc, char** argv)
{
    lumo::Application app(argc, argv);
    TestTranslations test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_translations.moc"
