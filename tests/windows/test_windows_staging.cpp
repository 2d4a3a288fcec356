// The copy pipeline on Windows: a file gets its name only when its copy is
// complete (a copy ended half way leaves no DLL under the final name for a
// later run to count as there), and never over a file that is there. Its
// temporary is held by its writer as long as it exists, and a deployment
// removes only those nobody holds (whatever process id their name carries:
// another process-isolated container has ids of its own, and ids are
// reused), or, where that can not be told, those untouched for a day.
// Files go beneath the destination, never through a link below it, a file
// that replaces what an earlier deployment placed too.

#include "deploy.h"
#include "deploybatch.h"
#include "placedfile.h"

#include <QtTest>
#include <QProcess>
#include <QDeadlineTimer>
#include <QScopeGuard>
#include <QThread>

#include <windows.h>

namespace {

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                  | QDir::NoDotAndDotDot, QDir::Name);
}

// The creation time of this process as a temporary's name gives it.
QString ownStart()
{
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
        return QString();
    return QString::number((quint64(created.dwHighDateTime) << 32) | created.dwLowDateTime);
}

// A process id that no process has.
QString missingPid()
{
    for (DWORD pid = 0x7ffffffc; pid > 0x10000; pid -= 4) {
        const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
        if (process) {
            CloseHandle(process);
            continue;
        }
        if (GetLastError() == ERROR_INVALID_PARAMETER)
            return QString::number(pid);
    }
    return QString();
}

// The deployment that runs a folder's cleanup: one module into root.
QStringList deployOne(const QString &root, const QString &source, int &placed)
{
    DeployBatch batch(root, root + "/app.exe");
    if (batch.addModule(source, QString()) != DeployBatch::Added::Staged)
        return {"not staged: " + source};
    batch.finish();
    placed = batch.placed();
    return batch.failures();
}

// staging_writer.exe, beside the test, started by it and ended by its own
// process handle whatever happens to the test.
class Writer
{
public:
    ~Writer() { end(); }

    bool start(const QStringList &arguments)
    {
        process_.setProgram(QCoreApplication::applicationDirPath() + "/staging_writer.exe");
        process_.setArguments(arguments);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
        return process_.waitForStarted(30000);
    }

    // Its next line, waited for as long as it runs (30 s at most).
    QString line()
    {
        QDeadlineTimer deadline(30000);
        while (!process_.canReadLine() && process_.state() == QProcess::Running
               && !deadline.hasExpired())
            process_.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        return QString::fromUtf8(process_.readLine()).trimmed();
    }

    // Tells it to go on (the line it waits for).
    void proceed() { process_.write("\n"); }

    // Whether it has ended, waited for (30 s at most). Its end may already
    // have been taken in while its last line was read, and waitForFinished
    // says false of a process that has ended.
    bool finished()
    {
        return process_.state() == QProcess::NotRunning || process_.waitForFinished(30000);
    }
    int exitCode() const { return process_.exitCode(); }

    // Ended outright, as a killed deployment is (TerminateProcess on its
    // handle).
    void end()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(30000);
        }
    }

private:
    QProcess process_;
};

