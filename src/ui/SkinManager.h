#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace lumo {

// Stands in for the skinning pack: lists the skins, applies one by name, and tells afterwards.
//
// A skin is a Qt style sheet applied to the whole application. Its selectors decide what takes
// the skin: the window backgrounds, the panel, the skinned labels, bevels and buttons (object
// names from the window designs) and every push button; edits, combo boxes, check boxes and
// static texts are left alone and keep the system look.
//
// Skins come from inside the program (the seven built-in ones, named "... (internal)") and from
// skin folders; see SkinFile.h for the external forms. Besides the program's own skin folder
// (SkinDirectory) there are local ones, searched before it: by default the user's
// (~/.local/share/lumo-config/Skins, XDG_DATA_HOME honoured), then the administrator's
// (/etc/lumo-config/Skins). Where two folders hold a skin of the same name, the first in that
// order wins: the user's over the administrator's over the program's own over a built-in one.
class SkinManager : public QObject {
    Q_OBJECT
public:
    static constexpr const char* DesignSkin = "Pulsar (internal)";
    static constexpr const char* FallbackSkin = "Aluminium (internal)";

    // Receives the text of a failed skin load.
    using ErrorReport = std::function<void(const QString& text)>;

    // The skin folder starts as "Skins" in the executable's folder. When a QApplication exists,
    // the design skin is applied at once, without afterChange.
    explicit SkinManager(QObject* parent = nullptr);

    // The built-in skin names, in their fixed order; the first is the fallback.
    static QStringList builtInSkinNames();

    // Empties the list, then fills it with every built-in skin and every external skin in the
    // skin folder now, sorted without regard to case. Each name appears once.
    void GetSkinNames(QStringList& names) const;

    // A relative folder is taken relative to the executable's folder.
    void setSkinDirectory(const QString& dir) { dir_ = dir; }
    QString skinDirectory() const { return dir_; }

    // The local skin folders, searched before the skin folder in this order; folders that do not
    // exist are skipped.
    static QStringList defaultLocalSkinFolders();
    void setLocalSkinFolders(const QStringList& folders) { localFolders_ = folders; }
    QStringList localSkinFolders() const { return localFolders_; }

    // Loads and applies the skin, also when it is in use already: a packed skin of that name in
    // the skin folder, else an unpacked one, else the built-in one. A name that matches no skin
    // exactly leads to a skin whose name differs only in letter case, which is then the name in
    // use; a name that matches none applies the fallback skin. A skin that fails to load is
    // reported through the error report and the previous skin stays. Raises afterChange at the end,
    // every time.
    void setSkinName(const QString& name);
    QString skinName() const { return name_; }

    // Applies the design skin without afterChange, as at creation.
    void applyDesignSkin();

    // Where load failures go; by default to the log. An empty function restores the default.
    void setErrorReport(ErrorReport report);

    // The style sheet of the skin in use.
    QString styleSheet() const { return sheet_; }

signals:
    void afterChange();

private:
    struct Source; // where a skin name leads
    Source find(const QString& name) const;
    QString listedName(const QString& name) const;
    QString skinFolder() const;
    QStringList searchedFolders() const;
    void apply(const QString& name, const QString& sheet);
    void report(const QString& text) const;

    QString dir_;
    QStringList localFolders_;
    QString name_ = DesignSkin;
    QString sheet_;
    ErrorReport report_;
};

} // namespace lumo
