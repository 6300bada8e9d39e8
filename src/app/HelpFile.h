#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QProcess;

namespace lumo {

// Where "Помощь" looks for manual1.pdf, in this order: beside the executable (a portable copy,
// the build folder), then the data folder of the prefix the program is installed under
// (<prefix>/share/lumo-config, reached from <prefix>/lib/lumo-config). Both are found from the
// program's own folder, never from a fixed system path, so that a copy of the program (a test
// among them) sees its own manual and not one some package installed. The manual is not looked
// for under /usr/share/doc: a system may be installed without documentation.
QStringList HelpFileCandidates(const QString& executableDir);

// The first candidate that is a file, or an empty string.
QString FindHelpFile(const QStringList& candidates);

// The text shown when the manual exists but nothing could show it.
QString HelpViewerFailedText(const QString& path);

// Opens a document with the desktop's application for it: xdg-open, or Qt's own way where there
// is no xdg-open. xdg-open runs as a child whose end is watched without blocking: when it ends
// with an error (no application for PDF documents, or the application failed), failed() is
// called with the path; while it runs (some desktops keep it until the viewer is closed) nothing
// is reported. A viewer still open when the launcher goes away keeps running.
class DocumentLauncher : public QObject {
    Q_OBJECT
public:
    using Failed = std::function<void(const QString& path)>;

    explicit DocumentLauncher(Failed failed, QObject* parent = nullptr);
    ~DocumentLauncher() override;

    void open(const QString& path);

private:
    Failed failed_;
    QList<QProcess*> running_;
};

} // namespace lumo
