// The two readings of the main window, "На входе" and "На выходе": drawn from glyphs prepared once
// per font, they must look exactly as the framed, right-aligned labels of the window design do,
// in every built-in skin, and a new value must repaint them alone.
#include "app/TForm1.h"
#include "poll/View.h"
#include "ui/Accessibility.h"
#include "ui/ReadingLabel.h"
#include "ui/SkinManager.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QPaintEvent>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

using namespace lumo;

namespace {

// Two images are the same picture when no pixel differs by more than this in any channel. The
// readings are drawn with the very glyphs, at the very positions, that QLabel draws, through the
// same glyph cache: not one pixel is expected to differ, anti-aliased edges included.
constexpr int ChannelTolerance = 0;

// The pixels that differ beyond the tolerance, and where the first one is.
QString Difference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return QStringLiteral("sizes differ");
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    QPoint first;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row);
            const QRgb q = y.pixel(col, row);
            const int d = qMax(qMax(qAbs(qRed(p) - qRed(q)), qAbs(qGreen(p) - qGreen(q))),
                               qMax(qAbs(qBlue(p) - qBlue(q)), qAbs(qAlpha(p) - qAlpha(q))));
            if (d > ChannelTolerance && count++ == 0)
                first = QPoint(col, row);
        }
    if (count == 0)
        return {};
    return QStringLiteral("%1 pixels differ, the first at %2,%3")
        .arg(count)
        .arg(first.x())
        .arg(first.y());
}

// The reading as the window design had it: a plain QLabel with the reading's own name, place,
// font, palette and frame, aligned right when the text fits and left when it does not.
struct DesignLabel {
    QLabel label;

    explicit DesignLabel(QLabel* reading)
    {
        label.setParent(reading->parentWidget());
        label.setObjectName(reading->objectName());
        label.setGeometry(reading->geometry());
        label.setFont(reading->font());
        label.setPalette(reading->palette());
        label.setFrameShape(QFrame::Panel);
        label.setFrameShadow(QFrame::Sunken);
        label.setTextFormat(Qt::PlainText);
        label.setAutoFillBackground(true);
        label.setAccessibleName(reading->accessibleName());
        label.show();
        label.stackUnder(reading);
    }

    void show(const QString& text)
    {
        label.setText(text);
        const int indent = QFontMetrics(label.font()).horizontalAdvance(QLatin1Char('x')) / 2;
        const int room = label.contentsRect().width() - indent;
        const bool fits = QFontMetricsF(label.font()).horizontalAdvance(text) <= room;
        label.setAlignment((fits ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    }
};

// Counts the paints of each widget, and where they were.
struct PaintLog : QObject {
    QHash<QObject*, QList<QRect>> paints;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            paints[watched] << static_cast<QPaintEvent*>(event)->rect();
        return false;
    }
};

struct Window {
    QTemporaryDir dir;
    TForm1 form;
    Window() { form.setSettingsFilePath(dir.filePath("lumo-config.INI")); }
    ReadingLabel* reading(const char* name) { return form.findChild<ReadingLabel*>(name); }
};

} // namespace

class TestReadings : public QObject {
    Q_OBJECT
private slots:
    void drawnAsTheDesignLabel_data();
    void drawnAsTheDesignLabel();
    void newValueRepaintsTheReadingAlone_data();
    void newValueRepaintsTheReadingAlone();
    void accessibleAsTheDesignLabel();
};

void TestReadings::drawnAsTheDesignLabel_data()
{
    QTest::addColumn<QString>("skin");
    for (const QString& skin : SkinManager::builtInSkinNames())
        QTest::newRow(qPrintable(skin)) << skin;
}

// Every built-in skin, each reading, the texts the reply handler writes: whole and decimal input
// readings, negative ones with the comma and zeros after the sign, the output current with four
// decimals and, where the decimal separator is not a comma, with twelve (too wide: aligned
// left), and a character no reading is made of.
void TestReadings::drawnAsTheDesignLabel()
{
    QFETCH(QString, skin);
    Window w;
    w.form.sSkinManager1.setSkinName(skin);
    w.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.form));
    const QStringList texts{"0",       "1234,5", "-32768",  "-3276,8",         "-,32768",
                            "0,00005", "4",      "12",      "19,9997",         "4,0002",
                            "11,1111", "7,4747", "-0,0001", "19.999755859375", "4.5",
                            "1…",      "12 мА",  "-00,5",   "9999999999"};
    for (const auto& [control, name] :
         {std::pair{Control::ADC_Text, "ADC_Text"}, std::pair{Control::ResultText, "ResultText"}}) {
        ReadingLabel* reading = w.reading(name);
        QVERIFY(reading);
        DesignLabel design(reading);
        for (const QString& text : texts) {
            w.form.setText(control, text);
            design.show(text);
            QCOMPARE(reading->alignment(), design.label.alignment());
            const QImage image = reading->grab().toImage();
            // Glyphs blended before are copied, unless a character is not one of a reading's.
            const auto how = text.contains(QStringLiteral("мА")) ? ReadingLabel::Painted::ByLabel
                                                                 : ReadingLabel::Painted::CopiedInk;
            QCOMPARE(reading->lastPaint(), how);
            const QString diff = Difference(image, design.label.grab().toImage());
            QVERIFY2(
                diff.isEmpty(),
                qPrintable(QStringLiteral("%1 \"%2\": %3").arg(QLatin1String(name), text, diff)));
        }
    }
}

