/*
 * Finds the folders a Qt installation was configured with. configuredQtPaths tries a qt.conf, then
 * the strings compiled into QtCore, then the output of qmake -query, and stops at the first that
 * answers. A source writes to paths only once it has succeeded, so a failed one leaves the result
 * untouched for the next. For QtCore, findTable searches the file's bytes for the run of
 * configured folder names, and readQtCore remembers the outcome across calls under a mutex.
 * findQtCore picks the library file to pass in.
 */
#include "qtpaths.h"

#include "classification.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QProcess>
#include <QSettings>

#include <climits>

namespace {

// A path as Qt resolves a configured one: relative ones against base.
QString resolved(const QString &base, const QString &path)
{
    // An empty entry stays empty rather than becoming base itself. With base "/opt/qt", "." gives
    // "/opt/qt" and "../share" gives "/opt/share".
    if (path.isEmpty())
        return QString();
    if (QDir::isAbsolutePath(path))
        return QDir::cleanPath(path);
    return QDir::cleanPath(base + QLatin1Char('/') + path);
}

bool printable(const QByteArray &text)
{
    if (text.isEmpty())
        return false;
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e)
            return false;
    return true;
}

// The table of configured folders of a QtCore: its entries, in the order of
// Qt's locations, each stored as a string directly after the one before.
// Qt 5: documentation, headers, libraries, library executables, binaries,
// plugins, imports, QML imports, architecture data, data, translations,
// examples, tests. Qt 6 has no imports.
struct Table
{
    QByteArray libraries, libraryExecutables, binaries, plugins, qml, data, translations;
};

// The string ending just before the NUL at end - 1, or empty when two NULs
// (or the start of the file) come first.
QByteArray stringBefore(const QByteArray &bytes, int start, int *previousStart)
{
    const int end = start - 1; // the NUL before the string at start
    if (end <= 0 || bytes.at(end) != '\0' || bytes.at(end - 1) == '\0')
        return QByteArray();
    const int begin = bytes.lastIndexOf('\0', end - 1) + 1;
    *previousStart = begin;
    return bytes.mid(begin, end - begin);
}

bool findTable(const QByteArray &bytes, int major, Table &table)
{
    static const QByteArray marker("plugins");
    // The search hits the tail of an entry, which may be longer than the marker. If
    // "lib/qt5/plugins" lies at 100, the marker is found at 108, start goes back to 100 and end is
    // 115, the closing NUL. A hit without a NUL right behind it is not the end of an entry, and
    // the search goes on one byte further.
    for (int at = bytes.indexOf(marker); at >= 0; at = bytes.indexOf(marker, at + 1)) {
        const int end = at + marker.size();
        if (end >= bytes.size() || bytes.at(end) != '\0')
            continue;
        const int start = bytes.lastIndexOf('\0', at) + 1;
        // The strings after plugins.
        QList<QByteArray> after;
        int next = end + 1;
        // Qt 5 has its imports entry ahead of the QML one, hence one string more. An empty string
        // ends the run, so a candidate with a gap falls short and is dropped.
        const int needed = major >= 6 ? 6 : 7; // up to tests
        while (after.size() < needed && next < bytes.size() && bytes.at(next) != '\0') {
            const int stop = bytes.indexOf('\0', next);
            if (stop < 0)
                break;
            after << bytes.mid(next, stop - next);
            next = stop + 1;
        }
        if (after.size() < needed)
            continue;
        // The strings before it, back to the documentation.
        QList<QByteArray> before;
        // Walks backwards one string at a time. Prepending keeps the file's order, so before ends
        // up with documentation, headers, libraries, library executables and binaries at 0 to 4.
        int previous = start;
        while (before.size() < 5) {
            int begin = 0;
            const QByteArray text = stringBefore(bytes, previous, &begin);
            if (text.isEmpty())
                break;
            before.prepend(text);
            previous = begin;
        }
        if (before.size() < 5)
            continue;
        bool ok = true;
        for (const QByteArray &text : before + after)
            ok = ok && printable(text);
        // The endings rule out another run of strings that merely has "plugins" in the right
        // place. With Qt 5 the indexes into after are QML 1, data 3, translations 4; with Qt 6
        // they are 0, 2 and 3.
        const int qmlAt = major >= 6 ? 0 : 1;
        if (!ok || !after.at(qmlAt).endsWith("qml")
            || (major < 6 && !after.at(0).endsWith("imports")))
            continue;
        table.libraries = before.at(2);
        table.libraryExecutables = before.at(3);
        table.binaries = before.at(4);
        table.plugins = bytes.mid(start, end - start);
        table.qml = after.at(qmlAt);
        table.data = after.at(qmlAt + 2);
        table.translations = after.at(qmlAt + 3);
        return true;
    }
    return false;
}

// The value after a marker such as "qt_prfxpath=", up to its NUL.
QByteArray markedValue(const QByteArray &bytes, const QByteArray &marker)
{
    const int at = bytes.indexOf(marker);
    if (at < 0)
        return QByteArray();
    const int begin = at + marker.size();
    const int end = bytes.indexOf('\0', begin);
    return bytes.mid(begin, end < 0 ? -1 : end - begin);
}

