/*
 * Writes a device configuration as an INI-style settings file and reads one back with strict
 * checks. SaveConfig first assembles the whole file in a temporary folder, a comment header
 * followed by the keys written through ProfileFile. It then hands the bytes to WriteWholeFile,
 * which replaces the target. LoadConfig first checks the raw bytes, which must be a file of
 * bounded size, non-empty and free of control bytes, and refuses a repeated section or key. Only
 * then does it read each of the six keys through ProfileFile and validate the values.
 */
#include "cli/ConfigFile.h"

#include "cli/Exit.h"
#include "cli/UserFile.h"
#include "cli/Values.h"
#include "commands/Commands.h"
#include "common/ProfileFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>
#include <QTemporaryDir>

namespace lumo::cli {

namespace {

const QString DeviceSection = QStringLiteral("Device");
const QString ConfigSection = QStringLiteral("Configuration");
// Used as the read default, so a key that is absent can be told apart from a key present with an
// empty value.
const QString Missing = QStringLiteral("\x01");

// Never returns. Every file error becomes an ExitFile failure prefixed with the path.
[[noreturn]] void Bad(const QString& path, const QString& what)
{
    throw Failure{ExitFile, QStringLiteral("файл настроек %1: %2").arg(path, what)};
}

// The file's bytes, when it looks like a settings file at all.
QByteArray CheckText(const QString& path)
{
    // The checks run in a fixed order: existence, being a regular file, size, readability,
    // non-blank content, and finally control bytes.
    const QFileInfo info(path);
    if (!info.exists())
        Bad(path, QStringLiteral("не найден"));
    if (!info.isFile())
        Bad(path, QStringLiteral("это не файл"));
    if (info.size() > MaxConfigFileSize)
        Bad(path, QStringLiteral("слишком большой (%1 байт; файл настроек меньше %2 байт)")
                      .arg(info.size())
                      .arg(MaxConfigFileSize));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        Bad(path, QStringLiteral("не читается (%1)").arg(file.errorString()));
    // The read is bounded even though the size was already checked.
    const QByteArray bytes = file.read(MaxConfigFileSize + 1);
    // A file holding only whitespace counts as empty.
    if (bytes.trimmed().isEmpty())
        Bad(path, QStringLiteral("пуст"));
    // A byte-order mark of UTF-16 announces a text with zero bytes in it.
    const bool utf16 = bytes.startsWith("\xff\xfe") || bytes.startsWith("\xfe\xff");
    // Any byte below 0x20 other than tab, LF or CR refuses the file, a NUL byte for instance. For
    // a file with a UTF-16 byte-order mark, the whole check is skipped.
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (!utf16 && b < 0x20 && b != '\t' && b != '\n' && b != '\r')
            Bad(path, QStringLiteral("не текстовый файл"));
    }
    return bytes;
}

// Every key is required. A key present but empty passes here as an empty string, and the caller
// decides whether that is allowed.
QString Value(const ProfileFile& ini, const QString& path, const QString& section,
              const QString& key)
{
    // The value is trimmed only after the absence test, so a value of spaces still counts as
    // present.
    const QString v = ini.readString(section, key, Missing);
    if (v == Missing)
        Bad(path, QStringLiteral("нет ключа %1 в разделе [%2]: файл неполный").arg(key, section));
    return v.trimmed();
}

// Two separate refusals: text that is not a number with at most one decimal, and a number outside
// the device's point range.
int Point(const QString& path, const QString& key, const QString& text)
{
    bool inRange = false;
    const auto tenths = PointTenthsFromText(text, inRange);
    if (!tenths)
        Bad(path, QStringLiteral("%1=%2: не число с точностью до десятых (например, 250 или "
                                 "250.5)")
                      .arg(key, text));
    if (!inRange)
        Bad(path,
            QStringLiteral("%1=%2: вне диапазона %3…%4")
                .arg(key, text, PointTenthsText(MinPointTenths), PointTenthsText(MaxPointTenths)));
    return *tenths;
}

// The file's lines, decoded far enough to tell section and key names apart (they are compared
// without regard to case, as the settings module reads them).
QStringList Lines(const QByteArray& bytes)
{
    // The two-byte UTF-16 mark is dropped before decoding. Any other text is read as UTF-8.
    QString text;
    if (bytes.startsWith("\xff\xfe"))
        text = QStringDecoder(QStringDecoder::Utf16LE).decode(bytes.mid(2));
    else if (bytes.startsWith("\xfe\xff"))
        text = QStringDecoder(QStringDecoder::Utf16BE).decode(bytes.mid(2));
    else
        text = QString::fromUtf8(bytes);
    // CRLF and a lone CR both become LF, so line numbers in the messages match what an editor
    // shows.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), '\n');
    return text.split(QLatin1Char('\n'));
}

// Only spaces and tabs are stripped, unlike QString::trimmed, so " [Device]\t" gives "[Device]".
QString Blankless(const QString& s)
{
    int from = 0, to = int(s.size());
    while (from < to && (s.at(from) == QLatin1Char(' ') || s.at(from) == QLatin1Char('\t')))
        ++from;
    while (to > from && (s.at(to - 1) == QLatin1Char(' ') || s.at(to - 1) == QLatin1Char('\t')))
        --to;
    return s.mid(from, to - from);
}

// A second section of a name, or a second key of a name in one section: the settings module would
// take the first and quietly pass over the other.
void CheckNoDuplicates(const QString& path, const QByteArray& bytes)
{
    QHash<QString, int> sections; // name in lower case -> line
    QHash<QString, int> keys;     // of the current section
    QString section;
    bool inSection = false;
    const QStringList lines = Lines(bytes);
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = Blankless(lines.at(i));
        const int number = i + 1;
        // Comment lines are skipped after the leading blanks are removed.
        if (line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // The section name runs between "[" and the first "]", or to the line's end without
            // one. For "[Device]", close is 7 and mid(1, 6) gives "Device".
            const int close = int(line.indexOf(QLatin1Char(']')));
            section = Blankless(line.mid(1, close < 0 ? -1 : close - 1));
            const QString id = section.toLower();
            // Names are compared lower-cased, so [device] after [Device] is a duplicate. The
            // message gives the 1-based line of the first one.
            if (sections.contains(id))
                Bad(path, QStringLiteral("строка %1: раздел [%2] уже был в строке %3")
                              .arg(number)
                              .arg(section)
                              .arg(sections.value(id)));
            sections.insert(id, number);
            // Key names only have to be distinct within one section.
            keys.clear();
            inSection = true;
            continue;
        }
        const int eq = int(line.indexOf(QLatin1Char('=')));
        // Lines without "=" and keys before the first section are ignored.
        if (eq < 0 || !inSection)
            continue;
        const QString key = Blankless(line.left(eq));
        const QString id = key.toLower();
        if (keys.contains(id))
            Bad(path, QStringLiteral("строка %1: ключ %2 в разделе [%3] уже был в строке %4")
                          .arg(number)
                          .arg(key, section)
                          .arg(keys.value(id)));
        keys.insert(id, number);
    }
}

} // namespace

