/*
 * Turns a skin name into a source and applies that source's style sheet to the whole application.
 * find searches the local folders and then the program's skin folder, trying packed files before
 * an unpacked folder in each, and checks the built-in table only after that. setSkinName retries
 * the lookup with a case-insensitive listed name and then falls back to FallbackSkin. External
 * skins are read through the skinfile readers, built-in ones straight from resources. apply stores
 * the name and sheet, and report sends load failures to the callback or to the log.
 */
#include "ui/SkinManager.h"

#include "ui/SkinFile.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <utility>

// Resources of a static library must be registered by hand; outside any namespace.
static void initSkinResources() { Q_INIT_RESOURCE(skins); }

namespace lumo {

namespace {

struct BuiltIn {
    const char* name;
    const char* resource;
};

// builtInSkinNames lists skins in this order; DesignSkin and FallbackSkin must match entries here
// exactly, because their lookups are dereferenced without a null check.
const BuiltIn BuiltIns[] = {
    {"Aluminium (internal)", ":/skins/aluminium.qss"},
    {"BlueGlass (internal)", ":/skins/blueglass.qss"},
    {"DarkGlass (internal)", ":/skins/darkglass.qss"},
    {"GrayPlastic (internal)", ":/skins/grayplastic.qss"},
    {"Neutral2 (internal)", ":/skins/neutral2.qss"},
    {"Pulsar (internal)", ":/skins/pulsar.qss"},
    {"Wood (internal)", ":/skins/wood.qss"},
};

// The comparison is exact and case-sensitive; the returned pointer points into the static table,
// so it stays valid.
const BuiltIn* builtIn(const QString& name)
{
    for (const BuiltIn& b : BuiltIns)
        if (name == QLatin1String(b.name))
            return &b;
    return nullptr;
}

skinfile::Loaded readBuiltIn(const BuiltIn& b)
{
    QFile file(QString::fromLatin1(b.resource));
    if (!file.open(QIODevice::ReadOnly))
        return {{}, QStringLiteral("встроенное оформление отсутствует")};
    // Built-in sheets skip sheetFromBytes, so the escape, qproperty and url() rules apply only to
    // external skins.
    return {QString::fromUtf8(file.readAll()), {}};
}

// A name that can only be a file name in the skin folder, never a path leading elsewhere.
bool isPlainSkinName(const QString& name)
{
    // A leading dot rejects "." and "..", and hidden names are rejected too; slashes, backslashes
    // and NUL keep the name from forming a path.
    return !name.isEmpty() && !name.startsWith(u'.') && !name.contains(u'/') &&
           !name.contains(u'\\') && !name.contains(QChar(0));
}

} // namespace

struct SkinManager::Source {
    // path is set only for Packed and Unpacked, and builtIn only for Internal; None means nothing
    // was found.
    enum Kind { None, Packed, Unpacked, Internal } kind = None;
    QString path;
    const BuiltIn* builtIn = nullptr;
};

SkinManager::SkinManager(QObject* parent)
    : QObject(parent), dir_(QStringLiteral("Skins")), localFolders_(defaultLocalSkinFolders())
{
    // Resources must be registered before any readBuiltIn, including the design skin applied just
    // below.
    initSkinResources();
    // With only a QCoreApplication, no sheet is applied; name_ keeps its DesignSkin default and
    // sheet_ stays empty.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        applyDesignSkin();
}

QStringList SkinManager::builtInSkinNames()
{
    QStringList names;
    for (const BuiltIn& b : BuiltIns)
        names << QString::fromLatin1(b.name);
    return names;
}

QStringList SkinManager::defaultLocalSkinFolders()
{
    QStringList folders;
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!data.isEmpty())
        folders << QDir(data).filePath(QStringLiteral("lumo-config/Skins"));
    folders << QStringLiteral("/etc/lumo-config/Skins");
    return folders;
}

QString SkinManager::skinFolder() const
{
    // An empty or absolute dir_ is returned unchanged; with no application instance, a relative
    // one stays relative to the working directory.
    if (dir_.isEmpty() || QDir::isAbsolutePath(dir_) || !QCoreApplication::instance())
        return dir_;
    return QDir(QCoreApplication::applicationDirPath()).filePath(dir_);
}

QStringList SkinManager::searchedFolders() const
{
    QStringList folders;
    for (const QString& folder : localFolders_)
        if (!folder.isEmpty())
            folders << folder;
    // The program's own folder comes after the local ones, so a local skin of the same name wins.
    if (!dir_.isEmpty())
        folders << skinFolder();
    return folders;
}

