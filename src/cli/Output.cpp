#include "cli/Output.h"

#include <QJsonDocument>

#include <cstdio>

namespace lumo::cli {

namespace {

void Put(FILE* stream, const QByteArray& bytes)
{
    fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    fflush(stream);
}

} // namespace

void PrintLine(const QString& line) { Put(stdout, line.toUtf8() + '\n'); }

void PrintJson(const QJsonObject& object)
{
    Put(stdout, QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
}

void PrintError(const QString& message) { Put(stderr, "lumo-cli: " + message.toUtf8() + '\n'); }

} // namespace lumo::cli