// What a QtCore file holds: its table and its compiled-in prefix. The file
// is mapped rather than read (a QtCore is several megabytes, most of them
// never looked at), and what it held is remembered for as long as its size
// and time stamp stay: every Update and every Copy asks again.
bool readQtCore(const QString &qtCore, int major, Table &table, QByteArray &prefix)
{
    struct Known
    {
        qint64 size = -1;
        QDateTime modified;
        bool found = false;
        Table table;
        QByteArray prefix;
    };
    static QMutex mutex;
    static QHash<QString, Known> known;

    QFile file(qtCore);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    const QDateTime modified = QFileInfo(file).lastModified();
    {
        // The lock is held for the lookup only, so a long scan of one file does not block other
        // callers. Two threads may then scan the same file at once; the later insert just replaces
        // the earlier entry.
        QMutexLocker lock(&mutex);
        const auto it = known.constFind(qtCore);
        if (it != known.constEnd() && it->size == size && it->modified == modified) {
            table = it->table;
            prefix = it->prefix;
            return it->found;
        }
    }
    Known entry;
    entry.size = size;
    entry.modified = modified;
    // The size is cast to int below, hence the upper limit; a file that is not mapped is read
    // whole. bytes merely borrows the mapping, which ends with file, while the pieces cut out with
    // mid are copies and can stay in known.
    const uchar *mapped = size > 0 && size < INT_MAX ? file.map(0, size) : nullptr;
    const QByteArray bytes = mapped ? QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), int(size))
                                    : file.readAll();
    // A file without a table is remembered too, with found false, and is not scanned again while
    // it stays unchanged.
    entry.found = findTable(bytes, major, entry.table);
    if (entry.found)
        entry.prefix = markedValue(bytes, "qt_prfxpath=");
    QMutexLocker lock(&mutex);
    known.insert(qtCore, entry);
    table = entry.table;
    prefix = entry.prefix;
    return entry.found;
}

} // namespace

QString findQtCore(const QStringList &modules, const QString &binFolder)
{
    QString anywhere;
    for (const QString &module : modules) {
        if (!qtpaths_os::isQtCoreName(QFileInfo(module).fileName()))
            continue;
        // The bin folder may be given through a link while modules carry real paths, so both
        // spellings are tried. A match ends the search even when an earlier QtCore from elsewhere
        // is already held in anywhere.
        if (isInDirectory(binFolder, module)
            || isInDirectory(QFileInfo(binFolder).canonicalFilePath(), module))
            return module;
        if (anywhere.isEmpty())
            anywhere = module;
    }
    if (!anywhere.isEmpty())
        return anywhere;
    if (binFolder.isEmpty())
        return QString();
    for (const QString &name : qtpaths_os::qtCoreNames()) {
        const QFileInfo file(QDir(binFolder).filePath(name));
        if (file.isFile())
            return file.canonicalFilePath();
    }
    return QString();
}

bool qtPathsFromQtCore(const QString &qtCore, QtPaths &paths)
{
    int major = 5;
    // The version decides how many strings findTable expects; a file under another name is treated
    // as Qt 5.
    if (!qtpaths_os::isQtCoreName(QFileInfo(qtCore).fileName(), &major))
        major = 5;
    Table table;
    QByteArray compiledPrefix;
    if (!readQtCore(qtCore, major, table, compiledPrefix))
        return false;
    QString prefix = QString::fromLocal8Bit(compiledPrefix);
    if (prefix.isEmpty()) {
        // Built relocatable: the prefix is found from where QtCore lies.
        QString folder = QFileInfo(qtCore).canonicalPath();
        if (folder.isEmpty())
            folder = QFileInfo(qtCore).absolutePath();
        // The folder QtCore lies in, as configured, is taken off the end of its real folder:
        // "/opt/qt/lib" with "lib" leaves the first 11 - 3 - 1 = 7 characters, "/opt/qt". An
        // absolute, empty or "." entry cannot be taken off, so the folder itself serves; when the
        // ending differs, the parent does.
        const QString own = QString::fromLocal8Bit(qtpaths_os::qtCoreLiesInBinaries()
                                                       ? table.binaries
                                                       : table.libraries);
        if (QDir::isAbsolutePath(own) || own.isEmpty() || own == QLatin1String("."))
            prefix = folder;
        else if (folder.endsWith(QLatin1Char('/') + own))
            prefix = folder.left(folder.size() - own.size() - 1);
        else
            prefix = QDir::cleanPath(folder + QStringLiteral("/.."));
    }
    paths = QtPaths();
    paths.prefix = QDir::cleanPath(prefix);
    paths.data = resolved(paths.prefix, QString::fromLocal8Bit(table.data));
    paths.translations = resolved(paths.prefix, QString::fromLocal8Bit(table.translations));
    paths.libraryExecutables = resolved(paths.prefix, QString::fromLocal8Bit(table.libraryExecutables));
    paths.qmlImports = resolved(paths.prefix, QString::fromLocal8Bit(table.qml));
    paths.plugins = resolved(paths.prefix, QString::fromLocal8Bit(table.plugins));
    paths.from = QStringLiteral("QtCore");
    return true;
}