void TestReadings::newValueRepaintsTheReadingAlone_data()
{
    QTest::addColumn<QString>("skin");
    QTest::addColumn<QString>("styleSheet");
    for (const QString& skin : SkinManager::builtInSkinNames())
        QTest::newRow(qPrintable(skin)) << skin << QString();
    // A background a style sheet draws: the window draws it under the reading.
    QTest::newRow("styled background") << "Pulsar (internal)"
                                       << "lumo--ReadingLabel { background: #c0d0e0; }";
}

// A new value repaints the inside of the reading's frame and nothing else of the window; what the
// window then shows of the reading is what a full paint of it shows. On a plain background the
// reading fills it itself, so that the window paints nothing under it.
void TestReadings::newValueRepaintsTheReadingAlone()
{
    QFETCH(QString, skin);
    QFETCH(QString, styleSheet);
    Window w;
    w.form.sSkinManager1.setSkinName(skin);
    w.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.form));
    ReadingLabel* reading = w.reading("ADC_Text");
    if (!styleSheet.isEmpty()) {
        reading->setStyleSheet(styleSheet);
        QCoreApplication::processEvents(); // the restyled window drawn before the log starts
    }
    // Every built-in skin leaves the readings a plain background.
    const bool plain = styleSheet.isEmpty();
    PaintLog log;
    for (QWidget* widget : w.form.findChildren<QWidget*>())
        widget->installEventFilter(&log);
    for (const QString text : {"-3276,8", "5", "19.999755859375", "12,5"}) {
        log.paints.clear();
        w.form.setText(Control::ADC_Text, text);
        QCoreApplication::processEvents();
        QCOMPARE(reading->testAttribute(Qt::WA_OpaquePaintEvent), plain);
        QVERIFY(reading->lastPaint() != ReadingLabel::Painted::ByLabel);
        // A value that fits, on a plain background, is the glyphs blended before, copied.
        if (plain && text != QLatin1String("19.999755859375"))
            QCOMPARE(reading->lastPaint(), ReadingLabel::Painted::CopiedInk);
        QVERIFY(log.paints.contains(reading));
        // Under a background the reading does not fill, what it stands on is painted too, but only
        // where the reading is.
        for (auto it = log.paints.cbegin(); it != log.paints.cend(); ++it) {
            auto* painted = static_cast<QWidget*>(it.key());
            QVERIFY2(painted == reading || !plain, qPrintable(painted->objectName()));
            for (const QRect& r : it.value())
                QVERIFY2(reading->rect().contains(QRect(
                             reading->mapFromGlobal(painted->mapToGlobal(r.topLeft())), r.size())),
                         qPrintable(painted->objectName()));
        }
        for (const QRect& r : log.paints[reading])
            QVERIFY(reading->contentsRect().contains(r));
        const QImage window = w.form.screen()->grabWindow(w.form.winId()).toImage();
        const QRect at(reading->mapTo(&w.form, QPoint(0, 0)), reading->size());
        const QString diff = Difference(window.copy(at), reading->grab().toImage());
        QVERIFY2(diff.isEmpty(), qPrintable(text + QStringLiteral(": ") + diff));
    }
}

// A screen reader gets the reading's name and the value it shows, as from the design's label.
void TestReadings::accessibleAsTheDesignLabel()
{
    InstallAccessibility();
    Window w;
    w.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.form));
    w.form.setText(Control::ADC_Text, "-12,5");
    ReadingLabel* reading = w.reading("ADC_Text");
    DesignLabel design(reading);
    design.show("-12,5");
    QAccessibleInterface* ours = QAccessible::queryAccessibleInterface(reading);
    QAccessibleInterface* theirs = QAccessible::queryAccessibleInterface(&design.label);
    QVERIFY(ours && theirs);
    QCOMPARE(ours->text(QAccessible::Name), QString("На входе"));
    QCOMPARE(ours->role(), theirs->role());
    for (auto t : {QAccessible::Name, QAccessible::Value, QAccessible::Description})
        QCOMPARE(ours->text(t), theirs->text(t));
    QCOMPARE(bool(ours->textInterface()), bool(theirs->textInterface()));
    if (ours->textInterface())
        QCOMPARE(ours->textInterface()->text(0, -1), theirs->textInterface()->text(0, -1));
}

QTEST_MAIN(TestReadings)
#include "tst_readings.moc"
