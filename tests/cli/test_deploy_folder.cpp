// What a deployment leaves in its folder, by vantrell-deploy and the
// window's Copy: never a half-written file (a full file system, then a second
// run), read-only sources, the executable's own folder as destination, two
// libraries going by one soname and a soname that is no UTF-8.

#include "clitest.h"
#include "deployedfiles.h"
#include "mountns.h"
#include "probe.h"
#include "testutil.h"
#include "treesnapshot.h"

#include <QtTest>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

bool place(const QString &from, const QString &to, int mode = 0755)
{
    QDir().mkpath(QFileInfo(to).path());
    QFile::remove(to);
    return QFile::copy(from, to) && ::chmod(QFile::encodeName(to).constData(), mode_t(mode)) == 0;
}

// A copy of a library with a search path too short to rewrite in place:
// its fix-up needs patchelf, which rewrites the whole file.
bool placeWithShortRunPath(const QString &from, const QString &to, int mode)
{
    return place(from, to, 0755) && runTool("patchelf", {"--set-rpath", "/x", to})
           && ::chmod(QFile::encodeName(to).constData(), mode_t(mode)) == 0;
}

// The names in a folder as the file system holds them.
QList<QByteArray> rawNames(const QString &folder)
{
    QList<QByteArray> names;
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return names;
    while (dirent *e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        if (name != "." && name != "..")
            names << name;
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

class TestDeployFolder : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void fullFileSystemThenRerun();
    void readOnlySources();
    void ownFolder_data();
    void ownFolder();
    void ownFolderByTheWindow();
    void twoLibrariesOneSoname();
    void sonameThatIsNoUtf8();

private:
    // Runs vantrell-deploy on the fixture program, which loads the given
    // libraries; as user nobody when asked.
    CliRun deploy(const QString &to, const QStringList &loads, bool asNobody = false,
                  bool dryRun = false);

    std::unique_ptr<QTemporaryDir> m_tmp;
    QString m_root; // the test's folder, readable by everyone
    QString m_bin, m_plugins, m_name, m_program;
};

void TestDeployFolder::init()
{
    m_tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tmp->isValid());
    m_root = QDir(m_tmp->path()).canonicalPath();
    QCOMPARE(::chmod(QFile::encodeName(m_root).constData(), 0755), 0);
    m_bin = m_root + "/qt/lib";
    m_plugins = m_root + "/qt/plugins";
    QVERIFY(QDir().mkpath(m_plugins));
    QVERIFY(place(FIXTURE_CORE_PATH, m_bin + "/libfixturecore.so"));
    // The program finds its library only through the bin folder, as a
    // program built against an installed Qt does when run by the tool.
    // A name of its own: other tests look for their programs by name.
    m_name = "folder-" + QString::number(QCoreApplication::applicationPid());
    m_program = m_root + "/app/" + m_name;
    QVERIFY(place(FIXTURE_TARGET_PATH, m_program));
    QVERIFY(runTool("patchelf", {"--remove-rpath", m_program}));
}

CliRun TestDeployFolder::deploy(const QString &to, const QStringList &loads, bool asNobody,
                                bool dryRun)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("FIXTURE_LOAD", loads.join(':'));
    process.setProcessEnvironment(env);
    QStringList arguments{"--bin", m_bin, "--plugins", m_plugins, "--to", to, "--timeout", "1",
                          "--", m_program};
    if (dryRun)
        arguments.prepend("--dry-run");
    if (asNobody && ::geteuid() == 0) {
        process.setProgram("setpriv");
        process.setArguments(QStringList{"--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                         DEPLOY_CLI_PATH}
                             + arguments);
        process.start();
    } else {
        startCli(process, arguments);
    }
    return finishCli(process);
}

