#include "cli/Output.h"

#include <QJsonDocument>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace lumo::cli {

namespace {

QString OutputError;

// False when the bytes did not all reach the file behind the stream; errno then says why.
bool Put(FILE* stream, const QByteArray& bytes)
{
    errno = 0;
    const bool written =
        fwrite(bytes.constData(), 1, size_t(bytes.size()), stream) == size_t(bytes.size());
    return fflush(stream) == 0 && written;
}

void PutOut(const QByteArray& bytes)
{
    if (!OutputError.isEmpty())
        return;
    if (!Put(stdout, bytes))
        OutputError = SystemError(errno ? errno : EIO);
}

} // namespace

void PrintLine(const QString& line) { PutOut(line.toUtf8() + '\n'); }

void PrintJson(const QJsonObject& object)
{
    PutOut(QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
}

void PrintError(const QString& message) { Put(stderr, "lumo-cli: " + message.toUtf8() + '\n'); }

QString OutputFailure() { return OutputError; }

QString SystemError(int error)
{
    // strerror follows LC_MESSAGES, which QCoreApplication has taken from the environment.
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace lumo::cli
