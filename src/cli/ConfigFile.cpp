#include "cli/ConfigFile.h"

#include "cli/Exit.h"
#include "cli/Values.h"
#include "commands/Commands.h"
#include "common/ProfileFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>

namespace lumo::cli {

namespace {

const QString DeviceSection = QStringLiteral("Device");
const QString ConfigSection = QStringLiteral("Configuration");
const QString Missing = QStringLiteral("\x01");

[[noreturn]] void Bad(const QString& path, const QString& what)
{
    throw Failure{ExitFile, QStringLiteral("файл настроек %1: %2").arg(path, what)};
}

// The file's bytes, when it looks like a settings file at all.
void CheckText(const QString& path)
{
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
    const QByteArray bytes = file.read(MaxConfigFileSize + 1);
    if (bytes.trimmed().isEmpty())
        Bad(path, QStringLiteral("пуст"));
    // A byte-order mark of UTF-16 announces a text with zero bytes in it.
    const bool utf16 = bytes.startsWith("\xff\xfe") || bytes.startsWith("\xfe\xff");
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (!utf16 && b < 0x20 && b != '\t' && b != '\n' && b != '\r')
            Bad(path, QStringLiteral("не текстовый файл"));
    }
}

QString Value(const ProfileFile& ini, const QString& path, const QString& section,
              const QString& key)
{
    const QString v = ini.readString(section, key, Missing);
    if (v == Missing)
        Bad(path, QStringLiteral("нет ключа %1 в разделе [%2]: файл неполный").arg(key, section));
    return v.trimmed();
}

int Point(const QString& path, const QString& key, const QString& text, QString& input)
{
    int value = 0;
    const auto accepted = PointText(text, value);
    if (!accepted)
        Bad(path, QStringLiteral("%1=%2: не число").arg(key, text));
    if (value < MinPoint || value > MaxPoint)
        Bad(path, QStringLiteral("%1=%2: вне диапазона %3…%4")
                      .arg(key, text)
                      .arg(MinPoint)
                      .arg(MaxPoint));
    input = *accepted;
    return value;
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
        QFile head(draft);
        if (!head.open(QIODevice::WriteOnly))
            throw Failure{
                ExitFile,
                QStringLiteral("временный файл не записывается: %1").arg(head.errorString())};
        head.write(QStringLiteral("; Настройки преобразователя ЛУМО 4-20: %1, %2.\n"
                                  "; InputMode — номер режима входа в списке прибора, "
                                  "InputModeName — его название;\n"
                                  "; Point4mA, Point20mA — точки 4 и 20 мА, целые числа; "
                                  "DecimalPoint — позиция запятой, 0…9.\n")
                       .arg(origin, QDateTime::currentDateTime().toString(Qt::ISODate))
                       .toUtf8());
    }
    ProfileFile ini(draft);
    const bool ok = ini.writeString(DeviceSection, QStringLiteral("Kind"), c.kind) &&
                    ini.writeString(ConfigSection, QStringLiteral("InputMode"), c.mode) &&
                    ini.writeString(ConfigSection, QStringLiteral("InputModeName"), c.modeName) &&
                    ini.writeString(ConfigSection, QStringLiteral("Point4mA"), c.point4mA) &&
                    ini.writeString(ConfigSection, QStringLiteral("Point20mA"), c.point20mA) &&
                    ini.writeString(ConfigSection, QStringLiteral("DecimalPoint"),
                                    QString::number(c.decimalPoint));
    QFile written(draft);
    if (!ok || !written.open(QIODevice::ReadOnly))
        throw Failure{ExitFile, QStringLiteral("файл настроек не составлен (значение не для "
                                               "файла настроек?)")};
    const QByteArray bytes = written.readAll();

    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        throw Failure{ExitFile, QStringLiteral("файл настроек %1 не записывается: %2; проверьте "
                                               "папку, права и место на диске")
                                    .arg(path, out.errorString())};
}

DeviceConfig LoadConfig(const QString& path)
{
    CheckText(path);
    const ProfileFile ini(path);
    DeviceConfig c;
    c.kind = Value(ini, path, DeviceSection, QStringLiteral("Kind"));
    c.mode = Value(ini, path, ConfigSection, QStringLiteral("InputMode"));
    c.modeName = Value(ini, path, ConfigSection, QStringLiteral("InputModeName"));
    c.point4mA = Value(ini, path, ConfigSection, QStringLiteral("Point4mA"));
    c.point20mA = Value(ini, path, ConfigSection, QStringLiteral("Point20mA"));
    const QString decimalPoint = Value(ini, path, ConfigSection, QStringLiteral("DecimalPoint"));

    if (c.kind.isEmpty())
        Bad(path, QStringLiteral("Kind пуст: не сказано, для какого прибора файл"));
    if (c.mode.isEmpty() && c.modeName.isEmpty())
        Bad(path, QStringLiteral("не указан режим входа: InputMode или InputModeName"));
    bool isNumber = false;
    if (!c.mode.isEmpty() && (c.mode.toInt(&isNumber, 10) < 0 || !isNumber))
        Bad(path, QStringLiteral("InputMode=%1: не номер режима (0, 1, 2 …)").arg(c.mode));
    c.point4mAValue = Point(path, QStringLiteral("Point4mA"), c.point4mA, c.point4mAInput);
    c.point20mAValue = Point(path, QStringLiteral("Point20mA"), c.point20mA, c.point20mAInput);
    c.decimalPoint = PointPositionFromText(decimalPoint);
    if (c.decimalPoint < 0 || c.decimalPoint > 9)
        Bad(path, QStringLiteral("DecimalPoint=%1: не целое число от 0 до 9").arg(decimalPoint));
    return c;
}

} // namespace lumo::cli
