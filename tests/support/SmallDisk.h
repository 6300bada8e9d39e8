#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace lumo::test {

// Gives the test process a mount namespace of its own, so that the small disks it mounts are seen
// by the programs it starts and by nobody else, and vanish with it. Call it first in main(), before
// any thread starts. False where that is not allowed (not root, or unshare refused).
bool EnterOwnMountNamespace();

// A small file system of the test's own: a tmpfs on a fresh folder, unmounted at the end. Not
// mounted (mounted() false) outside a mount namespace of the test's own.
class SmallDisk {
public:
    explicit SmallDisk(int kilobytes = 256);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    QString path(const QString& name) const { return dir_.filePath(name); }
    // Writes a filler until not one more byte fits.
    void fill();
    void makeRoom();
    // Mounts it again read-only.
    bool makeReadOnly();
    QStringList names() const;

private:
    QTemporaryDir dir_;
    QByteArray options_;
    bool mounted_ = false;
};

} // namespace lumo::test

#define REQUIRE_SMALL_DISK(disk)                                                                   \
    if (!(disk).mounted())                                                                         \
        QSKIP("needs a tmpfs in a mount namespace of its own (run as root, with unshare "          \
              "allowed)");
