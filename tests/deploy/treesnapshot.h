#pragma once

// Small file helpers of the deployment tests.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <sys/stat.h>

// Everything below a folder, hidden entries included: relative path to the
// file's bytes, "<dir>" for a folder, "-> target" for a symbolic link,
// "<special>" for anything else.
inline QMap<QString, QByteArray> snapshot(const QString &folder)
{
    QMap<QString, QByteArray> entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const QDir base(folder);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        QByteArray value;
        if (info.isSymLink()) {
            value = "-> " + QFile::encodeName(info.symLinkTarget());
        } else if (info.isDir()) {
            value = "<dir>";
        } else if (struct stat status;
                   ::lstat(QFile::encodeName(path).constData(), &status) != 0
                   || !S_ISREG(status.st_mode)) {
            value = "<special>";
        } else {
            QFile file(path);
            value = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
        }
        entries.insert(base.relativeFilePath(path), value);
    }
    return entries;
}

// Writes a file, making its folder; false when that fails.
inline bool writeFile(const QString &path, const QByteArray &bytes, int mode = 0644)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    return ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

inline int fileMode(const QString &path)
{
    struct stat status;
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    return int(status.st_mode & 07777);
}

// Bytes that differ from file to file and from offset to offset.
inline QByteArray pattern(const QString &seed, int size)
{
    QByteArray bytes;
    bytes.reserve(size);
    const QByteArray head = seed.toUtf8();
    for (int i = 0; bytes.size() < size; ++i)
        bytes += head + QByteArray::number(i) + '\n';
    bytes.truncate(size);
    return bytes;
}
