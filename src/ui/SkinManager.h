#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace lumo {

// Stands in for the skinning pack: lists the skins, applies one by name, and tells afterwards.
class SkinManager : public QObject {
    Q_OBJECT
public:
    static constexpr const char* DesignSkin = "Pulsar (internal)";
    static constexpr const char* FallbackSkin = "Aluminium (internal)";

    explicit SkinManager(QObject* parent = nullptr);

    // Empties the list, then fills it with every built-in and external skin name, sorted
    // without regard to case.
    void GetSkinNames(QStringList& names) const;

    void setSkinDirectory(const QString& dir) { dir_ = dir; }
    QString skinDirectory() const { return dir_; }

    // Loads and applies the skin, also when it is in use already; an unknown name applies the
    // fallback skin. Raises afterChange at the end, every time.
    void setSkinName(const QString& name);
    QString skinName() const { return name_; }

signals:
    void afterChange();

private:
    QString dir_;
    QString name_ = DesignSkin;
};

} // namespace lumo
