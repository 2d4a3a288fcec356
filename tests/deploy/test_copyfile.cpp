// The copy pipeline's promises (a file staged under a temporary name, then
// placed): the copy is complete with its permission bits (less the write
// bits of others and what the umask takes), an existing target is never
// touched, no file is written through a link below the destination (there
// before the copy or put there while it runs, for a new file or one that
// replaces what an earlier deployment placed), two deployments into one
// folder at once do not fail each other, and a failed copy leaves nothing
// behind, on any file system; a deployment killed by a signal, or one gone long ago, leaves no
// temporary file either, and one still running, even in another PID
// namespace, keeps its own.

#include "deploy.h"
#include "deploybatch.h"
#include "mountns.h"
#include "treesnapshot.h"

#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class TestCopyFile : public QObject
{
    Q_OBJECT

private slots:
    void copies_data();
    void copies();
    void modeBits_data();
    void modeBits();
    void foldersMade_data();
    void foldersMade();
    void linkBelowRoot_data();
    void linkBelowRoot();
    void replacedBeneathRoot_data();
    void replacedBeneathRoot();
    void twoDeploymentsAtOnce_data();
    void twoDeploymentsAtOnce();
    void refuses_data();
    void refuses();
    void failedWriteLeavesNothing();
    void unprivileged_data();
    void unprivileged();
    void ontoFat();
    void ontoFatDeployment();
    void killedDeployment_data();
    void killedDeployment();
    void staleTemporaries_data();
    void staleTemporaries();
    void killedWriterTemporaries();
    void moreTemporariesThanDescriptors();
    void otherPidNamespace();

private:
    // Runs the helper with a copy (as user nobody when we are root);
    // returns its exit code, or -1 when it could not run.
    int runHelper(const QTemporaryDir &dir, const QStringList &arguments, bool unprivileged);
};

void TestCopyFile::copies_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("copyMode"); // under the umask 022 of the tests

    QTest::newRow("empty") << 0 << 0600 << 0600;
    QTest::newRow("small") << 1000 << 0644 << 0644;
    QTest::newRow("3 MB, executable") << 3 * 1024 * 1024 + 7 << 0751 << 0751;
    QTest::newRow("read-only") << 70000 << 0444 << 0444;
    QTest::newRow("group-writable") << 5000 << 0664 << 0644;
}

void TestCopyFile::copies()
{
    QFETCH(int, size);
    QFETCH(int, mode);
    QFETCH(int, copyMode);
    const mode_t umask = ::umask(022);
    const auto restore = qScopeGuard([umask] { ::umask(umask); });

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray bytes = pattern("source", size);
    const QString source = dir.filePath("src/lib.so");
    QVERIFY(writeFile(source, bytes, mode));
    QVERIFY(QDir().mkpath(dir.filePath("dst")));

    QVERIFY(copyFile(source, dir.filePath("dst/lib.so")));

    const auto target = snapshot(dir.filePath("dst"));
    QCOMPARE(target.keys(), QStringList{"lib.so"});
    QVERIFY(target.value("lib.so") == bytes);
    QCOMPARE(fileMode(dir.filePath("dst/lib.so")), copyMode);
    // The source is only read.
    QVERIFY(snapshot(dir.filePath("src")).value("lib.so") == bytes);
    QCOMPARE(fileMode(source), mode);
}

void TestCopyFile::refuses_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("source"); // relative to the test folder
    QTest::addColumn<QString>("target");

    QTest::newRow("existing target") << "existing" << "src/lib.so" << "dst/lib.so";
    QTest::newRow("existing read-only target") << "read-only" << "src/lib.so" << "dst/lib.so";
    QTest::newRow("dangling link as target") << "dangling" << "src/lib.so" << "dst/lib.so";
    QTest::newRow("onto itself") << "" << "src/lib.so" << "src/lib.so";
    QTest::newRow("source is a folder") << "" << "src" << "dst/src";
    QTest::newRow("source missing") << "" << "src/none.so" << "dst/none.so";
    QTest::newRow("source is a FIFO") << "fifo" << "src/fifo" << "dst/fifo";
    QTest::newRow("target folder missing") << "" << "src/lib.so" << "dst/no/lib.so";
    QTest::newRow("target folder is a file") << "existing" << "src/lib.so" << "dst/lib.so/lib.so";
    QTest::newRow("target named .") << "" << "src/lib.so" << "dst/.";
    QTest::newRow("target named ..") << "" << "src/lib.so" << "dst/..";
    QTest::newRow("target without name") << "" << "src/lib.so" << "dst/";
}

void TestCopyFile::refuses()
{
    QFETCH(QString, setup);
    QFETCH(QString, source);
    QFETCH(QString, target);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFile(dir.filePath("src/lib.so"), pattern("new", 200000)));
    QVERIFY(QDir().mkpath(dir.filePath("dst")));
    if (setup == "existing")
        QVERIFY(writeFile(dir.filePath("dst/lib.so"), "old contents", 0640));
    if (setup == "read-only")
        QVERIFY(writeFile(dir.filePath("dst/lib.so"), "old contents", 0444));
    if (setup == "dangling")
        QVERIFY(QFile::link(dir.filePath("elsewhere/lib.so"), dir.filePath("dst/lib.so")));
    if (setup == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("src/fifo")).constData(), 0644), 0);
    const auto before = snapshot(dir.path());
    const int modeBefore = fileMode(dir.filePath("dst/lib.so"));

    QVERIFY(!copyFile(dir.filePath(source), dir.filePath(target)));

    // Nothing changed anywhere: no partial file, no temporary file, the
    // existing target and the link's pointee untouched.
    QCOMPARE(snapshot(dir.path()), before);
    QCOMPARE(fileMode(dir.filePath("dst/lib.so")), modeBefore);
    QVERIFY(!QFileInfo::exists(dir.filePath("elsewhere")));
}

