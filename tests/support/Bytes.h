#pragma once

#include <QByteArray>

#include <initializer_list>

namespace lumo::test {

// Bytes written out by value, for the byte-by-byte codec tests.
inline QByteArray B(std::initializer_list<int> bytes)
{
    QByteArray out;
    for (int b : bytes)
        out.append(char(b));
    return out;
}

} // namespace lumo::test
