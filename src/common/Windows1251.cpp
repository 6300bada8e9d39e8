#include "common/Windows1251.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>

namespace lumo {

namespace {

const char* const CodePage = "windows-1251";

} // namespace

QString FromWindows1251(QByteArrayView bytes)
{
    // The lower half is ASCII; most texts need no converter at all.
    if (std::all_of(bytes.begin(), bytes.end(), [](char b) { return uchar(b) < 0x80; }))
        return QString::fromLatin1(bytes);
    QStringDecoder decoder(CodePage, QStringConverter::Flag::Stateless);
    if (!decoder.isValid())
        return QString::fromLatin1(bytes);
    return decoder.decode(bytes);
}

bool ToWindows1251(QStringView text, QByteArray& bytes)
{
    QStringEncoder encoder(CodePage, QStringConverter::Flag::Stateless);
    if (encoder.isValid())
        bytes = encoder.encode(text);
    else
        bytes = text.toLatin1();
    // A character without a byte of its own comes back as another one.
    return FromWindows1251(bytes) == text;
}

} // namespace lumo