void SaveConfig(const QString& path, const DeviceConfig& c, const QString& origin)
{
    // The settings module writes key by key; the whole file then replaces the old one at once.
    QTemporaryDir dir;
    if (!dir.isValid())
        throw Failure{
            ExitFile,
            QStringLiteral("нет временной папки для файла настроек: %1").arg(dir.errorString())};
    const QString draft = dir.filePath(QStringLiteral("config.ini"));
    {
        // The header is written first with a plain file. The inner block closes that file before
        // ProfileFile opens the same path to add the keys.
        QFile head(draft);
        if (!head.open(QIODevice::WriteOnly))
            throw Failure{
                ExitFile,
                QStringLiteral("временный файл не записывается: %1").arg(head.errorString())};
        const QByteArray comment =
            QStringLiteral("; Настройки преобразователя ЛУМО 4-20: %1, %2.\n"
                           "; InputMode — номер режима входа в списке прибора, "
                           "InputModeName — его название;\n"
                           "; Point4mA, Point20mA — точки 4 и 20 мА, с точностью до десятых; "
                           "DecimalPoint — позиция запятой, 0…9.\n")
                .arg(origin, QDateTime::currentDateTime().toString(Qt::ISODate))
                .toUtf8();
        if (head.write(comment) != comment.size() || !head.flush())
            throw Failure{
                ExitFile,
                QStringLiteral("временный файл не записывается: %1").arg(head.errorString())};
    }
    ProfileFile ini(draft);
    // The && chain stops at the first key that fails to write.
    const bool ok = ini.writeString(DeviceSection, QStringLiteral("Kind"), c.kind) &&
                    ini.writeString(ConfigSection, QStringLiteral("InputMode"), c.mode) &&
                    ini.writeString(ConfigSection, QStringLiteral("InputModeName"), c.modeName) &&
                    ini.writeString(ConfigSection, QStringLiteral("Point4mA"),
                                    PointTenthsText(c.point4mATenths)) &&
                    ini.writeString(ConfigSection, QStringLiteral("Point20mA"),
                                    PointTenthsText(c.point20mATenths)) &&
                    ini.writeString(ConfigSection, QStringLiteral("DecimalPoint"),
                                    QString::number(c.decimalPoint));
    // The draft is read back in full, so the target receives exactly what ProfileFile produced,
    // header included.
    QFile written(draft);
    if (!ok || !written.open(QIODevice::ReadOnly))
        throw Failure{ExitFile,
                      QStringLiteral("файл настроек не составлен во временной папке %1 (нет "
                                     "места на диске или значение не для файла настроек)")
                          .arg(QFileInfo(dir.path()).absolutePath())};
    const QByteArray bytes = written.readAll();

    // WriteWholeFile reports failure as a non-empty error text rather than by throwing.
    const QString error = WriteWholeFile(path, bytes);
    if (!error.isEmpty())
        throw Failure{ExitFile, QStringLiteral("файл настроек %1 не записывается: %2; проверьте "
                                               "папку, права и место на диске")
                                    .arg(path, error)};
}