// A write that fails half way (here the file size limit; a full disk alike).
void TestCopyFile::failedWriteLeavesNothing()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray bytes = pattern("big", 1024 * 1024);
    QVERIFY(writeFile(dir.filePath("src/lib.so"), bytes));
    QVERIFY(QDir().mkpath(dir.filePath("dst")));

    const int code = runHelper(dir, {"copy", dir.filePath("src/lib.so"), dir.filePath("dst/lib.so"),
                                     QString::number(64 * 1024)},
                               false);
    // A file system that shares blocks (reflink) copies without writing;
    // then the copy must be complete.
    if (code == 0)
        QVERIFY(snapshot(dir.filePath("dst")).value("lib.so") == bytes);
    else
        QCOMPARE(code, 1);
    QCOMPARE(snapshot(dir.filePath("dst")).keys(),
             code == 0 ? QStringList{"lib.so"} : QStringList{});
}

void TestCopyFile::unprivileged_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("copied");

    QTest::newRow("writable folder") << "writable" << true;
    QTest::newRow("read-only folder") << "read-only" << false;
    QTest::newRow("unreadable source") << "unreadable" << false;
}

// As an unprivileged user: folder and file permissions are binding.
void TestCopyFile::unprivileged()
{    QFETCH(QString, setup);
    QFETCH(bool, copied);

    const bool root = ::geteuid() == 0;
    if (root && QStandardPaths::findExecutable("setpriv").isEmpty())
        QSKIP("running as root and setpriv is missing: no unprivileged side");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                  | QFile::ReadOther | QFile::ExeOther
                                                  | QFile::ReadGroup | QFile::ExeGroup));
    const QByteArray bytes = pattern("lib", 300000);
    QVERIFY(writeFile(dir.filePath("src/lib.so"), bytes, setup == "unreadable" ? 0600 : 0754));
    if (root) // the source stays root's
        QCOMPARE(::chmod(QFile::encodeName(dir.filePath("src")).constData(), 0755), 0);
    QVERIFY(QDir().mkpath(dir.filePath("dst")));
    const QByteArray dst = QFile::encodeName(dir.filePath("dst"));
    if (root)
        QCOMPARE(::chown(dst.constData(), 65534, 65534), 0);
    QCOMPARE(::chmod(dst.constData(), setup == "read-only" ? 0555 : 0755), 0);
    if (!root && setup == "unreadable")
        QCOMPARE(::chmod(QFile::encodeName(dir.filePath("src/lib.so")).constData(), 0), 0);

    const int code = runHelper(dir, {"copy", dir.filePath("src/lib.so"), dir.filePath("dst/lib.so")},
                               root);
    QCOMPARE(code, copied ? 0 : 1);
    const auto target = snapshot(dir.filePath("dst"));
    if (copied) {
        QCOMPARE(target.keys(), QStringList{"lib.so"});
        QVERIFY(target.value("lib.so") == bytes);
        QCOMPARE(fileMode(dir.filePath("dst/lib.so")), 0754);
    } else {
        QVERIFY(target.isEmpty());
    }
    ::chmod(dst.constData(), 0755); // let QTemporaryDir clean up
}

