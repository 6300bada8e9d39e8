/*
 * Mounts small tmpfs file systems over temporary folders inside the test's own mount namespace.
 * EnterOwnMountNamespace sets that namespace up and records the result in ownNamespace. A disk
 * made without it stays unmounted.
 */
#include "support/SmallDisk.h"

#include <QDir>
#include <QFile>

#include <sched.h>
#include <sys/mount.h>

namespace lumo::test {

namespace {
bool ownNamespace = false;
} // namespace

bool EnterOwnMountNamespace()
{
    // Making / recursively private keeps later mounts from reaching the parent namespace. Both
    // steps must succeed.
    ownNamespace = ::unshare(CLONE_NEWNS) == 0 &&
                   ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return ownNamespace;
}

SmallDisk::SmallDisk(int kilobytes) : options_("size=" + QByteArray::number(kilobytes) + "k")
{
    if (ownNamespace && dir_.isValid())
        mounted_ = ::mount("lumo-test", QFile::encodeName(dir_.path()).constData(), "tmpfs", 0,
                           options_.constData()) == 0;
}

SmallDisk::~SmallDisk()
{
    if (mounted_)
        ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
}

void SmallDisk::fill()
{
    QFile f(path(".filler"));
    // Unbuffered makes each write reach the file system, so a short write marks a full disk. The
    // filler is written in 1 KiB blocks, then in single bytes.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return;
    const QByteArray block(1024, 'x');
    while (f.write(block) == block.size()) {
    }
    // What fits of a last small piece.
    while (f.write("x", 1) == 1) {
    }
}

void SmallDisk::makeRoom() { QFile::remove(path(".filler")); }

bool SmallDisk::makeReadOnly()
{
    // The size option is passed again with the remount.
    return ::mount(nullptr, QFile::encodeName(dir_.path()).constData(), nullptr,
                   MS_REMOUNT | MS_RDONLY, options_.constData()) == 0;
}

QStringList SmallDisk::names() const
{
    return QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

} // namespace lumo::test