bool qtPathsFromQtConf(const QString &qtConf, QtPaths &paths)
{
    if (!QFileInfo(qtConf).isFile())
        return false;
    QSettings settings(qtConf, QSettings::IniFormat);
    const QStringList groups = settings.childGroups();
    // Platforms without Paths means the file sets no paths. A file with neither group is accepted,
    // and its folders take the defaults below.
    if (groups.contains(QLatin1String("Platforms")) && !groups.contains(QLatin1String("Paths")))
        return false;
    settings.beginGroup(QStringLiteral("Paths"));
    const auto value = [&](const char *key, const QString &fallback) {
        return settings.value(QLatin1String(key), fallback).toString();
    };
    paths = QtPaths();
    // The prefix has to come first, as the others are resolved against it. For "/opt/app/qt.conf"
    // without a Prefix it is "/opt/app", and plugins become "/opt/app/plugins".
    paths.prefix = resolved(QFileInfo(qtConf).absolutePath(), value("Prefix", QStringLiteral(".")));
    paths.data = resolved(paths.prefix, value("Data", QStringLiteral(".")));
    paths.translations = resolved(paths.prefix, value("Translations", QStringLiteral("translations")));
    paths.libraryExecutables =
        resolved(paths.prefix, value("LibraryExecutables", qtpaths_os::defaultLibraryExecutables()));
    paths.qmlImports = resolved(
        paths.prefix, value("QmlImports", value("Qml2Imports", QStringLiteral("qml"))));
    paths.plugins = resolved(paths.prefix, value("Plugins", QStringLiteral("plugins")));
    paths.from = QStringLiteral("qt.conf");
    return true;
}

bool qtPathsFromQmake(const QString &qtCoreFolder, const QString &binFolder, QtPaths &paths)
{
    QStringList folders;
    for (const QString &folder : {qtCoreFolder, binFolder}) {
        if (folder.isEmpty())
            continue;
        // The sibling bin is tried before the folder itself: "/opt/qt/lib" yields "/opt/qt/bin",
        // then "/opt/qt/lib".
        folders << QDir::cleanPath(folder + QStringLiteral("/../bin")) << QDir::cleanPath(folder);
    }
    for (const QString &folder : folders) {
        for (const QString &name : qtpaths_os::qmakeNames()) {
            const QString tool = QDir(folder).filePath(name);
            if (!QFileInfo(tool).isExecutable() || QFileInfo(tool).isDir())
                continue;
            QProcess process;
            process.start(tool, {QStringLiteral("-query")});
            // This blocks the caller for up to ten seconds a tool, and also fails for a tool that
            // did not start. After kill, the second wait lets the program end before process is
            // destroyed.
            if (!process.waitForFinished(10000)) {
                process.kill();
                process.waitForFinished();
                continue;
            }
            if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
                continue;
            QtPaths found;
            const QStringList lines = QString::fromLocal8Bit(process.readAllStandardOutput())
                                          .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            for (const QString &line : lines) {
                // Only the first colon separates, so a value such as "C:/Qt" keeps its own;
                // trimmed drops a carriage return at the line's end.
                const int colon = line.indexOf(QLatin1Char(':'));
                if (colon < 0)
                    continue;
                const QString key = line.left(colon);
                const QString value = QDir::cleanPath(QDir::fromNativeSeparators(line.mid(colon + 1).trimmed()));
                if (key == QLatin1String("QT_INSTALL_PREFIX"))
                    found.prefix = value;
                else if (key == QLatin1String("QT_INSTALL_DATA"))
                    found.data = value;
                else if (key == QLatin1String("QT_INSTALL_TRANSLATIONS"))
                    found.translations = value;
                else if (key == QLatin1String("QT_INSTALL_LIBEXECS"))
                    found.libraryExecutables = value;
                else if (key == QLatin1String("QT_INSTALL_QML"))
                    found.qmlImports = value;
                else if (key == QLatin1String("QT_INSTALL_PLUGINS"))
                    found.plugins = value;
            }
            if (found.prefix.isEmpty())
                continue;
            found.from = QStringLiteral("qmake");
            paths = found;
            return true;
        }
    }
    return false;
}

QtPaths configuredQtPaths(const QString &qtCore, const QString &applicationFolder,
                          const QString &binFolder)
{
    QtPaths paths;
    if (!applicationFolder.isEmpty()
        && qtPathsFromQtConf(QDir(applicationFolder).filePath(QStringLiteral("qt.conf")), paths))
        return paths;
    if (!qtCore.isEmpty() && qtPathsFromQtCore(qtCore, paths))
        return paths;
    // The result is not checked: when qmake fails too, paths is still empty and isKnown() is
    // false.
    qtPathsFromQmake(qtCore.isEmpty() ? QString() : QFileInfo(qtCore).absolutePath(), binFolder,
                     paths);
    return paths;
}
