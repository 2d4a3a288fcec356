// Linux: Qt's core library, the executable's needs and an extension
// module's, by their ELF dynamic sections.

#include "interpretercheck.h"

#include "elfdynamic.h"
#include "nativestring.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>

namespace {

bool isQtCore(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    return name.startsWith(QLatin1String("libQt5Core.so")) || name.startsWith(QLatin1String("libQt6Core.so"));
}

// Whether the executable needs the library at core, through the libraries it
// needs (each found among those the process loaded, by the name asked for).
bool needs(const QString &executable, const QString &core, const QHash<QByteArray, QString> &bySoname)
{
    QSet<QString> seen{executable};
    QList<QString> next{executable};
    while (!next.isEmpty()) {
        const QString file = next.takeFirst();
        ElfDynamic dynamic;
        if (!readElfDynamic(file, dynamic))
            continue;
        for (const QByteArray &name : dynamic.needed) {
            const QString path = bySoname.value(name);
            if (path.isEmpty() || seen.contains(path))
                continue;
            if (path == core)
                return true;
            seen.insert(path);
            next << path;
        }
    }
    return false;
}

} // namespace

QString interpreterLoadingQt(const WatchedRun &watched)
{
    QString interpreter;
    for (const WatchedRun::Image &image : watched.images) {
        QString core;
        QHash<QByteArray, QString> bySoname;
        QHash<QString, QList<QByteArray>> neededBy;
        for (const NativeString &m : image.modules) {
            const QString path = fromNative(m);
            if (isQtCore(path))
                core = path;
            // The loader finds a library by its soname, or by its file name.
            ElfDynamic dynamic;
            if (readElfDynamic(path, dynamic)) {
                if (dynamic.hasSoname)
                    bySoname.insert(dynamic.sonameBytes, path);
                neededBy.insert(path, dynamic.needed);
            }
            bySoname.insert(QFile::encodeName(QFileInfo(path).fileName()), path);
        }
        if (core.isEmpty())
            continue;
        const QString executable = fromNative(image.executable);
        if (needs(executable, core, bySoname))
            continue; // a compiled Qt program
        // Qt came in with a module loaded at run time that needs it: an
        // extension module of an interpreter running a script, or a plugin
        // of a compiled host.
        bool extension = false;
        for (auto it = neededBy.cbegin(); it != neededBy.cend() && !extension; ++it)
            for (const QByteArray &name : it.value())
                extension = extension || (it.key() != core && bySoname.value(name) == core);
        QStringList arguments;
        if (image.arguments)
            for (const NativeString &argument : *image.arguments)
                arguments << fromNative(argument);
        if (extension && interpreter.isEmpty() && runsScript(executable, arguments))
            interpreter = executable;
    }
    return interpreter;
}