namespace {

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A real FAT image mounted through FUSE (the kernel's vfat may be missing)
// in this test's own mount namespace; unmounted when it goes.
class FatStick
{
public:
    explicit FatStick(const QTemporaryDir &dir)
        : image(dir.filePath("stick.img")), mnt(dir.filePath("stick")), above(dir.path())
    {
    }
    ~FatStick()
    {
        if (fusefat.state() == QProcess::NotRunning)
            return;
        QProcess::execute("fusermount", {"-u", mnt});
        if (!fusefat.waitForFinished(10000)) {
            fusefat.kill();
            fusefat.waitForFinished();
        }
    }
    // Empty when mounted, else why not.
    QString mount()
    {
        if (!QDir().mkpath(mnt))
            return "no mount point";
        QProcess mkfs;
        mkfs.start(QStandardPaths::findExecutable("mkfs.vfat", {"/sbin", "/usr/sbin"}),
                   {"-F", "16", "-s", "1", "-C", image, "4096"});
        if (!mkfs.waitForFinished(30000) || mkfs.exitCode() != 0)
            return "mkfs.vfat failed";
        // In the foreground: the file system lives as long as this child. It
        // talks on every request; nobody reads that while a copy waits for it.
        fusefat.setStandardOutputFile(QProcess::nullDevice());
        fusefat.setStandardErrorFile(QProcess::nullDevice());
        fusefat.start("fusefat", {"-f", "-o", "rw+", image, mnt});
        if (!fusefat.waitForStarted())
            return "fusefat did not start";
        return QString();
    }
    bool mounted() const
    {
        struct stat a, b;
        return ::stat(QFile::encodeName(above).constData(), &a) == 0
               && ::stat(QFile::encodeName(mnt).constData(), &b) == 0 && a.st_dev != b.st_dev;
    }

    const QString image, mnt, above;
    QProcess fusefat;
};

// Why a FAT stick cannot be had here; empty when it can.
QString fatMissing()
{
    if (!inOwnMountNamespace())
        return "mounts only in a mount namespace of its own: run as "
               "unshare --mount --propagation private test_copyfile ontoFat";
    for (const char *tool : {"mkfs.vfat", "fusefat", "fusermount"}) {
        if (QStandardPaths::findExecutable(tool).isEmpty()
            && QStandardPaths::findExecutable(tool, {"/sbin", "/usr/sbin"}).isEmpty())
            return QString("%1 is missing").arg(tool);
    }
    return QString();
}

} // namespace

// Onto a USB stick's file system: FAT has no unnamed temporary files, no
// hard links, no rename that refuses to replace and no permission bits.
void TestCopyFile::ontoFat()
{
    if (!fatMissing().isEmpty())
        QSKIP(qPrintable(fatMissing()));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    FatStick stick(dir);
    const QString why = stick.mount();
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QTRY_VERIFY(stick.mounted());
    const QString mnt = stick.mnt;

    const QByteArray lib = pattern("lib", 300000);
    const QByteArray second = pattern("second", 1000);
    QVERIFY(writeFile(dir.filePath("src/lib.so"), lib, 0755));
    QVERIFY(writeFile(dir.filePath("src/second.so"), second, 0644));
    QVERIFY(writeFile(dir.filePath("src/big.so"), pattern("big", 5 * 1024 * 1024)));
    const auto copy = copyFile;

    // Every file is copied, refused permission bits notwithstanding.
    QVERIFY(copy(dir.filePath("src/lib.so"), mnt + "/lib.so"));
    QVERIFY(copy(dir.filePath("src/second.so"), mnt + "/second.so"));
    // An existing name, also in other letter case (FAT ignores it), is
    // refused and left alone.
    QVERIFY(!copy(dir.filePath("src/second.so"), mnt + "/lib.so"));
    QVERIFY(!copy(dir.filePath("src/second.so"), mnt + "/LIB.SO"));
    // The stick fills up half way: nothing is left of the file.
    QVERIFY(!copy(dir.filePath("src/big.so"), mnt + "/big.so"));

    const QMap<QString, QByteArray> expected{{"lib.so", lib}, {"second.so", second}};
    QCOMPARE(snapshot(mnt), expected);
}

// A deployment onto the stick, as Copy and vantrell-deploy make it: the
// executable arrives fixed up although patchelf cannot write a file there,
// and starts from the stick.
void TestCopyFile::ontoFatDeployment()
{
    if (!fatMissing().isEmpty())
        QSKIP(qPrintable(fatMissing()));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    FatStick stick(dir);
    const QString why = stick.mount();
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QTRY_VERIFY(stick.mounted());

    // Its run-path is shorter than $ORIGIN: only patchelf can set it.
    const QString app = dir.filePath("src/app");
    QVERIFY(writeFile(app, readFile(FIXTURE_OWNUSER_SHORT_PATH), 0755));
    QVERIFY(writeFile(dir.filePath("src/libown.so.1"), readFile(FIXTURE_OWN_PATH), 0755));
    const QString root = stick.mnt + "/app";
    QVERIFY(QDir().mkpath(root));

    DeployBatch batch(root, app);
    QCOMPARE(batch.addExecutable(), DeployBatch::Added::Staged);
    QCOMPARE(batch.addModule(dir.filePath("src/libown.so.1"), QString()), DeployBatch::Added::Staged);
    batch.finish();
    QCOMPARE(batch.failures(), QStringList());
    QVERIFY(batch.executableCopied());
    // A file removed while it was still open lies under a hidden name of
    // FUSE's own until the file system has heard of its last close.
    const auto entries = [&] {
        return QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
            .join(QLatin1Char(' '));
    };
    if (entries() != QLatin1String("app libown.so.1 qt.conf"))
        qInfo("right after the deployment: %s", qPrintable(entries()));
    QTRY_COMPARE_WITH_TIMEOUT(entries(), QString("app libown.so.1 qt.conf"), 10000);

    QProcess deployed;
    deployed.setProcessEnvironment(QProcessEnvironment()); // no LD_LIBRARY_PATH
    deployed.setProcessChannelMode(QProcess::MergedChannels);
    deployed.start(root + "/app", QStringList());
    QVERIFY(deployed.waitForFinished(30000));
    QCOMPARE(QString::fromUtf8(deployed.readAll()).trimmed(), QString("own 42"));
}

namespace {

// The names in folder that a deployment stages under.
QStringList temporaryNames(const QString &folder)
{
    return QDir(folder).entryList({".vantrell-*"}, QDir::Files | QDir::Hidden | QDir::System);
}

// The start time of a process, as /proc/<pid>/stat gives it (field 22).
QByteArray startTimeOf(qint64 pid)
{
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2).split(' ').value(19);
}

} // namespace