DeviceConfig LoadConfig(const QString& path)
{
    // The byte and duplicate checks run before ProfileFile parses the file.
    CheckNoDuplicates(path, CheckText(path));
    const ProfileFile ini(path);
    DeviceConfig c;
    // All six keys are read, and any one missing fails, before any value is judged.
    c.kind = Value(ini, path, DeviceSection, QStringLiteral("Kind"));
    c.mode = Value(ini, path, ConfigSection, QStringLiteral("InputMode"));
    c.modeName = Value(ini, path, ConfigSection, QStringLiteral("InputModeName"));
    const QString point4mA = Value(ini, path, ConfigSection, QStringLiteral("Point4mA"));
    const QString point20mA = Value(ini, path, ConfigSection, QStringLiteral("Point20mA"));
    const QString decimalPoint = Value(ini, path, ConfigSection, QStringLiteral("DecimalPoint"));

    if (c.kind.isEmpty())
        Bad(path, QStringLiteral("Kind пуст: не сказано, для какого прибора файл"));
    // Either the mode number or the mode name may be empty, but not both.
    if (c.mode.isEmpty() && c.modeName.isEmpty())
        Bad(path, QStringLiteral("не указан режим входа: InputMode или InputModeName"));
    bool isNumber = false;
    // The number must parse in base 10 and must not be negative, so "-1" and "2a" are both
    // refused.
    if (!c.mode.isEmpty() && (c.mode.toInt(&isNumber, 10) < 0 || !isNumber))
        Bad(path, QStringLiteral("InputMode=%1: не номер режима (0, 1, 2 …)").arg(c.mode));
    c.point4mATenths = Point(path, QStringLiteral("Point4mA"), point4mA);
    c.point20mATenths = Point(path, QStringLiteral("Point20mA"), point20mA);
    c.decimalPoint = PointPositionFromText(decimalPoint);
    // A result outside 0…9, as PointPositionFromText gives it, refuses the file.
    if (c.decimalPoint < 0 || c.decimalPoint > 9)
        Bad(path, QStringLiteral("DecimalPoint=%1: не целое число от 0 до 9").arg(decimalPoint));
    return c;
}

} // namespace lumo::cli
