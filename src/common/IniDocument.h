#pragma once

#include "common/IniText.h"

#include <QString>

#include <optional>

namespace lumo::ini {

// The settings file's text as a document of sections and keys: finding a key's value, and
// setting it so that only the units of that one key change. The rules for reading and writing
// are those ProfileFile.h states. Section and key names are taken as given: the caller has
// trimmed the blanks around them.

// Blanks (spaces and tabs) around s taken off.
QString TrimmedBlanks(const QString& s);

// The value of key in section, decoded, without the blanks around it and without a matching
// pair of quotes around it; nothing when the section or the key is not there.
std::optional<QString> FindValue(const Text& text, const QString& section, const QString& key);

// Whether a section, a key and a value would read back as written (ProfileFile::writeString).
bool WritableNames(const QString& section, const QString& key, const QString& value);

// The text with value as key of section; false when the file's encoding cannot hold the names or
// the value.
bool WithValue(Text& text, const QString& section, const QString& key, const QString& value);

} // namespace lumo::ini