void TestCopyFile::killedDeployment_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

// A deployment ended by a signal while its files are staged leaves none of
// its temporary files behind, and ends as the signal says.
void TestCopyFile::killedDeployment()
{
    QFETCH(int, signal);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QStringList sources;
    for (const char *name : {"liba.so", "libb.so", "libc.so"}) {
        sources << dir.filePath(QString("src/") + name);
        QVERIFY(writeFile(sources.last(), pattern(name, 1024 * 1024)));
    }
    const QString dst = dir.filePath("dst");
    QVERIFY(QDir().mkpath(dst));

    QProcess helper;
    helper.start(COPY_HELPER, QStringList{"batch", dst} + sources);
    QVERIFY(helper.waitForStarted());
    QByteArray out;
    while (!out.contains("staged\n") && helper.waitForReadyRead(60000))
        out += helper.readAllStandardOutput();
    QCOMPARE(out, QByteArray("staged\n"));
    QCOMPARE(temporaryNames(dst).size(), 3);

    QCOMPARE(::kill(pid_t(helper.processId()), signal), 0);
    QVERIFY(helper.waitForFinished(60000));
    QCOMPARE(helper.exitStatus(), QProcess::CrashExit);
    QCOMPARE(QDir(dst).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList());
}

namespace {

// Sets the modification time of path to hours ago.
bool makeOld(const QString &path, int hours)
{
    timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= time_t(hours) * 3600;
    times[1] = times[0];
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW)
           == 0;
}

// Holds a write lock on all of path, as a writer of a temporary does, for
// as long as the descriptor returned stays open; -1 when it could not.
int holdLock(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

void TestCopyFile::staleTemporaries_data()
{
    // In the names, {gone} is the id of a process that ended, {self} ours,
    // {start} our start time and {later} another one. Temporaries of the
    // kind that are locked while they exist end in "-l.tmp"; those of
    // deployments before the locks have none.
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("hours"); // since it was last written
    QTest::addColumn<bool>("held");  // its writer's lock is on it
    QTest::addColumn<bool>("removed");

    QTest::newRow("locked kind, writer gone") << ".vantrell-{gone}-{start}-x1-l.tmp" << 0 << false << true;
    QTest::newRow("locked kind, writer gone, its id running")
        << ".vantrell-{self}-{start}-x1-l.tmp" << 0 << false << true;
    QTest::newRow("locked kind, writer gone, two days old")
        << ".vantrell-{gone}-{start}-x1-l.tmp" << 48 << false << true;
    QTest::newRow("locked kind, held, id not running here")
        << ".vantrell-{gone}-{start}-x1-l.tmp" << 0 << true << false;
    QTest::newRow("locked kind, held, two days old")
        << ".vantrell-{gone}-{start}-x1-l.tmp" << 48 << true << false;

    QTest::newRow("older kind, process gone") << ".vantrell-{gone}-{start}-x2.tmp" << 0 << false << false;
    QTest::newRow("older kind, id used again") << ".vantrell-{self}-{later}-x2.tmp" << 0 << false << false;
    QTest::newRow("older kind, running") << ".vantrell-{self}-{start}-x2.tmp" << 0 << false << false;
    QTest::newRow("older kind, process gone, 23 hours old")
        << ".vantrell-{gone}-{start}-x2.tmp" << 23 << false << false;
    QTest::newRow("older kind, process gone, two days old")
        << ".vantrell-{gone}-{start}-x2.tmp" << 48 << false << true;
    QTest::newRow("older kind, its id running, two days old")
        << ".vantrell-{self}-{start}-x2.tmp" << 48 << false << true;

    for (const char *other : {".vantrell-notes.tmp", ".vantrell-1-2.tmp", "other.tmp",
                              "liba.so", "x-1-2-l.tmp"})
        QTest::newRow(other) << other << 48 << false << false;
}

// Before it writes into a folder, a deployment removes the temporary files
// that no deployment will ever place: those whose writer's lock is gone,
// and those of the older kind (without a lock) untouched for over a day.
// Whether the process their name holds runs decides nothing: a deployment
// in another PID namespace (a container writing into the same folder) has
// ids of its own. Every other file stays.
void TestCopyFile::staleTemporaries()
{
    QFETCH(QString, name);
    QFETCH(int, hours);
    QFETCH(bool, held);
    QFETCH(bool, removed);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString dst = dir.filePath("dst");
    QVERIFY(QDir().mkpath(dst));

    QProcess ended;
    ended.start("true", QStringList());
    QVERIFY(ended.waitForStarted());
    const qint64 gone = ended.processId();
    QVERIFY(ended.waitForFinished());
    const QByteArray start = startTimeOf(::getpid());
    QVERIFY(!start.isEmpty());
    name.replace("{gone}", QString::number(gone))
        .replace("{self}", QString::number(qint64(::getpid())))
        .replace("{start}", start)
        .replace("{later}", QString::number(start.toLongLong() + 1));

    const QString path = dst + '/' + name;
    QVERIFY(writeFile(path, pattern(name, 1000), 0600));
    int lock = -1;
    if (held) {
        lock = holdLock(path);
        QVERIFY(lock >= 0);
    }
    QVERIFY(makeOld(path, hours));

    QVERIFY(writeFile(dir.filePath("src/libnew.so"), pattern("new", 1000)));
    DeployBatch batch(dst, "/nonexistent/none");
    QCOMPARE(batch.addModule(dir.filePath("src/libnew.so"), QString()), DeployBatch::Added::Staged);
    batch.finish();
    if (lock >= 0)
        ::close(lock);
    QCOMPARE(batch.failures(), QStringList());

    QStringList expected{"libnew.so"};
    if (!removed)
        expected << name;
    expected.sort();
    QCOMPARE(QDir(dst).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name), expected);
}

