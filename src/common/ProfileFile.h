#pragma once

#include <QString>

namespace lumo {

// A settings file in the Windows profile form:
//
//   ; comment
//   [Section]
//   Key=Value
//
// The file is opened anew for every read and every write; nothing is kept open or cached, so a
// change made by someone else is seen by the next read. Needs QtCore only.
//
// Encoding
// - A file that starts with a UTF-16 byte-order mark (little- or big-endian) is UTF-16 in that
//   byte order, as Windows writes it. Any other file is UTF-8, with or without a UTF-8 byte-order
//   mark, when its bytes (after the mark) are valid UTF-8; otherwise it is the Cyrillic Windows
//   code page, windows-1251. A missing or empty file is UTF-8.
// - Reading decodes names and values in that encoding; writing encodes the new text in it, so
//   that no file ever holds a line in another encoding. The byte-order mark stays as it was, and
//   so does the odd last byte of a UTF-16 file (new text goes before it).
// - The encoding is found anew at every read. A windows-1251 file whose only bytes that are not
//   valid UTF-8 stood in the value a write replaced reads as UTF-8 afterwards; that changes only
//   names and values whose other bytes above 127 happen to form UTF-8.
//
// Reading
// - Lines end in CRLF, LF or a lone CR, mixed freely.
// - Blanks (spaces and tabs) around section names, keys and values are ignored; a value keeps
//   its inner blanks. A value enclosed in a matching pair of double or single quotes loses them.
// - A line whose first non-blank character is ";" is a comment and never matches. A line that
//   starts with "[" is a section header; its name runs to the first "]" (or the end of the line)
//   and anything after the "]" is ignored. Any other line is a key if it holds a "=": the key is
//   what stands before the first "=", the value all that follows. Lines without "=" and keys
//   before the first section are ignored.
// - Section and key names match without regard to letter case. The first matching section wins,
//   and within it the first matching key; a later section of the same name is never consulted.
// - A missing file, section or key, a folder (or anything other than a plain file) in place of
//   the file, or a file that cannot be read gives the default.
//
// Writing
// - Only bytes that belong to the one key change; every other line keeps its bytes, comments,
//   blank lines, other sections and line endings included, and so does a byte-order mark.
// - An existing key (the first match, as for reading) gets the new value on its own line: the
//   line up to the "=" and the blanks after it stay, the rest of the line's text is replaced, and
//   the line keeps its line ending.
// - A new key goes at the end of the first matching section, after its last non-blank line. A
//   new section with its key goes at the end of the file, after a line break of its own when the
//   file does not end in one. Added lines end in the file's own line ending: CRLF if the file has
//   any CRLF, else LF if it has any, else CRLF (also for a new file).
// - The file is replaced through a temporary file in the same folder, so that an interrupted
//   write cannot leave it half written. Where the folder is read-only but the file is writable,
//   the file is rewritten in place from the first changed byte, and put back as it was should
//   that fail.
// - A write is attempted every time, also when the value is the same, so that a file that cannot
//   be written is reported as such every time.
class ProfileFile {
public:
    // Longest text value a read returns, in UTF-16 code units; longer values are cut (a cut
    // that would split a surrogate pair drops its first half too).
    static constexpr int MaxValueLength = 2047;

    explicit ProfileFile(QString path);

    QString path() const { return path_; }

    QString readString(const QString& section, const QString& key, const QString& def) const;

    // The value read as text and taken as a whole: decimal with an optional sign, or
    // hexadecimal after "$", "0x" or "0X". Anything else, and a number that does not fit in an
    // int, gives the default.
    int readInteger(const QString& section, const QString& key, int def) const;

    // Writes value as key of section. Returns false, with the file unchanged, when the file or
    // its folder cannot be written, when a folder or other non-file stands in its place, and
    // when the names or the value would not read back as written: an empty section or key, a
    // line break or NUL in any of them, a "]" in the section, a "=" in the key, a key that
    // starts with "[" or ";", or a character that the file's encoding cannot hold (a letter
    // outside windows-1251, a lone surrogate in UTF-8). Blanks around the section and the key
    // are ignored, as for reading.
    bool writeString(const QString& section, const QString& key, const QString& value);

private:
    QString path_;
};

} // namespace lumo
