/*
 * Finds the program's PDF manual relative to the executable's folder and opens it with the
 * desktop's viewer. HelpFileCandidates gives the ordered paths, FindHelpFile takes the first that
 * exists and is not a folder, and DocumentLauncher opens it, reporting failure through its
 * callback. Each xdg-open child stays in running_ until it ends or fails to start.
 */
#include "app/HelpFile.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace lumo {

namespace {
const QString FileName = QStringLiteral("manual1.pdf");
}

QStringList HelpFileCandidates(const QString& executableDir)
{
    const QDir dir(executableDir);
    QStringList candidates{
        dir.filePath(FileName),
        QDir::cleanPath(dir.filePath(QStringLiteral("../../share/lumo-config/")) + u'/' +
                        FileName),
    };
    // The two paths can coincide: for an executable folder /p/share/lumo-config, both become
    // /p/share/lumo-config/manual1.pdf, so it is checked only once.
    candidates.removeDuplicates();
    return candidates;
}

QString FindHelpFile(const QStringList& candidates)
{
    for (const QString& path : candidates) {
        const QFileInfo file(path);
        if (file.exists() && !file.isDir())
            return path;
    }
    return QString();
}

QString HelpViewerFailedText(const QString& path)
{
    return QStringLiteral("Не удалось открыть файл справки: нет программы для просмотра PDF, "
                          "или она не запустилась.\n\nФайл справки: %1")
        .arg(QDir::toNativeSeparators(path));
}

DocumentLauncher::DocumentLauncher(Failed failed, QObject* parent)
    : QObject(parent), failed_(std::move(failed))
{
}

// A viewer that xdg-open still waits for must outlive the program: xdg-open alone is ended, its
// child goes on (it writes to the program's own standard streams, not to a pipe of ours).
DocumentLauncher::~DocumentLauncher()
{
    for (QProcess* p : std::as_const(running_)) {
        // Disconnected first, so the killed process's finished signal cannot run done, which would
        // change running_ during this loop and call failed_.
        p->disconnect(this);
        p->kill();
        p->waitForFinished(1000);
    }
}

void DocumentLauncher::open(const QString& path)
{
    const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (xdgOpen.isEmpty()) {
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)) && failed_)
            failed_(path);
        return;
    }
    auto* process = new QProcess(this);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    running_ << process;
    const auto done = [this, process, path](bool ok) {
        running_.removeOne(process);
        process->deleteLater();
        if (!ok && failed_)
            failed_(path);
    };
    connect(process, &QProcess::finished, this,
            [done](int code, QProcess::ExitStatus status) {
                done(status == QProcess::NormalExit && code == 0);
            });
    // Only FailedToStart is handled here. A crash also ends in finished, so treating it here as
    // well would report the same path twice.
    connect(process, &QProcess::errorOccurred, this, [done, process](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            done(false);
    });
    process->start(xdgOpen, {path});
}

} // namespace lumo