// The temporaries of a deployment killed outright (SIGKILL: no handler
// runs) are removed by the next deployment into that folder.
void TestCopyFile::killedWriterTemporaries()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QStringList sources;
    for (const char *name : {"liba.so", "libb.so"}) {
        sources << dir.filePath(QString("src/") + name);
        QVERIFY(writeFile(sources.last(), pattern(name, 100000)));
    }
    const QString dst = dir.filePath("dst");
    QVERIFY(QDir().mkpath(dst));

    QProcess helper;
    helper.start(COPY_HELPER, QStringList{"batch", dst} + sources);
    QVERIFY(helper.waitForStarted());
    QByteArray out;
    while (!out.contains("staged\n") && helper.waitForReadyRead(60000))
        out += helper.readAllStandardOutput();
    QCOMPARE(out, QByteArray("staged\n"));
    QCOMPARE(temporaryNames(dst).size(), 2);
    QCOMPARE(::kill(pid_t(helper.processId()), SIGKILL), 0);
    QVERIFY(helper.waitForFinished(60000));
    QCOMPARE(temporaryNames(dst).size(), 2);

    QVERIFY(writeFile(dir.filePath("src/libnew.so"), pattern("new", 1000)));
    DeployBatch batch(dst, "/nonexistent/none");
    QCOMPARE(batch.addModule(dir.filePath("src/libnew.so"), QString()), DeployBatch::Added::Staged);
    batch.finish();
    QCOMPARE(batch.failures(), QStringList());
    QCOMPARE(QDir(dst).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"libnew.so"});
}

// Each temporary's lock holds a descriptor until the file is placed: a
// deployment of more files than the process may keep open still places
// them all, those beyond its share of descriptors made without the lock,
// and has descriptors left for the fix-up (patchelf's run, its pipe).
void TestCopyFile::moreTemporariesThanDescriptors()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Its run-path is shorter than $ORIGIN: only patchelf can set it.
    const QString app = dir.filePath("src/app");
    QVERIFY(writeFile(app, readFile(FIXTURE_OWNUSER_SHORT_PATH), 0755));
    QStringList sources{dir.filePath("src/libown.so.1")};
    QVERIFY(writeFile(sources.first(), readFile(FIXTURE_OWN_PATH), 0755));
    const int count = 81; // with the executable
    for (int i = 2; i < count; ++i) {
        sources << dir.filePath(QString("src/lib%1.so").arg(i));
        QVERIFY(writeFile(sources.last(), pattern(sources.last(), 1000)));
    }
    const QString dst = dir.filePath("dst");
    QVERIFY(QDir().mkpath(dst));

    QProcess helper;
    helper.start("prlimit", QStringList{"--nofile=64:64", COPY_HELPER, "batch", dst,
                                        "--executable", app}
                                + sources);
    QVERIFY(helper.waitForStarted());
    QByteArray out;
    while (!out.contains("staged\n") && helper.waitForReadyRead(60000))
        out += helper.readAllStandardOutput();
    QCOMPARE(out, QByteArray("staged\n"));
    const QStringList staged = temporaryNames(dst);
    QCOMPARE(staged.size(), count);
    const int locked = staged.filter(QRegularExpression("-l\\.tmp$")).size();
    QVERIFY2(locked > 0 && locked < count, qPrintable(QString::number(locked)));
    // prlimit became the helper: its descriptors, with room left for more.
    const int open = QDir(QString("/proc/%1/fd").arg(helper.processId()))
                         .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                         .size();
    QVERIFY2(open > locked && open <= 64 - 8, qPrintable(QString::number(open)));
    helper.write("\n");
    helper.closeWriteChannel();
    QVERIFY(helper.waitForFinished(60000));
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QCOMPARE(helper.exitCode(), 0);
    QCOMPARE(temporaryNames(dst), QStringList());
    QCOMPARE(QDir(dst).entryList(QDir::Files).size(), count + 1); // and qt.conf

    QProcess deployed;
    deployed.setProcessEnvironment(QProcessEnvironment()); // no LD_LIBRARY_PATH
    deployed.setProcessChannelMode(QProcess::MergedChannels);
    deployed.start(dst + "/app", QStringList());
    QVERIFY(deployed.waitForFinished(30000));
    QCOMPARE(QString::fromUtf8(deployed.readAll()).trimmed(), QString("own 42"));
}

