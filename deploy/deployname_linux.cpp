// On Linux a library is deployed under its soname: the kernel names the real
// file (libQt5Core.so.5.15.2) while programs ask the loader for the soname
// (libQt5Core.so.5), and a link would not survive every copy tool or archive.

#include "deploy.h"
#include "elfdynamic.h"

#include <QFile>
#include <QFileInfo>

QByteArray deployedFileNameBytes(const QString &modulePath)
{
    const QByteArray soname = elfSonameBytes(modulePath);
    // The name comes from the file: only a plain file name may become the
    // target's name.
    if (soname.isEmpty() || soname.contains('/') || soname == "." || soname == "..")
        return QFile::encodeName(QFileInfo(modulePath).fileName());
    return soname;
}

QString deployedFileName(const QString &modulePath)
{
    return QFile::decodeName(deployedFileNameBytes(modulePath));
}
