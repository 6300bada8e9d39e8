#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace lumo {

// Text in the Cyrillic code page of Russian Windows (windows-1251): the mode names the device
// reports, and settings files that a Windows program wrote. Every byte stands for one character
// and that character for the byte, so that decoding and encoding again gives the same bytes.
//
// The conversion is Qt's, through ICU. A Qt built without ICU does not know this code page; the
// bytes then map as Latin-1, which still gives them back unchanged but shows other letters.

QString FromWindows1251(QByteArrayView bytes);

// The text in the code page; false when it holds a character the code page does not have.
bool ToWindows1251(QStringView text, QByteArray& bytes);

} // namespace lumo
