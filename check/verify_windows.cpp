// Windows: the verified program starts in its folder with PATH cut to the
// system's folders (no Qt bin folder, no compiler) and no Qt variables, so
// that the loader finds nothing of the source's Qt but through the folder.

#include "verifystart.h"

#include "nativestring.h"
#include "peimports.h"
#include "watch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSet>

#include <algorithm>
#include <unordered_map>

#include <windows.h>
#include <tlhelp32.h>

namespace {

std::vector<NativeString> aloneEnvironment()
{
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    QString root = system.value(QStringLiteral("SystemRoot"));
    if (root.isEmpty())
        root = QStringLiteral("C:\\Windows");
    std::vector<NativeString> entries;
    for (const QString &name : system.keys()) {
        const QString upper = name.toUpper();
        if (upper == QLatin1String("PATH") || upper.startsWith(QLatin1String("QT_"))
            || upper.startsWith(QLatin1String("QML")))
            continue;
        entries.push_back(toNative(name + QLatin1Char('=') + system.value(name)));
    }
    entries.push_back(toNative(QStringLiteral("PATH=") + root + QStringLiteral("\\system32;") + root
                               + QLatin1Char(';') + root + QStringLiteral("\\System32\\Wbem")));
    return entries;
}

// The DLL names of a PE file's import table (not its delay-loaded ones).
QStringList peImports(const QString &file)
{
    PeImports table;
    QStringList names;
    if (readPeImports(file, table))
        for (const QByteArray &name : table.imports)
            names << QString::fromLatin1(name);
    return names;
}

} // namespace

bool isProgramFile(const QString &)
{
    return false;
}

QString loaderErrorPath(const QString &)
{
    // The loader names no file it failed to load on the program's error output.
    return {};
}

QString coveredFileLine(const QString &, const QStringList &, const FolderFacts &)
{
    // Nothing is covered here: the loader does not meet the source's files.
    return {};
}

QStringList importsNotLoaded(const QString &program, const QStringList &modules)
{
    QSet<QString> loaded;
    for (const QString &m : modules)
        loaded.insert(QFileInfo(QDir::fromNativeSeparators(m)).fileName().toLower());
    QStringList missing;
    for (const QString &name : peImports(program))
        // The API sets (api-ms-win-...) are resolved to other DLLs by the loader.
        if (!loaded.contains(name.toLower()) && !name.startsWith(QLatin1String("api-ms-"), Qt::CaseInsensitive)
            && !name.startsWith(QLatin1String("ext-ms-"), Qt::CaseInsensitive))
            missing << name;
    return missing;
}

bool displayUsable()
{
    // A Windows session always has its desktop.
    return true;
}

bool qtConfNeeded()
{
    return false;
}

void holdScratch(const QString &)
{
    // The program's files are not kept from removal: nothing to prepare.
}

void removeScratch(const QString &scratch)
{
    QDir(scratch).removeRecursively();
}

QList<Desktop> systemDesktops()
{
    return {Desktop::Windows};
}

AloneStart startAlone(const VerifyRequest &request, const QString &, const StartEnvironment &)
{
    AloneStart start;
    std::vector<NativeString> arguments;
    for (const QString &a : request.arguments)
        arguments.push_back(toNative(a));
    // In the folder: the loader looks there (and beside the program) first.
    const QString before = QDir::currentPath();
    QDir::setCurrent(request.folder);
    std::string error;
    start.pid = startProcess(toNative(QDir::toNativeSeparators(request.program)), arguments,
                             aloneEnvironment(), error);
    QDir::setCurrent(before);
    if (!start.pid)
        start.error = QString::fromLocal8Bit(error.c_str());
    return start;
}

QString aloneStartFailure(const QString &, bool &notAllowed)
{
    notAllowed = false;
    return {};
}

QStringList errorOutputTail(const QString &, int)
{
    return {};
}

void endAloneRun(ProcessId root)
{
    // The root and every process below it, by the parent ids of a snapshot.
    for (int round = 0; round < 10; ++round) {
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        if (snapshot == INVALID_HANDLE_VALUE)
            return;
        std::unordered_map<DWORD, DWORD> parents;
        PROCESSENTRY32W entry{};
        entry.dwSize = sizeof entry;
        for (BOOL ok = Process32FirstW(snapshot, &entry); ok; ok = Process32NextW(snapshot, &entry))
            parents[entry.th32ProcessID] = entry.th32ParentProcessID;
        CloseHandle(snapshot);
        bool any = false;
        for (const auto &process : parents) {
            DWORD up = process.first;
            for (int depth = 0; up != root && up != 0 && depth < 64; ++depth) {
                const auto parent = parents.find(up);
                up = parent == parents.end() ? 0 : parent->second;
            }
            if (up != root)
                continue;
            HANDLE handle = OpenProcess(PROCESS_TERMINATE, FALSE, process.first);
            if (handle) {
                any = TerminateProcess(handle, 1) || any;
                CloseHandle(handle);
            }
        }
        if (!any)
            return;
    }
}

QString signalText(int signal)
{
    return QStringLiteral("signal ") + QString::number(signal);
}

QString exitCodeText(int code)
{
    const unsigned value = unsigned(code);
    if (value < 0xC0000000u)
        return QStringLiteral("exit code ") + QString::number(code);
    QString text = QStringLiteral("exit code 0x") + QString::number(value, 16).toUpper();
    switch (value) {
    case 0xC0000135u:
        return text + QStringLiteral(" (a DLL it needs was not found)");
    case 0xC0000139u:
        return text + QStringLiteral(" (an entry point was not found in a DLL)");
    case 0xC000007Bu:
        return text + QStringLiteral(" (a DLL is not a valid image for it)");
    case 0xC0000142u:
        return text + QStringLiteral(" (a DLL could not be initialised)");
    case 0xC0000005u:
        return text + QStringLiteral(" (access violation)");
    case 0xC0000409u:
        return text + QStringLiteral(" (stack buffer overrun or abort)");
    default:
        return text;
    }
}

bool runInternalMode(int, char **, int &)
{
    return false;
}
