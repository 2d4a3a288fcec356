#pragma once

// Folders reached beneath a destination root on Linux, never through a link
// below it: the root itself is opened as it is named (it may be a link, the
// user's choice), every folder below it from the root's descriptor, one
// component at a time without following a link (or in one openat2 call that
// refuses links and steps out of the root, where the kernel has it). A link
// swapped in for a folder while a deployment runs can then not send a file
// elsewhere: the next opening of the folder refuses it.

#include <QByteArray>
#include <QString>

namespace beneath {

// Owns one descriptor of a folder reached beneath a root.
class Folder
{
public:
    Folder() = default;
    ~Folder();
    Folder(const Folder &) = delete;
    Folder &operator=(const Folder &) = delete;

    // Opens the folder at path below the folder root (path is root itself,
    // or lies lexically below it); makes the missing folders on the way, the
    // root and those above it included, when make is set. False when it can not: then link() names the link met on
    // the way, if that is why.
    bool open(const QString &root, const QString &path, bool make);

    int fd() const { return fd_; }
    const QString &link() const { return link_; }

private:
    int root_ = -1;
    int fd_ = -1; // root_ itself for the root
    QString link_;
};

// The path of folder below root: empty for the root itself, null when folder
// does not lie below root (or a step of it is ".."). Both are taken as
// absolute, clean paths.
QByteArray relativeBelow(const QString &root, const QString &folder);

// Opens the folder at relative (components separated by '/', none "..")
// below the folder open as rootFd, as an O_PATH descriptor, without
// following a link; makes what is missing when make is set. -1 with errno
// set when it can not; linkAt then receives the part of relative up to the
// link met, if one was.
int openBelow(int rootFd, const QByteArray &relative, bool make, QByteArray &linkAt);

} // namespace beneath