// patchelf runs out of room: nothing stays under its final name half
// written, the run says so and fails, and a run with room copies it again.
void TestDeployFolder::fullFileSystemThenRerun()
{
    if (!inOwnMountNamespace())
        QSKIP("mounts only in a mount namespace of its own: run as "
              "unshare --mount --propagation private test_deploy_folder fullFileSystemThenRerun");
    const QString lib = m_bin + "/libbig.so";
    QVERIFY(placeWithShortRunPath(FIXTURE_VERSIONED_PATH, lib, 0755));
    const QString out = m_root + "/out";
    QVERIFY(QDir().mkpath(out));

    // Room for the copies the run makes and not a page more: a dry run names
    // them (a sanitizer build's program brings its run-time libraries).
    const auto pages = [](const QString &file) {
        return (QFileInfo(file).size() + 4095) / 4096 * 4096;
    };
    const CliRun dry = deploy(out, {lib}, false, true);
    QCOMPARE(dry.status, 0);
    qint64 needed = 0;
    for (const QByteArray &line : dry.out.split('\n'))
        if (line.startsWith("would copy "))
            needed += pages(QString::fromLocal8Bit(line.mid(11, line.indexOf(" -> ") - 11)));
    QVERIFY(needed >= pages(m_program) + pages(lib));
    QVERIFY(QDir(out).isEmpty());
    QVERIFY(runTool("mount", {"-t", "tmpfs", "-o", "size=" + QString::number(needed + 64 * 4096),
                          "none", out}));
    struct statvfs fs{};
    QCOMPARE(::statvfs(QFile::encodeName(out).constData(), &fs), 0);
    const qint64 room = qint64(fs.f_bavail) * qint64(fs.f_bsize);
    QVERIFY(room >= needed);
    {
        QFile filler(out + "/filler");
        QVERIFY(filler.open(QIODevice::WriteOnly));
        QVERIFY(filler.write(QByteArray(int(room - needed), 'f')) == room - needed);
    }

    const CliRun full = deploy(out, {lib});
    QCOMPARE(full.status, 1);
    // The executable's fix-up runs while the other files are copied, and
    // takes room of its own for a while: where the room runs out first (a
    // sanitizer build's executable is large) a copy fails instead, and says so.
    const bool fixUpFailed = full.err.contains("Can not set the library search path of "
                                               + out.toUtf8() + "/libfixtureversioned.so.1");
    QVERIFY2(fixUpFailed || full.err.contains("Can not copy file: "), full.err.constData());
    // Whatever has its name is complete; nothing else is left.
    for (const QByteArray &name : rawNames(out)) {
        QVERIFY2(!name.startsWith(".vantrell-"), name.constData());
        if (name == "libfixtureversioned.so.1") {
            QVERIFY(!fixUpFailed);
            QCOMPARE(searchPath(out + "/libfixtureversioned.so.1"), QString("RUNPATH $ORIGIN"));
        }
        if (name == "qt.conf")
            QCOMPARE(readAll(out + "/qt.conf"), qtConf);
    }

    QVERIFY(QFile::remove(out + "/filler"));
    const CliRun again = deploy(out, {lib});
    QVERIFY2(again.status == 0, again.err.constData());
    QCOMPARE(searchPath(out + "/libfixtureversioned.so.1"), QString("RUNPATH $ORIGIN"));
    QCOMPARE(readAll(out + "/qt.conf"), qtConf);
    QCOMPARE(searchPath(out + '/' + m_name), QString("RPATH $ORIGIN"));
    QVERIFY(runTool("umount", {out}));
}

// Sources that nobody may write, deployed by a normal user: fixed up, and
// the copies keep the sources' permission bits.
void TestDeployFolder::readOnlySources()
{
    QCOMPARE(::chmod(QFile::encodeName(m_program).constData(), 0555), 0);
    const QString lib = m_bin + "/libfixtureversioned.so.1.2.3";
    QVERIFY(placeWithShortRunPath(FIXTURE_VERSIONED_PATH, lib, 0444));
    QCOMPARE(::chmod(QFile::encodeName(m_bin + "/libfixturecore.so").constData(), 0444), 0);
    const QString out = m_root + "/out";
    QVERIFY(QDir().mkpath(out));
    if (::geteuid() == 0)
        QCOMPARE(::chown(QFile::encodeName(out).constData(), 65534, 65534), 0);

    const CliRun r = deploy(out, {lib}, true);
    QVERIFY2(r.status == 0, r.err.constData());
    QCOMPARE(fileMode(out + '/' + m_name), 0555);
    QCOMPARE(fileMode(out + "/libfixtureversioned.so.1"), 0444);
    QCOMPARE(fileMode(out + "/libfixturecore.so"), 0444);
    QCOMPARE(searchPath(out + '/' + m_name), QString("RPATH $ORIGIN"));
    QCOMPARE(searchPath(out + "/libfixtureversioned.so.1"), QString("RUNPATH $ORIGIN"));
}

void TestDeployFolder::ownFolder_data()
{
    QTest::addColumn<QString>("to");
    QTest::newRow("<ExeDir>") << "<ExeDir>";
    QTest::newRow("the folder by its path") << "@/app";
}

// The executable's own folder as destination: the program there finds its
// libraries beside it, once moved away with the Qt gone, and the run says
// that it changed the program.
void TestDeployFolder::ownFolder()
{
    QFETCH(QString, to);
    const CliRun r = deploy(to.replace("@", m_root), {});
    QVERIFY2(r.status == 0, r.err.constData());
    QVERIFY2(r.out.contains("Made " + m_program.toUtf8() + " start from its own folder"),
             r.out.constData());
    QCOMPARE(searchPath(m_program), QString("RPATH $ORIGIN"));
    QCOMPARE(readAll(m_root + "/app/qt.conf"), qtConf);

    // Moved, the Qt gone: it starts by itself.
    QVERIFY(QDir().rename(m_root + "/app", m_root + "/moved"));
    QVERIFY(QDir(m_root + "/qt").removeRecursively());
    QProcess moved;
    moved.setProcessEnvironment(QProcessEnvironment());
    moved.setProcessChannelMode(QProcess::MergedChannels);
    moved.start(m_root + "/moved/" + m_name, QStringList());
    QVERIFY(moved.waitForStarted(10000));
    QByteArray said;
    while (!said.contains("ready") && moved.waitForReadyRead(20000))
        said += moved.readAll();
    moved.kill();
    moved.waitForFinished();
    QVERIFY2(said.contains("ready"), said.constData());

    // A second run finds the program ready: no change, no line.
    QVERIFY(QDir().rename(m_root + "/moved", m_root + "/app"));
    QVERIFY(place(FIXTURE_CORE_PATH, m_bin + "/libfixturecore.so"));
    QVERIFY(QDir().mkpath(m_plugins));
    const CliRun again = deploy(to, {});
    QVERIFY2(again.status == 0, again.err.constData());
    QVERIFY2(!again.out.contains("Made "), again.out.constData());
}

