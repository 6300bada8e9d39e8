#pragma once

#include <QByteArray>
#include <QString>

namespace lumo::ini {

// A settings file's bytes as a sequence of units that keeps them: a byte in a file of a byte
// encoding (UTF-8, windows-1251), a code unit in a UTF-16 file. The characters that give a line
// its structure ("[", "]", ";", "=", blanks, CR, LF) are one unit each in every encoding, and no
// unit of another character equals one of them. So lines are found and spliced in units, and
// whatever is not touched keeps its bytes; only names and values are decoded, and only new text
// is encoded, always in the file's own encoding. (ProfileFile.h says which encoding a file has.)

enum class Encoding { Utf8, Windows1251, Utf16LE, Utf16BE };

struct Text {
    Encoding encoding = Encoding::Utf8;
    QByteArray bom;  // the byte-order mark the file starts with, if any
    QString units;   // for a byte encoding, one unit per byte (each below 256)
    QByteArray tail; // the odd last byte of a UTF-16 file
};

// The file's bytes as units, its encoding found from them.
Text ToText(const QByteArray& data);
// The units as the file's bytes again: ToBytes(ToText(b)) == b for any b.
QByteArray ToBytes(const Text& text);

// The characters that units [begin, end) stand for.
QString Decode(const Text& text, qsizetype begin, qsizetype end);
// The units that stand for s in the file's encoding; false when the encoding cannot hold s.
bool Encode(const Text& text, const QString& s, QString& units);

} // namespace lumo::ini