// A deployment in another PID namespace (a container sharing the folder)
// writes into the same folder: the id in its temporaries' names is its
// namespace's, which this one does not see or sees as another process.
// Its temporaries, even one untouched for days, stay while it runs, and
// both deployments succeed.
void TestCopyFile::otherPidNamespace()
{
    if (::geteuid() != 0)
        QSKIP("a PID namespace of our own needs root");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QStringList sources;
    for (const char *name : {"liba.so", "libb.so", "libc.so"}) {
        sources << dir.filePath(QString("src/") + name);
        QVERIFY(writeFile(sources.last(), pattern(name, 100000)));
    }
    const QString dst = dir.filePath("dst");
    QVERIFY(QDir().mkpath(dst));

    // With a /proc of its own, as in a container. --kill-child: when
    // unshare ends (killed by its id on any failure below), the kernel ends
    // the helper, the namespace's first process, and the namespace with it.
    QProcess helper;
    helper.start("unshare", QStringList{"--pid", "--fork", "--mount-proc", "--kill-child",
                                        COPY_HELPER, "batch", dst}
                                + sources);
    QVERIFY(helper.waitForStarted());
    const auto stop = qScopeGuard([&] {
        if (helper.state() != QProcess::NotRunning) {
            ::kill(pid_t(helper.processId()), SIGKILL);
            helper.waitForFinished(60000);
        }
    });
    QByteArray out;
    while (!out.contains("staged\n") && helper.waitForReadyRead(60000))
        out += helper.readAllStandardOutput();
    QCOMPARE(out, QByteArray("staged\n"));
    const QStringList theirs = temporaryNames(dst);
    QCOMPARE(theirs.size(), 3);
    // The lock decides, not the age.
    QVERIFY(makeOld(dst + '/' + theirs.first(), 72));

    QVERIFY(writeFile(dir.filePath("src/libnew.so"), pattern("new", 1000)));
    {
        DeployBatch batch(dst, "/nonexistent/none");
        QCOMPARE(batch.addModule(dir.filePath("src/libnew.so"), QString()),
                 DeployBatch::Added::Staged);
        batch.finish();
        QCOMPARE(batch.failures(), QStringList());
    }
    QCOMPARE(temporaryNames(dst), theirs);

    helper.write("\n");
    helper.closeWriteChannel();
    QVERIFY(helper.waitForFinished(60000));
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QCOMPARE(helper.exitCode(), 0);
    QCOMPARE(QDir(dst).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name),
             (QStringList{"liba.so", "libb.so", "libc.so", "libnew.so"}));
    for (const char *name : {"liba.so", "libb.so", "libc.so"})
        QVERIFY(snapshot(dst).value(name) == pattern(name, 100000));
}

void TestCopyFile::modeBits_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("umask");
    QTest::addColumn<int>("copyMode");

    QTest::newRow("0777 under 077") << 0777 << 077 << 0700;
    QTest::newRow("0777 under 022") << 0777 << 022 << 0755;
    QTest::newRow("0777 under 0") << 0777 << 0 << 0755;
    QTest::newRow("0666 under 002") << 0666 << 002 << 0644;
    QTest::newRow("0640 under 027") << 0640 << 027 << 0640;
    QTest::newRow("read-only 0555 under 077") << 0555 << 077 << 0500;
    QTest::newRow("set-id 06755 under 022") << 06755 << 022 << 0755;
    QTest::newRow("sticky 01777 under 022") << 01777 << 022 << 0755;
}

// A copy gets its source's permission bits less the write bits of group
// and others and less what the umask takes; set-id bits never travel. The
// copy runs in a process of its own, under that umask.
void TestCopyFile::modeBits()
{
    QFETCH(int, mode);
    QFETCH(int, umask);
    QFETCH(int, copyMode);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString source = dir.filePath("src/lib.so");
    QVERIFY(writeFile(source, pattern("lib", 5000), mode));
    QCOMPARE(fileMode(source), mode);
    QVERIFY(QDir().mkpath(dir.filePath("dst")));

    QProcess helper;
    helper.start("sh", {"-c", "umask " + QString::number(umask, 8) + " && exec \"$0\" \"$@\"",
                        COPY_HELPER, "copy", source, dir.filePath("dst/lib.so")});
    QVERIFY(helper.waitForFinished(60000));
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QCOMPARE(helper.exitCode(), 0);
    QCOMPARE(fileMode(dir.filePath("dst/lib.so")), copyMode);
    QCOMPARE(fileMode(source), mode);
}

namespace {

bool makeLink(const QString &target, const QString &link)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData())
           == 0;
}

} // namespace

void TestCopyFile::foldersMade_data()
{
    QTest::addColumn<QString>("root");   // below the test folder
    QTest::addColumn<QString>("folder"); // below the root
    QTest::addColumn<bool>("module");    // a plugin, else a file of addFile

    QTest::newRow("file, root and folders missing") << "new/dst" << "translations/x" << false;
    QTest::newRow("file into the missing root itself") << "new/dst" << "" << false;
    QTest::newRow("plugin, root missing") << "new/dst" << "imageformats" << true;
    QTest::newRow("plugin, root there") << "dst" << "imageformats" << true;
}