// The window's Copy with an empty destination field does the same.
void TestDeployFolder::ownFolderByTheWindow()
{
    MyWidget w;
    Ui::Form *ui = MyWidgetProbe::ui(w);
    ui->lineEditName->setText(m_program);
    ui->lineEditTo->clear();
    auto *bin = new MyTreeWidgetItem(ui->treeWidget);
    bin->setFlags(bin->flags() | Qt::ItemIsUserCheckable);
    bin->setText(0, "Bin");
    auto *row = new MyTreeWidgetItem;
    row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
    row->setText(0, m_bin + "/libfixturecore.so");
    bin->addChild(row);
    row->setCheckState(0, Qt::Checked);
    MyWidgetProbe::setGroupItems(w, bin, nullptr, nullptr, nullptr);
    QTest::mouseClick(ui->pushButtonCopy, Qt::LeftButton);

    const QStringList lines = messageLines(ui);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.first(), "Made " + m_program
                                + " start from its own folder: $ORIGIN first in its library search "
                                  "path, qt.conf written beside it");
    QCOMPARE(lines[1], "Module list written to " + m_root + "/app.json");
    QVERIFY2(lines.last().startsWith("Copied 1 files ") && lines.last().endsWith(" 0 failed"),
             qPrintable(lines.last()));
    QCOMPARE(searchPath(m_program), QString("RPATH $ORIGIN"));
    QCOMPARE(readAll(m_root + "/app/qt.conf"), qtConf);
    QCOMPARE(readAll(m_root + "/app/libfixturecore.so"), readAll(m_bin + "/libfixturecore.so"));
}

// Two loaded files with one soname, both deployed flat (one from the bin
// folder, one directly in the plugins folder; a library in a sub-folder of
// the bin folder keeps its place instead): the first is deployed, the second
// named in one line with the first, and the run fails.
void TestDeployFolder::twoLibrariesOneSoname()
{
    const QString first = m_bin + "/libfixtureversioned.so.1.2.3";
    const QString second = m_plugins + "/libfixtureversioned-copy.so";
    QVERIFY(place(FIXTURE_VERSIONED_PATH, first));
    QVERIFY(place(FIXTURE_VERSIONED_PATH, second));
    QVERIFY(runTool("patchelf", {"--add-needed", "libc.so.6", second})); // other bytes
    const QString out = m_root + "/out";
    const CliRun r = deploy(out, {first, second});
    QCOMPARE(r.status, 1);
    // Which one comes first is the order of the process's address map.
    const QStringList lines = r.errLines().filter("Not copied: ");
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(first) && lines.first().contains(second),
             qPrintable(lines.first()));
    const QString kept = lines.first().contains("Not copied: " + second) ? first : second;
    QCOMPARE(readAll(out + "/libfixtureversioned.so.1"), readAll(kept));
    QVERIFY2(r.out.contains(" 1 failed"), r.out.constData());
}

// A soname is bytes to the loader: the copy goes by exactly those bytes.
void TestDeployFolder::sonameThatIsNoUtf8()
{
    const QString lib = m_bin + "/liblatin.so";
    QVERIFY(place(FIXTURE_VERSIONED_PATH, lib));
    QVERIFY(runTool("sh", {"-c", "patchelf --set-soname \"$(printf 'libfixture\\351.so.1')\" \"$0\"",
                       lib}));
    QCOMPARE(elfSonameBytes(lib), QByteArray("libfixture\xe9.so.1"));
    const QString out = m_root + "/out";
    const CliRun r = deploy(out, {lib});
    QVERIFY2(r.status == 0, r.err.constData());
    const QByteArray name = QFile::encodeName(out) + "/libfixture\xe9.so.1";
    QVERIFY2(rawNames(out).contains(QByteArray("libfixture\xe9.so.1")),
             rawNames(out).join(' ').toHex().constData());
    ::unlink(name.constData()); // a name Qt's own clean-up cannot spell
}

QTEST_MAIN(TestDeployFolder)
#include "test_deploy_folder.moc"