// Starts a Unix program under Wine (which starts one as any other), not
// waited for.
bool startUnix(const QString &commandLine)
{
    std::wstring command = commandLine.toStdWString();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

// Removes a link made by makeFolderLink (not what it names).
void removeFolderLink(const QString &link)
{
    const std::wstring path = QDir::toNativeSeparators(link).toStdWString();
    const auto gone = [&] { return GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES; };
    using UnixName = char *(__cdecl *)(const wchar_t *);
    const auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void *>(
        GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
    // Wine's RemoveDirectoryW of a Unix link says it is gone and leaves it.
    if (gone() || !unixName) {
        RemoveDirectoryW(path.c_str());
        return;
    }
    char *folder = unixName(QDir::toNativeSeparators(QFileInfo(link).absolutePath())
                                .toStdWString().c_str());
    if (!folder)
        return;
    const bool started = startUnix("Z:\\bin\\rm \"" + QString::fromLocal8Bit(folder) + '/'
                                   + QFileInfo(link).fileName() + '"');
    HeapFree(GetProcessHeap(), 0, folder);
    QDeadlineTimer deadline(30000);
    while (started && !gone() && !deadline.hasExpired())
        QThread::msleep(5);
}

// Makes link a link to the folder target: a directory symbolic link where
// Windows makes one; under Wine, which makes none, a Unix link (Wine shows it
// as a reparse point). Empty when made, else why not.
QString makeFolderLink(const QString &target, const QString &link)
{
    const std::wstring from = QDir::toNativeSeparators(link).toStdWString();
    const std::wstring to = QDir::toNativeSeparators(target).toStdWString();
    const DWORD flags = SYMBOLIC_LINK_FLAG_DIRECTORY | 0x2; // unprivileged, in developer mode
    const auto isLink = [&] {
        const DWORD attributes = GetFileAttributesW(from.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES
               && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    };
    if (CreateSymbolicLinkW(from.c_str(), to.c_str(), flags) && isLink())
        return QString();
    using UnixName = char *(__cdecl *)(const wchar_t *);
    const auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
    if (!unixName)
        return "no directory symbolic link could be made (developer mode off?)";
    char *unixTarget = unixName(to.c_str());
    // The link does not exist yet: its folder's Unix name and its own name.
    char *unixFolder = unixName(QDir::toNativeSeparators(QFileInfo(link).absolutePath())
                                    .toStdWString().c_str());
    if (!unixTarget || !unixFolder)
        return "no Unix names";
    const QString command = "Z:\\bin\\ln -s \"" + QString::fromLocal8Bit(unixTarget) + "\" \""
                            + QString::fromLocal8Bit(unixFolder) + '/' + QFileInfo(link).fileName()
                            + '"';
    HeapFree(GetProcessHeap(), 0, unixTarget);
    HeapFree(GetProcessHeap(), 0, unixFolder);
    if (!startUnix(command))
        return "ln could not be started";
    // Wine tells nothing of a Unix program's end: the link is waited for.
    QDeadlineTimer deadline(30000);
    while (!isLink() && !deadline.hasExpired())
        QThread::msleep(5);
    return isLink() ? QString() : "the link is no reparse point here";
}

} // namespace

class TestWindowsStaging : public QObject
{
    Q_OBJECT
private slots:
    void namedOnlyWhenComplete();
    void neverOverwrites();
    void liveWriterKeepsItsTemporary();
    void heldTemporaries_data();
    void heldTemporaries();
    void unheldTemporaries_data();
    void unheldTemporaries();
    void takenMeanwhile_data();
    void takenMeanwhile();
    void linkBelowRoot_data();
    void linkBelowRoot();
    void replacedBeneathRoot_data();
    void replacedBeneathRoot();
};

// Until the batch finishes, the copy lies under a temporary name; a batch
// that never finishes (its run ended) leaves nothing; one that does leaves
// the complete file and no temporary.
void TestWindowsStaging::namedOnlyWhenComplete()
{
    QTemporaryDir tmp;
    const QByteArray bytes(3 * 1024 * 1024 + 5, 'q');
    const QString source = tmp.filePath("qt/Qt5Fake.dll");
    QVERIFY(writeFile(source, bytes));
    {
        QFile old(source);
        QVERIFY(old.open(QIODevice::ReadWrite));
        QVERIFY(old.setFileTime(QDateTime(QDate(2020, 5, 17), QTime(8, 30), Qt::UTC),
                                QFileDevice::FileModificationTime));
    }
    const QString root = tmp.filePath("out");
    QVERIFY(QDir().mkpath(root));

    {
        DeployBatch batch(root, tmp.filePath("app/app.exe"));
        QCOMPARE(batch.addModule(source, QString()), DeployBatch::Added::Staged);
        QVERIFY(!QFileInfo::exists(root + "/Qt5Fake.dll"));
        // Ended here: no finish.
    }
    QCOMPARE(entries(root), QStringList());

    DeployBatch batch(root, tmp.filePath("app/app.exe"));
    QCOMPARE(batch.addModule(source, QString()), DeployBatch::Added::Staged);
    batch.finish();
    QCOMPARE(batch.failures(), QStringList());
    QCOMPARE(batch.placed(), 1);
    QCOMPARE(entries(root), QStringList{"Qt5Fake.dll"});
    QVERIFY(readFile(root + "/Qt5Fake.dll") == bytes);
    // Its source's last write time, as a copy of Explorer's has it.
    QCOMPARE(QFileInfo(root + "/Qt5Fake.dll").lastModified(), QFileInfo(source).lastModified());
}

// A file under the target's name stays as it is, in any letter case, there
// before the copy or come while it was staged; the plain copy refuses it
// too.
void TestWindowsStaging::neverOverwrites()
{
    QTemporaryDir tmp;
    const QString source = tmp.filePath("qt/Qt5Fake.dll");
    QVERIFY(writeFile(source, "new"));
    const QString root = tmp.filePath("out");
    QVERIFY(writeFile(root + "/QT5FAKE.DLL", "old"));

    DeployBatch batch(root, tmp.filePath("app/app.exe"));
    QCOMPARE(batch.addModule(source, QString()), DeployBatch::Added::AlreadyThere);
    batch.finish();
    QVERIFY(!copyFile(source, root + "/qt5fake.dll"));
    QCOMPARE(entries(root), QStringList{"QT5FAKE.DLL"});
    QCOMPARE(readFile(root + "/QT5FAKE.DLL"), QByteArray("old"));

    QVERIFY(copyFile(source, root + "/Other.dll"));
    QCOMPARE(readFile(root + "/Other.dll"), QByteArray("new"));
    QCOMPARE(entries(root), (QStringList{"Other.dll", "QT5FAKE.DLL"}));

    // One that appears while the copy is staged stays too, and the copy goes.
    QVERIFY(writeFile(tmp.filePath("qt/Qt5Late.dll"), "new"));
    DeployBatch late(root, tmp.filePath("app/app.exe"));
    QCOMPARE(late.addModule(tmp.filePath("qt/Qt5Late.dll"), QString()), DeployBatch::Added::Staged);
    QVERIFY(writeFile(root + "/QT5LATE.DLL", "old"));
    late.finish();
    QCOMPARE(late.failures().size(), 1);
    QCOMPARE(entries(root), (QStringList{"Other.dll", "QT5FAKE.DLL", "QT5LATE.DLL"}));
    QCOMPARE(readFile(root + "/QT5LATE.DLL"), QByteArray("old"));
}

// A deployment in another process, while it has staged its file: nobody
// else removes or renames its temporary; a deployment into the same folder
// leaves it and succeeds; the writer then places it.
void TestWindowsStaging::liveWriterKeepsItsTemporary()
{
    QTemporaryDir tmp;
    const QString root = tmp.filePath("out");
    QVERIFY(QDir().mkpath(root));
    const QByteArray bytes(2 * 1024 * 1024 + 3, 'w');
    QVERIFY(writeFile(tmp.filePath("qt/Qt5Writer.dll"), bytes));
    QVERIFY(writeFile(tmp.filePath("qt/Qt5Other.dll"), "other"));

    Writer writer;
    QVERIFY(writer.start({"deploy", root, tmp.filePath("qt/Qt5Writer.dll")}));
    const QString temporary = writer.line();
    QVERIFY2(QFileInfo(temporary).fileName().startsWith(".vantrell-"), qPrintable(temporary));
    QVERIFY(QFileInfo::exists(temporary));

    const std::wstring native = QDir::toNativeSeparators(temporary).toStdWString();
    QVERIFY(!DeleteFileW(native.c_str()));
    QCOMPARE(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    const std::wstring moved = QDir::toNativeSeparators(root + "/moved.dll").toStdWString();
    QVERIFY(!MoveFileExW(native.c_str(), moved.c_str(), 0));
    int placed = 0;
    QCOMPARE(deployOne(root, tmp.filePath("qt/Qt5Other.dll"), placed), QStringList());
    QCOMPARE(placed, 1);
    QVERIFY(QFileInfo::exists(temporary));

    writer.proceed();
    QCOMPARE(writer.line(), QString("placed 1"));
    QVERIFY(writer.finished());
    QCOMPARE(writer.exitCode(), 0);
    QCOMPARE(entries(root), (QStringList{"Qt5Other.dll", "Qt5Writer.dll"}));
    QVERIFY(readFile(root + "/Qt5Writer.dll") == bytes);
}

void TestWindowsStaging::heldTemporaries_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("goesOnceEnded");
    const QString gone = missingPid();
    const QString self = QString::number(GetCurrentProcessId());
    const QString start = ownStart();
    // The mark of a held temporary.
    QTest::newRow("held, pid of no process") << ".vantrell-" + gone + "-" + start + "-a1-h.tmp" << true;
    QTest::newRow("held, pid of another live process")
        << ".vantrell-" + self + "-" + start + "-b2-h.tmp" << true;
    // Without it (an older deployment's naming, or Linux's): told by age.
    QTest::newRow("unmarked, pid of no process") << ".vantrell-" + gone + "-" + start + "-c3.tmp" << false;
    QTest::newRow("unmarked, pid of another live process")
        << ".vantrell-" + self + "-" + start + "-d4.tmp" << false;
    QTest::newRow("Linux's mark") << ".vantrell-" + gone + "-" + start + "-e5-l.tmp" << false;
}

// A temporary that a writer in another process holds, whatever pid its name
// carries: a deployment into its folder leaves it and succeeds. Once that
// writer has ended (killed), the next one removes it when its name says
// its writer held it; a fresh one without the mark stays.
void TestWindowsStaging::heldTemporaries()
{
    QFETCH(QString, name);
    QFETCH(bool, goesOnceEnded);
    QVERIFY(!missingPid().isEmpty());
    QTemporaryDir tmp;
    const QString root = tmp.filePath("out");
    QVERIFY(QDir().mkpath(root));
    QVERIFY(writeFile(tmp.filePath("qt/Qt5First.dll"), "first"));
    QVERIFY(writeFile(tmp.filePath("qt/Qt5Second.dll"), "second"));

    Writer writer;
    QVERIFY(writer.start({"hold", root + '/' + name}));
    QCOMPARE(writer.line(), QString("held"));
    int placed = 0;
    QCOMPARE(deployOne(root, tmp.filePath("qt/Qt5First.dll"), placed), QStringList());
    QCOMPARE(placed, 1);
    QCOMPARE(entries(root), (QStringList{name, "Qt5First.dll"}));

    writer.end();
    QCOMPARE(deployOne(root, tmp.filePath("qt/Qt5Second.dll"), placed), QStringList());
    QCOMPARE(placed, 1);
    QStringList expected{"Qt5First.dll", "Qt5Second.dll"};
    if (!goesOnceEnded)
        expected << name;
    expected.sort();
    QCOMPARE(entries(root), expected);
}

void TestWindowsStaging::unheldTemporaries_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("writtenDaysAgo"); // its last write time
    QTest::addColumn<int>("touchedDaysAgo"); // all its times
    QTest::addColumn<bool>("removed");
    const QString gone = missingPid();
    const QString start = ownStart();
    const QString self = QString::number(GetCurrentProcessId());
    const QString held = ".vantrell-" + gone + "-" + start + "-a1-h.tmp";
    const QString unmarked = ".vantrell-" + gone + "-" + start + "-b2.tmp";
    QTest::newRow("held mark, nobody holds it") << held << 0 << 0 << true;
    QTest::newRow("held mark, this process's pid") << ".vantrell-" + self + "-" + start + "-c3-h.tmp"
                                                   << 0 << 0 << true;
    QTest::newRow("unmarked, fresh") << unmarked << 0 << 0 << false;
    // CopyFileW gives a copy its source's last write time.
    QTest::newRow("unmarked, fresh copy of an old file") << unmarked << 3 << 0 << false;
    QTest::newRow("unmarked, untouched for two days") << unmarked << 2 << 2 << true;
    QTest::newRow("not of the naming") << ".vantrell-notes.tmp" << 2 << 2 << false;
    QTest::newRow("other file") << "other.tmp" << 2 << 2 << false;
}

// Temporaries nobody holds: removed at once when their name says their
// writer held them; without that mark only once untouched for a day.
// Other files stay.
void TestWindowsStaging::unheldTemporaries()
{
    QFETCH(QString, name);
    QFETCH(int, writtenDaysAgo);
    QFETCH(int, touchedDaysAgo);
    QFETCH(bool, removed);
    QVERIFY(!missingPid().isEmpty());
    QTemporaryDir tmp;
    const QString root = tmp.filePath("out");
    const QString path = root + '/' + name;
    QVERIFY(writeFile(path, "part of a copy"));
    if (writtenDaysAgo || touchedDaysAgo) {
        const HANDLE handle = CreateFileW(QDir::toNativeSeparators(path).toStdWString().c_str(),
                                          FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                          OPEN_EXISTING, 0, nullptr);
        QVERIFY(handle != INVALID_HANDLE_VALUE);
        FILE_BASIC_INFO basic{};
        QVERIFY(GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic));
        const LONGLONG day = 24LL * 60 * 60 * 10000000;
        const LONGLONG now = basic.ChangeTime.QuadPart;
        FILE_BASIC_INFO given{};
        given.LastWriteTime.QuadPart = now - writtenDaysAgo * day;
        if (touchedDaysAgo) {
            given.CreationTime.QuadPart = now - touchedDaysAgo * day;
            given.ChangeTime.QuadPart = now - touchedDaysAgo * day;
        }
        QVERIFY(SetFileInformationByHandle(handle, FileBasicInfo, &given, sizeof given));
        FILE_BASIC_INFO after{};
        QVERIFY(GetFileInformationByHandleEx(handle, FileBasicInfo, &after, sizeof after));
        CloseHandle(handle);
        if (removed && touchedDaysAgo && after.ChangeTime.QuadPart > now - day)
            QSKIP("this file system keeps a file's change time as it is (Wine): it can not be "
                  "made to look untouched");
    }
    QVERIFY(writeFile(tmp.filePath("qt/Qt5Fake.dll"), "new"));

    int placed = 0;
    QCOMPARE(deployOne(root, tmp.filePath("qt/Qt5Fake.dll"), placed), QStringList());
    QCOMPARE(placed, 1);
    QStringList expected{"Qt5Fake.dll"};
    if (!removed)
        expected << name;
    expected.sort();
    QCOMPARE(entries(root), expected);
}

