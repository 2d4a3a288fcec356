#pragma once

// Whether a test runs in a mount namespace of its own, where it may mount.

#include <QByteArray>

#include <unistd.h>

inline QByteArray linkTarget(const QByteArray &link)
{
    char buffer[256];
    const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer);
    return n > 0 ? QByteArray(buffer, int(n)) : QByteArray();
}

// Started by unshare, which made a namespace of its own: the parent (ctest,
// a shell) is in another one.
inline bool inOwnMountNamespace()
{
    const QByteArray own = linkTarget("/proc/self/ns/mnt");
    const QByteArray parent = linkTarget("/proc/" + QByteArray::number(::getppid()) + "/ns/mnt");
    return !own.isEmpty() && !parent.isEmpty() && own != parent;
}
