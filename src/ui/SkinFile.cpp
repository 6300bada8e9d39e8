#include "ui/SkinFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <zlib.h>

namespace lumo::skinfile {

namespace {

const QByteArray PackedMagic = QByteArrayLiteral("ASZ1");

struct Bytes {
    QByteArray data;
    QString error;
};

// Reads at most MaxBytes; anything that is not a plain file (a folder, a pipe, a device) or is
// larger is refused before it can block or fill memory.
Bytes readBounded(const QString& path)
{
    const QString shown = QDir::toNativeSeparators(path);
    if (!QFileInfo(path).isFile())
        return {{}, QStringLiteral("не удалось прочитать файл %1").arg(shown)};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, QStringLiteral("не удалось прочитать файл %1").arg(shown)};
    QByteArray data = file.read(MaxBytes + 1);
    if (data.size() > MaxBytes)
        return {{}, QStringLiteral("файл %1 больше 1 МБ").arg(shown)};
    if (file.error() != QFileDevice::NoError)
        return {{}, QStringLiteral("не удалось прочитать файл %1").arg(shown)};
    return {data, {}};
}

// Inflates the zlib stream into exactly the announced number of bytes; a stream that is
// damaged, ends early or holds more than it announces is refused.
bool inflateExactly(const QByteArray& stream, qsizetype size, QByteArray& out)
{
    out = QByteArray(size, Qt::Uninitialized);
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return false;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.constData()));
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(size);
    const int rc = inflate(&z, Z_FINISH);
    const bool ok = rc == Z_STREAM_END && z.total_out == static_cast<uLong>(size);
    inflateEnd(&z);
    return ok;
}

// Rewrites every url(...) into an absolute, quoted path inside baseFolder, or refuses the sheet
// when a reference could reach anything outside it. An empty baseFolder allows no url() at all.
QString resolveUrls(const QString& sheet, const QString& baseFolder, QString& error)
{
    static const QRegularExpression urlStart(QStringLiteral("url\\s*\\("),
                                             QRegularExpression::CaseInsensitiveOption);
    const QString base = baseFolder.isEmpty() ? QString() : QDir::cleanPath(baseFolder);
    const QString canonicalBase = base.isEmpty() ? QString() : QFileInfo(base).canonicalFilePath();
    QString out;
    qsizetype pos = 0;
    for (auto it = urlStart.globalMatch(sheet); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.capturedStart() < pos)
            continue; // inside an argument already consumed
        if (base.isEmpty()) {
            error = QStringLiteral("упакованное оформление не может ссылаться на файлы (url)");
            return {};
        }
        // The argument: a quoted string or a bare word, then ")".
        qsizetype i = m.capturedEnd();
        while (i < sheet.size() && sheet.at(i).isSpace())
            ++i;
        QString ref;
        if (i < sheet.size() && (sheet.at(i) == u'"' || sheet.at(i) == u'\'')) {
            const qsizetype close = sheet.indexOf(sheet.at(i), i + 1);
            if (close < 0)
                break;
            ref = sheet.mid(i + 1, close - i - 1);
            i = close + 1;
            while (i < sheet.size() && sheet.at(i).isSpace())
                ++i;
        } else {
            const qsizetype close = sheet.indexOf(u')', i);
            if (close < 0)
                break;
            ref = sheet.mid(i, close - i).trimmed();
            i = close;
            static const QRegularExpression bad(QStringLiteral("[\\s\"'(]"));
            if (ref.contains(bad))
                break;
        }
        if (i >= sheet.size() || sheet.at(i) != u')')
            break;

        const QString path = QDir::cleanPath(base + u'/' + ref);
        const bool inside = !ref.isEmpty() && !QDir::isAbsolutePath(ref) && !ref.startsWith(u':') &&
                            path.startsWith(base + u'/');
        const QFileInfo target(path);
        const bool linkedOut =
            target.exists() && !target.canonicalFilePath().startsWith(canonicalBase + u'/');
        if (!inside || linkedOut || path.contains(u'"') || path.contains(u')')) {
            error = QStringLiteral("ссылка %1 ведёт за пределы папки оформления").arg(ref);
            return {};
        }
        out += QStringView(sheet).mid(pos, m.capturedStart() - pos);
        out += QStringLiteral("url(\"%1\")").arg(path);
        pos = i + 1;
    }
    if (urlStart.match(sheet, pos).hasMatch()) {
        error = QStringLiteral("неверная ссылка url() в оформлении");
        return {};
    }
    out += QStringView(sheet).mid(pos);
    return out;
}

// Turns the bytes of a skin into a style sheet that can only change the look.
Loaded sheetFromBytes(const QByteArray& bytes, const QString& baseFolder)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return {{}, QStringLiteral("текст оформления не в кодировке UTF-8")};
    if (text.contains(QChar(0)))
        return {{}, QStringLiteral("текст оформления содержит нулевые символы")};
    if (text.trimmed().isEmpty())
        return {{}, QStringLiteral("оформление пустое")};
    // Escapes could spell any name, so "qproperty-" (which sets widget properties, not looks)
    // would no longer be visible; neither is needed for a look.
    if (text.contains(u'\\'))
        return {{}, QStringLiteral("escape-последовательности (\\) в оформлении не допускаются")};
    if (text.contains(QLatin1String("qproperty"), Qt::CaseInsensitive))
        return {{},
                QStringLiteral("оформление задаёт свойства элементов (qproperty), "
                               "это не допускается")};
    QString error;
    QString sheet = resolveUrls(text, baseFolder, error);
    if (!error.isEmpty())
        return {{}, error};
    return {sheet, {}};
}

} // namespace

QString packedSkinName(const QString& fileName)
{
    if (!fileName.endsWith(QLatin1String(".asz"), Qt::CaseSensitive))
        return {};
    return fileName.section(u'.', 0, 0);
}

bool isUnpackedSkin(const QString& folderPath)
{
    return QFileInfo(folderPath).isDir() &&
           QFileInfo(folderPath + QStringLiteral("/Options.dat")).isFile();
}

Loaded readUnpacked(const QString& folderPath)
{
    const Bytes file = readBounded(folderPath + QStringLiteral("/Options.dat"));
    if (!file.error.isEmpty())
        return {{}, file.error};
    return sheetFromBytes(file.data, folderPath);
}

Loaded readPacked(const QString& filePath)
{
    const Bytes file = readBounded(filePath);
    if (!file.error.isEmpty())
        return {{}, file.error};
    const QString shown = QDir::toNativeSeparators(filePath);
    const QByteArray& data = file.data;
    if (data.size() < 8 || !data.startsWith(PackedMagic))
        return {{}, QStringLiteral("файл %1 не является упакованным оформлением").arg(shown)};

    const auto b = [&data](int i) { return quint32(quint8(data.at(i))); };
    const quint32 size = (b(4) << 24) | (b(5) << 16) | (b(6) << 8) | b(7);
    if (size == 0)
        return {{}, QStringLiteral("оформление пустое")};
    if (size > MaxBytes)
        return {{}, QStringLiteral("оформление в файле %1 больше 1 МБ").arg(shown)};
    QByteArray text;
    if (!inflateExactly(data.mid(8), qsizetype(size), text))
        return {{}, QStringLiteral("не удалось распаковать файл %1").arg(shown)};
    return sheetFromBytes(text, {});
}

} // namespace lumo::skinfile
