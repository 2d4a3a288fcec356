// Copy under faults: a destination that fills up, that cannot be written or
// is a file, sources that vanish or become unreadable between Update and
// Copy, files already in the destination, and awkward names in every field.
// The window runs in a process of its own (fault_window), as the unprivileged
// user where permissions must bind.

#include "driver.h"

#include <sys/mount.h>

using namespace fault;

namespace {

// A library that loads: the small module with a tail of its own, so that
// every copy differs from the others byte for byte.
bool writeModule(const QString &path, const QByteArray &tail)
{
    QFile module(FAULT_MODULE);
    if (!module.open(QIODevice::ReadOnly))
        return false;
    return writeFile(path, module.readAll() + "\n" + tail + "\n", 0644);
}

// The folders of one deployment: an application (the loader, which loads
// everything below qt/), a Qt installation, and the modules in it.
struct Setup
{
    QString name;    // the application's file name
    QString exe;     // the application
    QString qt;      // the Qt installation
    QStringList bin; // its libraries, in the order Update lists them
    QStringList plugins;
};

// Update finds the application by its file name among all the machine's
// processes before it starts one: a name of this run's own, so that no other
// program of that name (another test's, running meanwhile) is taken for it.
// Always eight characters (a process id has seven digits at most), so that
// the long names stay below the file system's limit.
QString applicationName(const QString &piece)
{
    return QString("t%1").arg(QCoreApplication::applicationPid(), 7, 10, QChar('0')) + piece;
}

Setup makeSetup(Work &work, const QString &piece = QString())
{
    Setup s;
    s.qt = work.path("Qt" + piece);
    s.name = applicationName(piece);
    s.exe = work.program(FAULT_LOADER, "app" + piece + "/" + s.name);
    const QStringList bin = {"/lib/liba" + piece + ".so", "/lib/libb" + piece + ".so"};
    const QStringList plugins = {"/plugins/imageformats" + piece + "/libq" + piece + ".so",
                                 "/plugins/platforms/libp" + piece + ".so"};
    for (const QString &m : bin + plugins)
        writeModule(s.qt + m, m.toUtf8());
    for (const QString &m : bin)
        s.bin << s.qt + m;
    for (const QString &m : plugins)
        s.plugins << s.qt + m;
    return s;
}

// The module of the setup whose file name starts with prefix.
QString module(const Setup &s, const QString &prefix)
{
    for (const QString &m : s.bin + s.plugins)
        if (QFileInfo(m).fileName().startsWith(prefix))
            return m;
    return QString();
}

// A copied ELF file as Copy's fix-ups leave it: a copy of the source given
// the same run-path by the same tool.
QByteArray fixedUp(const QString &source, const QStringList &patchelfOptions)
{
    QTemporaryDir dir;
    const QString copy = dir.filePath("f");
    if (!QFile::copy(source, copy))
        return "<no copy>";
    QProcess patchelf;
    patchelf.start("patchelf", QStringList(patchelfOptions) << copy);
    if (!patchelf.waitForFinished(60000) || patchelf.exitCode() != 0)
        return "<patchelf failed>";
    QFile f(copy);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// The copied executable and the qt.conf beside it.
const QStringList executableFixUp = {"--force-rpath", "--set-rpath", "$ORIGIN"};
const QByteArray qtConf = "[Paths]\nPrefix = .\nPlugins = .\n";

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// Starts the window and lets Update find (start) the application. The
// modules must be in Bin and Plugins; s takes the order the tree shows them
// in (the order of the process's memory), which Copy follows.
QStringList startAndUpdate(Window &window, Work &work, Setup &s, const QString &to,
                           bool unprivileged, const QMap<QString, QString> &extraEnv = {})
{
    QDir().mkpath(work.path("cwd"));
    chownToNobody(work.path("cwd"));
    Window::Options options;
    options.unprivileged = unprivileged;
    options.environment = extraEnv;
    options.environment.insert("FAULT_LOAD_DIR", s.qt);
    if (!window.start(work, work.path("cwd"), options))
        return {"<not started>"};
    window.send("set name " + s.exe);
    window.send("set bin " + s.qt + "/lib");
    window.send("set plugins " + s.qt + "/plugins");
    window.send("set to " + to);
    const QStringList answer = window.send("update");
    const QMap<int, QStringList> rows = Window::rows(answer);
    if (sorted(rows.value(0)) != sorted(s.bin) || sorted(rows.value(1)) != sorted(s.plugins))
        return answer + QStringList{"<modules missing>"};
    s.bin = rows.value(0);
    s.plugins = rows.value(1);
    return answer;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

} // namespace

class TestFaultCopy : public QObject
{
    Q_OBJECT

private slots:
    void fullDisk_data();
    void fullDisk();
    void unwritableOrVanishing_data();
    void unwritableOrVanishing();
    void neverOverwrites();
    void linkInDestination();
    void awkwardNames_data();
    void awkwardNames();
};

void TestFaultCopy::fullDisk_data()
{
    QTest::addColumn<bool>("tmpfs");
    QTest::newRow("full file system") << true;
    QTest::newRow("file size limit") << false;
}

// The disk fills up half way: each module that did not fit has its line, no
// partial file remains, what was copied before stays, the sources are only
// read. The sizes are chosen so that a 2 MB file system and a 1 MB file size
// limit refuse the same two modules.
void TestFaultCopy::fullDisk()
{
    QFETCH(bool, tmpfs);

    Work work;
    QVERIFY(QDir().mkpath(work.path("disk")));
    bool mounted = false;
    if (tmpfs) {
        mounted = isRoot()
            && ::mount("tmpfs", QFile::encodeName(work.path("disk")).constData(), "tmpfs", 0,
                       "size=2m,mode=0755")
                == 0;
        if (!mounted)
            QSKIP("no tmpfs can be mounted here; the file size limit stands in for it");
    }
    struct Unmount
    {
        QString path;
        bool active;
        ~Unmount()
        {
            if (active)
                ::umount2(QFile::encodeName(path).constData(), MNT_DETACH);
        }
    } unmount{work.path("disk"), mounted};

    const int K = 1024;
    struct Source
    {
        int group;
        QString path;
        int size;
        QString target; // relative to the root; empty: does not fit
    };
    const QVector<Source> sources = {
        {0, "src/lib/liba.so", 400 * K, "liba.so"},
        {0, "src/lib/libb.so", 400 * K, "libb.so"},
        {0, "src/lib/libhuge.so", 1500 * K, ""},
        {1, "src/plugins/platforms/libp.so", 300 * K, "platforms/libp.so"},
        {1, "src/plugins/imageformats/libbig.so", 1200 * K, ""},
        {3, "src/other/libf.so", 100 * K, "libf.so"},
    };
    for (const Source &s : sources)
        QVERIFY(writeFile(work.path(s.path), pattern(s.path, s.size)));
    QVERIFY(writeFile(work.path("src/app/tool"), pattern("tool", 200 * K), 0755));
    const auto sourcesBefore = snapshot(work.path("src"));

    Window window;
    Window::Options options;
    options.fileSizeLimit = tmpfs ? 0 : 1024 * K;
    QVERIFY(window.start(work, work.path("src"), options));
    window.send("set name " + work.path("src/app/tool"));
    window.send("set plugins " + work.path("src/plugins"));
    const QString root = work.path("disk/out/tool");
    window.send("set to " + work.path("disk/out/<BaseName>"));
    for (const Source &s : sources)
        window.send(QString("addrow %1 %2").arg(s.group).arg(work.path(s.path)));
    const QStringList messages = Window::messages(window.send("copy"));

    QStringList expectedLines;
    QMap<QString, QByteArray> expected;
    expected.insert("tool", sourcesBefore.value("app/tool"));
    expected.insert("qt.conf", qtConf);
    expected.insert("platforms", "<dir>");
    expected.insert("imageformats", "<dir>"); // made before the copy failed, empty
    for (const Source &s : sources) {
        if (s.target.isEmpty())
            expectedLines << line(work.path(s.path), root);
        else
            expected.insert(s.target, sourcesBefore.value(s.path.mid(4)));
    }
    QCOMPARE(messages, expectedLines);
    QCOMPARE(snapshot(root), expected);
    QCOMPARE(snapshot(work.path("src")), sourcesBefore);
}

void TestFaultCopy::unwritableOrVanishing_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("read-only destination") << "read-only";
    QTest::newRow("destination is a file") << "file";
    QTest::newRow("source removed after Update") << "removed";
    QTest::newRow("source unreadable after Update") << "unreadable";
    QTest::newRow("plugin folder read-only") << "plugin folder";
}

// As the unprivileged user, with the tree of a real Update: one line per
// module hit by the fault, the others copied, nothing else changed.
void TestFaultCopy::unwritableOrVanishing()
{
    QFETCH(QString, fault);
    if (!canDropPrivileges())
        QSKIP("running as root without setpriv: no unprivileged side");

    Work work;
    Setup s = makeSetup(work);
    QVERIFY(!s.exe.isEmpty());
    const QString root = work.path("out/" + s.name);
    QVERIFY(QDir().mkpath(work.path("out")));
    QVERIFY(chownToNobody(work.path("out")));

    Window window;
    const QStringList updated =
        startAndUpdate(window, work, s, work.path("out/<BaseName>"), true);
    QVERIFY2(!updated.contains("<modules missing>"), qPrintable(updated.join('\n')));

    // The fault strikes between Update and Copy. A root that can not be
    // made gives one line and nothing else.
    QStringList failing;
    QStringList expectedLines;
    if (fault == "read-only") {
        QVERIFY(QDir().mkpath(root));
        QVERIFY(setMode(root, 0555) && chownToNobody(root));
        failing = QStringList{s.exe} + s.bin + s.plugins;
    } else if (fault == "file") {
        QVERIFY(writeFile(root, "a file, not a folder"));
        expectedLines << "Can not create the destination folder " + root;
    } else if (fault == "removed") {
        QVERIFY(QFile::remove(s.bin[1]));
        failing << s.bin[1];
    } else if (fault == "unreadable") {
        QVERIFY(setMode(s.plugins[0], 0));
        if (!isRoot())
            QVERIFY(setMode(s.plugins[0], 0));
        failing << s.plugins[0];
    } else {
        QVERIFY(QDir().mkpath(root + "/platforms"));
        QVERIFY(chownToNobody(root));
        if (!isRoot())
            QVERIFY(setMode(root + "/platforms", 0555));
        failing << module(s, "libp");
    }
    const auto sourcesBefore = snapshot(s.qt);
    const auto outBefore = snapshot(work.path("out"));

    const QStringList messages = Window::messages(window.send("copy"));
    window.stop();

    for (const QString &m : failing)
        expectedLines << line(m, root);
    QCOMPARE(messages, expectedLines);
    QCOMPARE(snapshot(s.qt), sourcesBefore);
    if (fault == "read-only" || fault == "file") {
        // Beside a read-only root its module list is written; a root that
        // could not be made has none.
        auto outAfter = snapshot(work.path("out"));
        if (fault == "read-only")
            QVERIFY(outAfter.remove(s.name + ".json") == 1);
        QCOMPARE(outAfter, outBefore);
        return;
    }
    QMap<QString, QByteArray> expected;
    expected.insert(s.name, fixedUp(s.exe, executableFixUp));
    expected.insert("qt.conf", qtConf);
    for (const QString &m : s.bin + s.plugins) {
        const QString sub = s.plugins.contains(m) ? QFileInfo(m).dir().dirName() + '/' : QString();
        if (!sub.isEmpty())
            expected.insert(sub.chopped(1), "<dir>");
        if (!failing.contains(m))
            expected.insert(sub + QFileInfo(m).fileName(), readAll(m));
    }
    if (fault == "unreadable")
        setMode(s.plugins[0], 0644);
    QCOMPARE(snapshot(root), expected);
}

// Files already in the destination are never touched, however often Copy is
// pressed and whatever is checked; a link there is not written through.
void TestFaultCopy::neverOverwrites()
{
    Work work;
    Setup s = makeSetup(work);
    const QString root = work.path("out/" + s.name);
    QVERIFY(writeFile(root + "/" + s.name, "an older tool", 0700));
    QVERIFY(writeFile(root + "/liba.so", "an older liba", 0444));
    QVERIFY(writeFile(work.path("elsewhere/victim"), "not to be written"));
    QVERIFY(QDir().mkpath(root + "/platforms"));
    QVERIFY(QFile::link(work.path("elsewhere/victim"), root + "/platforms/libp.so"));
    const auto existing = snapshot(root);
    const auto victim = snapshot(work.path("elsewhere"));

    Window window;
    const QStringList updated = startAndUpdate(window, work, s, root, false);
    QVERIFY2(!updated.contains("<modules missing>"), qPrintable(updated.join('\n')));

    // Default selection: the three that are there, and differ, are refused.
    QCOMPARE(Window::messages(window.send("copy")),
             (QStringList{line(s.exe, root), line(module(s, "liba"), root),
                          line(module(s, "libp"), root),
                          "Not overwritten: 3 files in " + root + " differ from their sources"}));
    // The executable was there before, so the libraries carry their own
    // run-path into the folder.
    const auto first = snapshot(root);
    QVERIFY(first.value("libb.so") == fixedUp(module(s, "libb"), {"--set-rpath", "$ORIGIN"}));

    // New contents in a source: a second press carries nothing over, and
    // says so for what differs; what is there as the press would write it
    // is no failure.
    QVERIFY(writeFile(module(s, "libb"), "changed"));
    QStringList differing{line(s.exe, root)};
    for (const QString &m : s.bin + s.plugins)
        if (m == module(s, "liba") || m == module(s, "libb") || m == module(s, "libp"))
            differing << line(m, root);
    differing << "Not overwritten: 4 files in " + root + " differ from their sources";
    QCOMPARE(Window::messages(window.send("copy")), differing);
    QCOMPARE(snapshot(root), first);

    // Everything checked: the application and the system's libraries join;
    // after one press every checked row exists, and the next refuses only
    // what differs from what it would write.
    QStringList rows;
    for (const QStringList &group : Window::rows(updated))
        rows << group;
    window.send("checkall");
    window.send("copy");
    QStringList again{line(s.exe, root)};
    for (const QString &m : rows)
        if (m != s.exe && differing.contains(line(m, root)))
            again << line(m, root);
    again << "Not overwritten: " + QString::number(again.size()) + " files in " + root
            + " differ from their sources";
    QCOMPARE(Window::messages(window.send("copy")), again);

    const auto last = snapshot(root);
    for (auto it = first.begin(); it != first.end(); ++it)
        QVERIFY2(last.value(it.key()) == it.value(), qPrintable(it.key()));
    for (auto it = existing.begin(); it != existing.end(); ++it)
        QVERIFY2(last.value(it.key()) == it.value(), qPrintable(it.key()));
    QCOMPARE(fileMode(root + "/liba.so"), 0444);
    QCOMPARE(fileMode(root + "/" + s.name), 0700);
    QCOMPARE(snapshot(work.path("elsewhere")), victim);
}

// A plugin folder in the destination that is a link to a folder elsewhere:
// Copy writes nothing there, says so in one line for the plugin, and
// copies the rest.
void TestFaultCopy::linkInDestination()
{
    Work work;
    Setup s = makeSetup(work);
    const QString root = work.path("out/" + s.name);
    QVERIFY(QDir().mkpath(root));
    QVERIFY(QDir().mkpath(work.path("elsewhere")));
    QVERIFY(QFile::link(work.path("elsewhere"), root + "/imageformats"));

    Window window;
    const QStringList updated = startAndUpdate(window, work, s, root, false);
    QVERIFY2(!updated.contains("<modules missing>"), qPrintable(updated.join('\n')));
    QCOMPARE(Window::messages(window.send("copy")),
             QStringList{line(module(s, "libq"), root) + ": " + root
                         + "/imageformats is a link below the folder"});
    window.stop();
    QCOMPARE(snapshot(work.path("elsewhere")), (QMap<QString, QByteArray>()));
    QVERIFY(snapshot(root).value("platforms/libp.so") == readAll(module(s, "libp")));
    QVERIFY(snapshot(root).contains("liba.so"));
}

void TestFaultCopy::awkwardNames_data()
{
    QTest::addColumn<QString>("piece");
    QTest::newRow("blanks") << "  a b ";
    QTest::newRow("double quotes") << "\" -c \"x";
    QTest::newRow("single quotes") << "'q' `x` $HOME";
    QTest::newRow("non-ASCII") << QString::fromUtf8(" Приложение — démo 中文");
    QTest::newRow("semicolons and colons") << ";a:b;";
    // Every file name near the 255-byte limit, paths over a thousand bytes.
    QTest::newRow("very long") << QString(" ") + QString(58, QChar(0xe9));
}

// Run, Update and Copy with the piece in every field and file name: the same
// result as with plain names, and the name field is one program, never a
// command line.
void TestFaultCopy::awkwardNames()
{
    QFETCH(QString, piece);

    Work work;
    Setup s = makeSetup(work, piece);
    QVERIFY(!s.exe.isEmpty());
    const QString argvFile = work.path("argv" + piece);
    QVERIFY(QDir().mkpath(work.path("out" + piece)));
    const QString to = work.path("out" + piece) + "/<BaseName>" + piece;
    const QString root = work.path("out" + piece) + "/" + s.name + piece;

    Window window;
    const QStringList updated =
        startAndUpdate(window, work, s, to, false, {{"FAULT_ARGV_FILE", argvFile}});
    const QStringList messages = Window::messages(updated);
    QCOMPARE(messages.size(), 3);
    QCOMPARE(messages.at(0),
             "Process \"" + QFileInfo(s.exe).fileName() + "\" not found in current processes");
    QCOMPARE(messages.at(1), QString("Process started"));
    QVERIFY(messages.at(2).startsWith("Found "));
    QVERIFY2(!updated.contains("<modules missing>"), qPrintable(updated.join('\n')));
    QCOMPARE(Window::rows(updated).value(3).value(0), s.exe);

    // One program, no arguments.
    QFile args(argvFile);
    QVERIFY(args.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(args.readAll()), s.exe + '\n');

    // The base name is cut at the first dot: none here.
    QVERIFY(QFileInfo(s.exe).fileName().indexOf('.') < 0);
    QCOMPARE(Window::messages(window.send("copy")), QStringList());
    QMap<QString, QByteArray> expected;
    expected.insert(QFileInfo(s.exe).fileName(), fixedUp(s.exe, executableFixUp));
    expected.insert("qt.conf", qtConf);
    for (const QString &m : s.bin)
        expected.insert(QFileInfo(m).fileName(), readAll(m));
    for (const QString &m : s.plugins) {
        const QString sub = QFileInfo(m).dir().dirName();
        expected.insert(sub, "<dir>");
        expected.insert(sub + '/' + QFileInfo(m).fileName(), readAll(m));
    }
    QCOMPARE(snapshot(root), expected);
}

QTEST_GUILESS_MAIN(TestFaultCopy)
#include "test_fault_copy.moc"