void TestWindowsStaging::takenMeanwhile_data()
{
    QTest::addColumn<QByteArray>("theirs");
    QTest::addColumn<bool>("failed");
    QTest::newRow("the same bytes") << QByteArray("new") << false;
    QTest::newRow("other bytes") << QByteArray("old") << true;
}

// Two deployments into one folder at once: while this one has its file
// staged, another one places it. The same bytes there count as already
// there, no failure; other bytes are a failure, and stay as they are.
void TestWindowsStaging::takenMeanwhile()
{
    QFETCH(QByteArray, theirs);
    QFETCH(bool, failed);
    QTemporaryDir tmp;
    const QString root = tmp.filePath("out");
    QVERIFY(QDir().mkpath(root));
    QVERIFY(writeFile(tmp.filePath("qt/Qt5Both.dll"), "new"));

    DeployBatch batch(root, tmp.filePath("app/app.exe"));
    QCOMPARE(batch.addModule(tmp.filePath("qt/Qt5Both.dll"), QString()), DeployBatch::Added::Staged);
    QVERIFY(writeFile(root + "/Qt5Both.dll", theirs));
    batch.finish();
    QCOMPARE(batch.failures().size(), failed ? 1 : 0);
    QCOMPARE(batch.placed(), 0);
    QCOMPARE(batch.alreadyThere(), failed ? 0 : 1);
    QCOMPARE(batch.failedInFinish(), failed ? 1 : 0);
    QCOMPARE(entries(root), QStringList{"Qt5Both.dll"});
    QCOMPARE(readFile(root + "/Qt5Both.dll"), theirs);
}