void SkinManager::GetSkinNames(QStringList& names) const
{
    names = builtInSkinNames();
    for (const QString& path : searchedFolders()) {
        const QDir folder(path);
        if (!folder.exists())
            continue;
        // Hidden entries are listed here, but names starting with a dot are dropped at the check
        // below.
        const auto entries = folder.entryInfoList(
            QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
        for (const QFileInfo& entry : entries) {
            QString name;
            if (entry.isDir() && skinfile::isUnpackedSkin(entry.filePath()))
                name = entry.fileName();
            else if (entry.isFile())
                name = skinfile::packedSkinName(entry.fileName());
            // Several files can give one name, e.g. "Wood.asz" and "Wood.v2.asz" both give "Wood";
            // only the first is kept, and so is a built-in name already present.
            if (!name.isEmpty() && !name.startsWith(u'.') && !names.contains(name))
                names << name;
        }
    }
    // The sort is stable, so names equal except for case, like "wood" and "Wood", keep the order
    // in which they were found.
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
}

// Folder by folder, the first that holds the skin wins; within a folder a packed skin before an
// unpacked one.
SkinManager::Source SkinManager::find(const QString& name) const
{
    // A name that fails isPlainSkinName searches no folder, but the built-in lookup still runs.
    const QStringList folders = isPlainSkinName(name) ? searchedFolders() : QStringList();
    for (const QString& path : folders) {
        const QDir folder(path);
        // The exact file name first, then any other packed file that stands for the name.
        const QFileInfo exact(folder.filePath(name + QStringLiteral(".asz")));
        // The check refuses a name like "a.b": "a.b.asz" stands for "a", not "a.b".
        if (exact.isFile() && skinfile::packedSkinName(exact.fileName()) == name)
            return {Source::Packed, exact.filePath()};
        // The files are sorted by name, so of "Wood.old.asz" and "Wood.v2.asz" the first wins.
        const auto files = folder.entryList(QDir::Files | QDir::Hidden, QDir::Name);
        for (const QString& file : files)
            if (skinfile::packedSkinName(file) == name)
                return {Source::Packed, folder.filePath(file)};
        if (skinfile::isUnpackedSkin(folder.filePath(name)))
            return {Source::Unpacked, folder.filePath(name)};
    }
    // Built-in skins come last, so an external skin with a built-in name overrides it.
    if (const BuiltIn* b = builtIn(name))
        return {Source::Internal, {}, b};
    return {};
}

// Skin names are looked up without regard to case, as Windows looks up names. A name
// that names a skin exactly leads to it; any other leads to the first listed skin whose name
// differs from it only in case, under that skin's own name.
QString SkinManager::listedName(const QString& name) const
{
    // Each call rescans every searched folder; with no case-insensitive match, the name comes back
    // unchanged, and setSkinName then falls back.
    QStringList names;
    GetSkinNames(names);
    for (const QString& listed : std::as_const(names))
        if (QString::compare(listed, name, Qt::CaseInsensitive) == 0)
            return listed;
    return name;
}

void SkinManager::setSkinName(const QString& name)
{
    QString applied = name;
    Source source = find(applied);
    if (source.kind == Source::None) {
        applied = listedName(name);
        source = find(applied);
    }
    if (source.kind == Source::None) {
        applied = QString::fromLatin1(FallbackSkin);
        source = {Source::Internal, {}, builtIn(applied)};
    }

    skinfile::Loaded loaded;
    switch (source.kind) {
    case Source::Packed:
        loaded = skinfile::readPacked(source.path);
        break;
    case Source::Unpacked:
        loaded = skinfile::readUnpacked(source.path);
        break;
    case Source::Internal:
    case Source::None:
        loaded = readBuiltIn(*source.builtIn);
        break;
    }

    // When loading fails, name_ and sheet_ keep the previous skin, but afterChange is still
    // raised.
    if (loaded.ok())
        apply(applied, loaded.styleSheet);
    else
        report(QStringLiteral("Не удалось загрузить оформление \"%1\": %2.")
                   .arg(applied, loaded.error));
    emit afterChange();
}

void SkinManager::applyDesignSkin()
{
    // DesignSkin must be in BuiltIns, because the pointer is dereferenced unchecked.
    const BuiltIn* design = builtIn(QString::fromLatin1(DesignSkin));
    const skinfile::Loaded loaded = readBuiltIn(*design);
    if (loaded.ok())
        apply(QString::fromLatin1(DesignSkin), loaded.styleSheet);
    else
        report(loaded.error);
}

void SkinManager::apply(const QString& name, const QString& sheet)
{
    name_ = name;
    sheet_ = sheet;
    // name_ and sheet_ are updated even when no QApplication exists to take the sheet.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        app->setStyleSheet(sheet);
}

void SkinManager::setErrorReport(ErrorReport report) { report_ = std::move(report); }

void SkinManager::report(const QString& text) const
{
    // An empty std::function tests false, so setting one sends reports back to qWarning.
    if (report_)
        report_(text);
    else
        qWarning().noquote() << text;
}

} // namespace lumo
