#include "ui/SkinManager.h"

namespace lumo {

SkinManager::SkinManager(QObject* parent) : QObject(parent) {}

void SkinManager::GetSkinNames(QStringList& names) const
{
    names = {"Aluminium (internal)",  "BlueGlass (internal)", "DarkGlass (internal)",
             "GrayPlastic (internal)", "Neutral2 (internal)", "Pulsar (internal)",
             "Wood (internal)"};
}

void SkinManager::setSkinName(const QString& name)
{
    QStringList known;
    GetSkinNames(known);
    name_ = known.contains(name) ? name : QString(FallbackSkin);
    emit afterChange();
}

} // namespace lumo