void TestWindowsStaging::linkBelowRoot_data()
{
    QTest::addColumn<bool>("swapped"); // put there between staging and placing
    QTest::newRow("there before") << false;
    QTest::newRow("swapped in") << true;
}

// A link below the destination root (a plugin folder that is a link to a
// folder elsewhere) never sends a file there: the plugin is refused with one
// line naming the link, the other files are copied.
void TestWindowsStaging::linkBelowRoot()
{
    QFETCH(bool, swapped);
    QTemporaryDir tmp;
    const QString root = tmp.filePath("out");
    QVERIFY(QDir().mkpath(root));
    QVERIFY(QDir().mkpath(tmp.filePath("elsewhere")));
    const QString plugin = tmp.filePath("qt/plugins/imageformats/qgif.dll");
    QVERIFY(writeFile(plugin, "plugin"));
    QVERIFY(writeFile(tmp.filePath("qt/bin/Qt5Core.dll"), "core"));
    const QString link = root + "/imageformats";
    const auto unlink = qScopeGuard([&] { removeFolderLink(link); });
    if (!swapped) {
        const QString why = makeFolderLink(tmp.filePath("elsewhere"), link);
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
    }

    DeployBatch batch(root, tmp.filePath("app/app.exe"));
    QCOMPARE(batch.addModule(tmp.filePath("qt/bin/Qt5Core.dll"), QString()),
             DeployBatch::Added::Staged);
    QCOMPARE(batch.addModule(plugin, tmp.filePath("qt/plugins")),
             swapped ? DeployBatch::Added::Staged : DeployBatch::Added::Refused);
    if (swapped) {
        // Windows renames no folder with a file open in it: there the
        // staged copy's own handle keeps the folder from being swapped.
        if (!MoveFileExW(QDir::toNativeSeparators(link).toStdWString().c_str(),
                         QDir::toNativeSeparators(root + "/moved").toStdWString().c_str(), 0)) {
            batch.finish();
            QCOMPARE(batch.failures(), QStringList());
            QCOMPARE(readFile(link + "/qgif.dll"), QByteArray("plugin"));
            return;
        }
        const QString why = makeFolderLink(tmp.filePath("elsewhere"), link);
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
    }
    batch.finish();
    QCOMPARE(batch.failures(), QStringList{linkBelowLine(plugin, root, link)});
    QCOMPARE(batch.placed(), 1);
    QCOMPARE(readFile(root + "/Qt5Core.dll"), QByteArray("core"));
    QCOMPARE(entries(tmp.filePath("elsewhere")), QStringList());
    QVERIFY(!QFileInfo::exists(root + "/moved/qgif.dll"));
}