// The folders a batch writes into are made as the files are staged: those
// below the root beneath it, the root and those above it as they are named.
void TestCopyFile::foldersMade()
{
    QFETCH(QString, root);
    QFETCH(QString, folder);
    QFETCH(bool, module);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir().mkpath(dir.filePath("dst")));
    const QString base = folder.isEmpty() ? "libq.so" : folder + "/libq.so";
    const QString source = dir.filePath("qt/plugins/" + base);
    QVERIFY(writeFile(source, pattern("plugin", 2000)));
    const QString top = dir.filePath(root);

    DeployBatch batch(top, "/nonexistent/none");
    QCOMPARE(module ? batch.addModule(source, dir.filePath("qt/plugins"))
                    : batch.addFile(source, folder.isEmpty() ? top : top + '/' + folder),
             DeployBatch::Added::Staged);
    batch.finish();
    QCOMPARE(batch.failures(), QStringList());
    QCOMPARE(batch.placed(), 1);
    QVERIFY(snapshot(top).value(base) == pattern("plugin", 2000));
}

void TestCopyFile::linkBelowRoot_data()
{
    QTest::addColumn<QString>("link");   // below the root, to the folder "elsewhere"
    QTest::addColumn<bool>("swapped");   // put there between staging and placing
    QTest::addColumn<QString>("plugin"); // below the plugins folder

    QTest::newRow("plugin folder, there before") << "imageformats" << false << "imageformats/libq.so";
    QTest::newRow("plugin folder, swapped in") << "imageformats" << true << "imageformats/libq.so";
    QTest::newRow("folder above it, there before") << "a" << false << "a/b/libq.so";
    QTest::newRow("folder above it, swapped in") << "a" << true << "a/b/libq.so";
    QTest::newRow("folder of a QML module, there before") << "qml/Fake" << false << "";
    QTest::newRow("folder of a QML module, swapped in") << "qml/Fake" << true << "";
}

// A link below the destination root never sends a file elsewhere, whether
// it was there before the copy or put in a folder's place while the copy ran
// (between staging and placing): the file is refused with one line naming
// the link, and nothing is written where it leads. The root itself may be a
// link, and the other files of the batch are copied.
void TestCopyFile::linkBelowRoot()
{
    QFETCH(QString, link);
    QFETCH(bool, swapped);
    QFETCH(QString, plugin);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString plugins = dir.filePath("qt/plugins");
    const QString source = plugin.isEmpty() ? dir.filePath("qt/qml/Fake/qmldir")
                                            : plugins + '/' + plugin;
    QVERIFY(writeFile(source, pattern("plugin", 3000)));
    QVERIFY(writeFile(dir.filePath("qt/lib/libcore.so"), pattern("core", 3000)));
    QVERIFY(QDir().mkpath(dir.filePath("elsewhere")));
    QVERIFY(QDir().mkpath(dir.filePath("real")));
    // The destination is reached through a link of its own: the user's choice.
    QVERIFY(makeLink(dir.filePath("real"), dir.filePath("dst")));
    const QString root = dir.filePath("dst");
    if (!swapped) {
        QVERIFY(QDir().mkpath(QFileInfo(root + '/' + link).path()));
        QVERIFY(makeLink(dir.filePath("elsewhere"), root + '/' + link));
    }

    DeployBatch batch(root, "/nonexistent/none");
    QCOMPARE(batch.addModule(dir.filePath("qt/lib/libcore.so"), QString()),
             DeployBatch::Added::Staged);
    const QString targetFolder = plugin.isEmpty()
        ? root + "/qml/Fake"
        : root + '/' + QFileInfo(plugin).path();
    const DeployBatch::Added added = plugin.isEmpty()
        ? batch.addFile(source, targetFolder)
        : batch.addModule(source, plugins);
    QCOMPARE(added, swapped ? DeployBatch::Added::Staged : DeployBatch::Added::Refused);
    if (swapped) {
        // The folder goes aside, with the staged copy in it, and a link to
        // elsewhere takes its place.
        QVERIFY(QDir().rename(root + '/' + link, root + "/moved"));
        QVERIFY(makeLink(dir.filePath("elsewhere"), root + '/' + link));
    }
    batch.finish();

    QCOMPARE(batch.failures(), QStringList{linkBelowLine(source, root, root + '/' + link)});
    QCOMPARE(batch.placed(), 1);
    QCOMPARE(batch.failedInFinish(), swapped ? 1 : 0);
    QCOMPARE(snapshot(dir.filePath("elsewhere")), (QMap<QString, QByteArray>()));
    QVERIFY(snapshot(root).value("libcore.so") == pattern("core", 3000));
    const QStringList copies = snapshot(dir.filePath("real")).keys().filter(QFileInfo(source).fileName());
    QCOMPARE(copies, QStringList());
}

void TestCopyFile::replacedBeneathRoot_data()
{
    QTest::addColumn<bool>("swapped"); // put there between staging and placing
    QTest::newRow("plugin folder a link, there before") << false;
    QTest::newRow("plugin folder a link, swapped in") << true;
}

