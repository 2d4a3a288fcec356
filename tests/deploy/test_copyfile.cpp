// The copy pipeline's promises (a file staged under a temporary name, then
// placed): the copy is complete with its permission bits, an existing target
// is never touched, and a failed copy leaves nothing behind, on any file
// system; a deployment killed by a signal, or one gone long ago, leaves no
// temporary file either.

#include "deploy.h"
#include "deploybatch.h"
#include "mountns.h"
#include "treesnapshot.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

class TestCopyFile : public QObject
{
    Q_OBJECT

private slots:
    void copies_data();
    void copies();
    void refuses_data();
    void refuses();
    void failedWriteLeavesNothing();
    void unprivileged_data();
    void unprivileged();
    void ontoFat();
    void ontoFatDeployment();
    void killedDeployment_data();
    void killedDeployment();
    void staleTemporaries();

private:
    // Runs the helper with a copy (as user nobody when we are root);
    // returns its exit code, or -1 when it could not run.
    int runHelper(const QTemporaryDir &dir, const QStringList &arguments, bool unprivileged);
};

void TestCopyFile::copies_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("mode");

    QTest::newRow("empty") << 0 << 0600;
    QTest::newRow("small") << 1000 << 0644;
    QTest::newRow("3 MB, executable") << 3 * 1024 * 1024 + 7 << 0751;
    QTest::newRow("read-only") << 70000 << 0444;
    QTest::newRow("group-writable") << 5000 << 0664;
}

void TestCopyFile::copies()
{
    QFETCH(int, size);
    QFETCH(int, mode);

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
    QCOMPARE(fileMode(dir.filePath("dst/lib.so")), mode);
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

// Temporary files of a deployment whose process is gone are removed by the
// next deployment into that folder; those of a running one, and every other
// file, stay.
void TestCopyFile::staleTemporaries()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString dst = dir.filePath("dst");
    QVERIFY(QDir().mkpath(dst));

    QProcess ended;
    ended.start("true", QStringList());
    QVERIFY(ended.waitForStarted());
    const qint64 gone = ended.processId();
    QVERIFY(ended.waitForFinished());
    const QByteArray self = QByteArray::number(qint64(::getpid()));
    const QByteArray selfStart = startTimeOf(::getpid());
    QVERIFY(!selfStart.isEmpty());

    const QStringList stale = {
        ".vantrell-" + QString::number(gone) + "-" + selfStart + "-x1.tmp",   // its process ended
        ".vantrell-" + self + "-" + QByteArray::number(selfStart.toLongLong() + 1) + "-x2.tmp", // id reused
    };
    const QStringList kept = {
        ".vantrell-" + self + "-" + selfStart + "-x3.tmp", // a running deployment's
        ".vantrell-notes.tmp", ".vantrell-1-2.tmp", "other.tmp", "liba.so",
    };
    for (const QString &name : stale + kept)
        QVERIFY(writeFile(dst + '/' + name, pattern(name, 1000), 0600));

    QVERIFY(writeFile(dir.filePath("src/libnew.so"), pattern("new", 1000)));
    DeployBatch batch(dst, "/nonexistent/none");
    QCOMPARE(batch.addModule(dir.filePath("src/libnew.so"), QString()), DeployBatch::Added::Staged);
    batch.finish();

    QStringList expected = kept + QStringList{"libnew.so"};
    expected.sort();
    QCOMPARE(QDir(dst).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name), expected);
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
