#include "app/HelpFile.h"

#include <QDir>
#include <QFileInfo>

namespace lumo {

namespace {
const QString FileName = QStringLiteral("manual1.pdf");
}

QStringList HelpFileCandidates(const QString& executableDir)
{
    const QDir dir(executableDir);
    QStringList candidates{
        dir.filePath(FileName),
        QDir::cleanPath(dir.filePath(QStringLiteral("../../share/doc/lumo-config/")) + u'/' +
                        FileName),
        QStringLiteral("/usr/share/doc/lumo-config/") + FileName,
    };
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

} // namespace lumo
