#pragma once

// Folders reached beneath a destination root on Windows, never through a
// reparse point (a junction, a symbolic link) below it: every folder from
// the one below the root to the folder itself is opened as itself
// (FILE_FLAG_OPEN_REPARSE_POINT), checked to be a plain folder, and held
// open without delete sharing while a file is written or named in it, so
// that none can be renamed, removed or replaced by a link meanwhile. The
// root itself may be a link (the user's choice).

#include <QString>

#include <vector>

#include <windows.h>

namespace beneath {

class Held
{
public:
    Held() = default;
    ~Held();
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;

    // Holds the folders from below root down to path (the root itself, or
    // lying below it), making the missing ones, the root and those above it
    // included, when make is set. False when it
    // can not: then link() names the reparse point met on the way, if that
    // is why.
    bool open(const QString &root, const QString &path, bool make);

    const QString &link() const { return link_; }

private:
    std::vector<HANDLE> handles_;
    QString link_;
};

} // namespace beneath