// A file an earlier deployment placed, unchanged since, whose source changed
// is replaced only in its folder as reached beneath the root: a link below
// the root on the way refuses the new copy with the line of any file refused
// so, and neither the file where the link leads nor the one placed before is
// written.
void TestCopyFile::replacedBeneathRoot()
{
    QFETCH(bool, swapped);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString plugins = dir.filePath("qt/plugins");
    const QString source = plugins + "/imageformats/libq.so";
    QVERIFY(writeFile(source, pattern("old", 3000)));
    const QString root = dir.filePath("dst");
    PlacedFiles before;
    {
        DeployBatch first(root, "/nonexistent/none");
        QCOMPARE(first.addModule(source, plugins), DeployBatch::Added::Staged);
        first.finish();
        QCOMPARE(first.failures(), QStringList());
        for (const PlacedFile &record : first.placedFiles())
            before.insert(placedKey(record.target), record);
    }
    QVERIFY(before.contains(placedKey("imageformats/libq.so")));
    const QByteArray placed = readFile(root + "/imageformats/libq.so");
    QVERIFY(writeFile(source, pattern("new", 4000))); // rebuilt
    // Where the link leads: the same bytes as placed, so that the file
    // seen through it counts as unchanged since.
    QVERIFY(writeFile(dir.filePath("elsewhere/libq.so"), placed));
    const QString link = root + "/imageformats";
    const auto swap = [&] {
        return QDir().rename(link, root + "/moved") && makeLink(dir.filePath("elsewhere"), link);
    };
    if (!swapped)
        QVERIFY(swap());

    DeployBatch again(root, "/nonexistent/none");
    again.setPlacedBefore(before);
    QCOMPARE(again.addModule(source, plugins),
             swapped ? DeployBatch::Added::Staged : DeployBatch::Added::Refused);
    if (swapped)
        QVERIFY(swap()); // with the staged copy in the folder moved aside
    again.finish();

    QCOMPARE(again.failures(), QStringList{linkBelowLine(source, root, link)});
    QCOMPARE(again.replaced(), 0);
    QCOMPARE(again.failedInFinish(), swapped ? 1 : 0);
    QCOMPARE(readFile(dir.filePath("elsewhere/libq.so")), placed);
    QCOMPARE(snapshot(dir.filePath("elsewhere")).keys(), QStringList{"libq.so"});
    QCOMPARE(readFile(root + "/moved/libq.so"), placed);
}

void TestCopyFile::twoDeploymentsAtOnce_data()
{
    QTest::addColumn<QString>("theirs"); // what the other deployment places first
    QTest::addColumn<bool>("executable");
    QTest::addColumn<bool>("failed");

    QTest::newRow("the same library") << "same" << false << false;
    QTest::newRow("another library under its name") << "other" << false << true;
    QTest::newRow("the same executable, fixed up by both") << "same" << true << false;
}

// Two deployments into one folder at once: while one has its files staged,
// the other places the same files. The first then finds their names taken:
// by the same bytes as its own, that is "already there", no failure; by
// other bytes, a failure as ever, and the file there stays as it is.
void TestCopyFile::twoDeploymentsAtOnce()
{
    QFETCH(QString, theirs);
    QFETCH(bool, executable);
    QFETCH(bool, failed);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Its run-path is shorter than $ORIGIN: only patchelf can set it.
    const QString app = dir.filePath("src/app");
    QVERIFY(writeFile(app, readFile(FIXTURE_OWNUSER_SHORT_PATH), 0755));
    const QString lib = dir.filePath("src/liba.so");
    QVERIFY(writeFile(lib, pattern("liba", 5000)));
    QVERIFY(writeFile(dir.filePath("other/liba.so"), pattern("other", 5000)));
    const QString dst = dir.filePath("dst");
    QVERIFY(QDir().mkpath(dst));

    DeployBatch first(dst, executable ? app : QString("/nonexistent/none"));
    if (executable)
        QCOMPARE(first.addExecutable(), DeployBatch::Added::Staged);
    else
        QCOMPARE(first.addModule(lib, QString()), DeployBatch::Added::Staged);
    {
        DeployBatch second(dst, executable ? app : QString("/nonexistent/none"));
        if (executable)
            QCOMPARE(second.addExecutable(), DeployBatch::Added::Staged);
        else
            QCOMPARE(second.addModule(theirs == "same" ? lib : dir.filePath("other/liba.so"),
                                      QString()),
                     DeployBatch::Added::Staged);
        second.finish();
        QCOMPARE(second.failures(), QStringList());
        QCOMPARE(second.placed(), 1);
    }
    auto placedByThem = snapshot(dst);
    for (const QString &name : temporaryNames(dst)) // the first one's
        placedByThem.remove(name);
    first.finish();

    QCOMPARE(first.placed(), 0);
    QCOMPARE(first.alreadyThere(), failed ? 0 : 1);
    QCOMPARE(first.failedInFinish(), failed ? 1 : 0);
    QCOMPARE(first.failures().size(), failed ? 1 : 0);
    QCOMPARE(snapshot(dst), placedByThem);
    QCOMPARE(temporaryNames(dst), QStringList());
}

int TestCopyFile::runHelper(const QTemporaryDir &dir, const QStringList &arguments,
                            bool unprivileged)
{
    // A copy of the helper in the test folder, reachable by any user.
    const QString helper = dir.filePath("copy_helper");
    if (!QFileInfo::exists(helper) && !QFile::copy(COPY_HELPER, helper))
        return -1;
    QProcess process;
    if (unprivileged)
        process.start("setpriv", QStringList{"--reuid=65534", "--regid=65534", "--clear-groups",
                                             helper}
                                     + arguments);
    else
        process.start(helper, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

QTEST_GUILESS_MAIN(TestCopyFile)
#include "test_copyfile.moc"
