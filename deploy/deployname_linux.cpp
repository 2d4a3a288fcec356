// On Linux a library is deployed under its soname: the kernel names the real
// file (libQt5Core.so.5.15.2) while programs ask the loader for the soname
// (libQt5Core.so.5), and a link would not survive every copy tool or archive.

#include "deploy.h"
#include "elfdynamic.h"

#include <QFile>
#include <QFileInfo>

namespace {

QByteArray nameFor(const QString &modulePath, const QByteArray &soname)
{
    // The name comes from the file: only a plain file name may become the
    // target's name.
    if (soname.isEmpty() || soname.contains('/') || soname == "." || soname == "..")
        return QFile::encodeName(QFileInfo(modulePath).fileName());
    return soname;
}

} // namespace

QByteArray deployedFileNameBytes(const QString &modulePath)
{
    return nameFor(modulePath, elfSonameBytes(modulePath));
}

DeployedName deployedName(const QString &modulePath)
{
    auto dynamic = std::make_shared<ElfDynamic>();
    // No dynamic object, for the fix-ups too, which read the copy's bytes
    // the same way (a source that cannot be read is not copied either).
    if (!readElfDynamic(modulePath, *dynamic))
        return DeployedName{nameFor(modulePath, QByteArray()), nullptr, true};
    return DeployedName{nameFor(modulePath, dynamic->hasSoname ? dynamic->sonameBytes : QByteArray()),
                        dynamic, true};
}

QString deployedFileName(const QString &modulePath)
{
    return QFile::decodeName(deployedFileNameBytes(modulePath));
}
