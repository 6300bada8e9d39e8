#pragma once

#include <QString>

// External skins in the skin folder. Two forms hold the same thing, a Qt style sheet in UTF-8:
//   <Name>/Options.dat   an unpacked skin; images beside it may be referenced with url(relative)
//   <Name>.asz           a packed skin: "ASZ1", then the sheet exactly as qCompress() writes it
//                        (32-bit big-endian length of the text, then a zlib stream)
// A skin can only change the look: sheets that set widget properties (qproperty-...), use
// escapes, or reference files outside their own folder are refused.
namespace lumo::skinfile {

// Upper bound for a skin file and for the unpacked text of a packed one.
constexpr qint64 MaxBytes = 1024 * 1024;

// The skin name a file in the skin folder stands for: the part of the file name before its first
// dot, for a name ending in ".asz" in lower case; empty when the file is no packed skin.
QString packedSkinName(const QString& fileName);

// True when the folder holds an unpacked skin (a file "Options.dat").
bool isUnpackedSkin(const QString& folderPath);

struct Loaded {
    QString styleSheet;
    QString error; // empty on success; otherwise why the skin cannot be used
    bool ok() const { return error.isEmpty(); }
};

// Reads the unpacked skin in folderPath; url() references are turned into absolute paths inside
// that folder.
Loaded readUnpacked(const QString& folderPath);

// Reads a packed skin file. A packed skin carries no images, so it may not use url().
Loaded readPacked(const QString& filePath);

} // namespace lumo::skinfile