void TestWindowsStaging::replacedBeneathRoot_data()
{
    QTest::addColumn<bool>("swapped"); // put there between staging and placing
    QTest::newRow("there before") << false;
    QTest::newRow("swapped in") << true;
}

// A plugin an earlier deployment placed, unchanged since, whose source was
// rebuilt is replaced only in its folder as held beneath the root: a link in
// the plugin folder's place refuses the new copy with the line of any file
// refused so, and neither the file where it leads nor the one placed before
// is written.
void TestWindowsStaging::replacedBeneathRoot()
{
    QFETCH(bool, swapped);
    QTemporaryDir tmp;
    const QString root = tmp.filePath("out");
    QVERIFY(QDir().mkpath(root));
    const QString plugins = tmp.filePath("qt/plugins");
    const QString plugin = plugins + "/imageformats/qgif.dll";
    QVERIFY(writeFile(plugin, "plugin"));
    PlacedFiles before;
    {
        DeployBatch first(root, tmp.filePath("app/app.exe"));
        QCOMPARE(first.addModule(plugin, plugins), DeployBatch::Added::Staged);
        first.finish();
        QCOMPARE(first.failures(), QStringList());
        for (const PlacedFile &record : first.placedFiles())
            before.insert(placedKey(record.target), record);
    }
    QVERIFY(before.contains(placedKey("imageformats/qgif.dll")));
    QVERIFY(writeFile(plugin, "plugin, rebuilt"));
    QVERIFY(writeFile(tmp.filePath("elsewhere/qgif.dll"), "plugin"));
    const QString link = root + "/imageformats";
    const auto unlink = qScopeGuard([&] { removeFolderLink(link); });
    const auto moveAside = [&] {
        return MoveFileExW(QDir::toNativeSeparators(link).toStdWString().c_str(),
                           QDir::toNativeSeparators(root + "/moved").toStdWString().c_str(), 0);
    };
    if (!swapped) {
        QVERIFY(moveAside());
        const QString why = makeFolderLink(tmp.filePath("elsewhere"), link);
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
    }

    DeployBatch again(root, tmp.filePath("app/app.exe"));
    again.setPlacedBefore(before);
    QCOMPARE(again.addModule(plugin, plugins),
             swapped ? DeployBatch::Added::Staged : DeployBatch::Added::Refused);
    if (swapped) {
        // The staged copy's own handle keeps its folder from being renamed
        // where Windows holds to that: then it is replaced there.
        if (!moveAside()) {
            again.finish();
            QCOMPARE(again.failures(), QStringList());
            QCOMPARE(again.replaced(), 1);
            QCOMPARE(readFile(link + "/qgif.dll"), QByteArray("plugin, rebuilt"));
            return;
        }
        const QString why = makeFolderLink(tmp.filePath("elsewhere"), link);
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
    }
    again.finish();
    QCOMPARE(again.failures(), QStringList{linkBelowLine(plugin, root, link)});
    QCOMPARE(again.replaced(), 0);
    QCOMPARE(readFile(tmp.filePath("elsewhere/qgif.dll")), QByteArray("plugin"));
    QCOMPARE(entries(tmp.filePath("elsewhere")), QStringList{"qgif.dll"});
    QCOMPARE(readFile(root + "/moved/qgif.dll"), QByteArray("plugin"));
}

QTEST_GUILESS_MAIN(TestWindowsStaging)
#include "test_windows_staging.moc"
