#include "common/IniText.h"

#include "common/Windows1251.h"

#include <QByteArrayView>
#include <QStringDecoder>

namespace lumo::ini {

namespace {

const QByteArray Utf8Bom("\xEF\xBB\xBF");
const QByteArray Utf16LEBom("\xFF\xFE");
const QByteArray Utf16BEBom("\xFE\xFF");

bool isUtf8(QByteArrayView bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    [[maybe_unused]] const QString decoded = utf8.decode(bytes); // decodes when converted
    return !utf8.hasError();
}

QString fromUtf8(const QByteArray& bytes)
{
    // A U+FEFF that starts a name or value is part of it: only the file's own BOM is skipped.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return utf8.decode(bytes);
}

} // namespace

// A file that starts with a UTF-16 byte-order mark is UTF-16 in that byte order. Any other file
// is UTF-8, with or without its byte-order mark, when its bytes are valid UTF-8; when they are
// not, they are the Cyrillic code page that Windows programs of the file's users write.
Text ToText(const QByteArray& data)
{
    Text text;
    if (data.startsWith(Utf16LEBom) || data.startsWith(Utf16BEBom)) {
        const bool le = data.startsWith(Utf16LEBom);
        text.encoding = le ? Encoding::Utf16LE : Encoding::Utf16BE;
        text.bom = data.left(2);
        const qsizetype count = (data.size() - 2) / 2;
        text.units.resize(count);
        for (qsizetype i = 0; i < count; ++i) {
            const auto a = uchar(data[2 + 2 * i]);
            const auto b = uchar(data[3 + 2 * i]);
            text.units[i] = QChar(le ? char16_t(a | b << 8) : char16_t(a << 8 | b));
        }
        text.tail = data.mid(2 + 2 * count);
        return text;
    }
    if (data.startsWith(Utf8Bom))
        text.bom = Utf8Bom;
    const QByteArrayView body = QByteArrayView(data).sliced(text.bom.size());
    text.encoding = isUtf8(body) ? Encoding::Utf8 : Encoding::Windows1251;
    text.units = QString::fromLatin1(body);
    return text;
}

QByteArray ToBytes(const Text& text)
{
    QByteArray data = text.bom;
    if (text.encoding == Encoding::Utf8 || text.encoding == Encoding::Windows1251) {
        data += text.units.toLatin1();
    } else {
        const bool le = text.encoding == Encoding::Utf16LE;
        data.reserve(data.size() + 2 * text.units.size() + text.tail.size());
        for (const QChar unit : text.units) {
            const auto low = char(unit.unicode() & 0xFF);
            const auto high = char(unit.unicode() >> 8);
            data += le ? low : high;
            data += le ? high : low;
        }
    }
    return data + text.tail;
}

QString Decode(const Text& text, qsizetype begin, qsizetype end)
{
    const QStringView units = QStringView(text.units).mid(begin, end - begin);
    switch (text.encoding) {
    case Encoding::Utf8:
        return fromUtf8(units.toLatin1());
    case Encoding::Windows1251:
        return FromWindows1251(units.toLatin1());
    case Encoding::Utf16LE:
    case Encoding::Utf16BE:
        break;
    }
    return units.toString();
}

bool Encode(const Text& text, const QString& s, QString& units)
{
    QByteArray bytes;
    switch (text.encoding) {
    case Encoding::Utf8:
        bytes = s.toUtf8();
        if (fromUtf8(bytes) != s) // a lone surrogate
            return false;
        break;
    case Encoding::Windows1251:
        if (!ToWindows1251(s, bytes))
            return false;
        break;
    case Encoding::Utf16LE:
    case Encoding::Utf16BE:
        units = s;
        return true;
    }
    units = QString::fromLatin1(bytes);
    return true;
}

} // namespace lumo::ini
