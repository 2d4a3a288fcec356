// Copy on Linux: libraries written under their sonames, never over a file
// that is there, and the fix-ups of the files a copy wrote (run-paths into
// the folder, qt.conf), with patchelf missing or failing.

#include "deploy.h"
#include "deploybatch.h"
#include "deployedfiles.h"
#include "probe.h"
#include "treesnapshot.h"

#include <QtTest>

namespace {

bool place(const QString &from, const QString &to)
{
    QDir().mkpath(QFileInfo(to).path());
    return QFile::copy(from, to)
           && QFile::setPermissions(to, QFile::permissions(from) | QFile::WriteOwner);
}

bool patchelf(const QStringList &arguments)
{
    return runTool("patchelf", arguments);
}

bool setRunPath(const QString &file, const QString &path)
{
    return patchelf({"--set-rpath", path, file});
}

// A library of its own name: its soname made its file name.
bool placeNamed(const QString &from, const QString &to)
{
    return place(from, to) && patchelf({"--set-soname", QFileInfo(to).fileName(), to});
}

// A deployment of the modules (each with its plugins folder, or none) into
// root, with the executable when one is given (then "runner" and qt.conf
// join the modules; a module without a search path of its own is left as
// copied). The failure lines; added receives what the batch said for each
// module.
QStringList deployModules(const QString &root, const QList<QPair<QString, QString>> &modules,
                          QList<DeployBatch::Added> *added = nullptr,
                          const QString &executable = QString())
{
    DeployBatch batch(root, executable.isEmpty() ? QString("/nonexistent/none") : executable);
    if (!executable.isEmpty() && batch.addExecutable() != DeployBatch::Added::Staged)
        return {"<executable not staged>"};
    for (const auto &m : modules) {
        const DeployBatch::Added a = batch.addModule(m.first, m.second);
        if (added)
            *added << a;
    }
    batch.finish();
    return batch.failures();
}

// PATH for the duration of a scope.
struct PathScope
{
    explicit PathScope(const QString &path) : saved(qgetenv("PATH")) { qputenv("PATH", path.toUtf8()); }
    ~PathScope() { qputenv("PATH", saved); }
    QByteArray saved;
};

} // namespace

class TestFixUpLinux : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup() { QDir::setCurrent(QDir::tempPath()); }
    void sonameNaming_data();
    void sonameNaming();
    void neverOverwritesTheSoname();
    void failureLineOfCopy();
    void failureLineOfUnreadableBytes();
    void fixUps_data();
    void fixUps();
    void qtConfThere_data();
    void qtConfThere();
    void patchelfMissing();
    void patchelfFails();
    void sharedTail_data();
    void sharedTail();
    void ownFolderLink_data();
    void ownFolderLink();
};

void TestFixUpLinux::initTestCase()
{
    QVERIFY2(!QStandardPaths::findExecutable("patchelf").isEmpty(), "patchelf is not installed");
}

void TestFixUpLinux::sonameNaming_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("plugins"); // "<src>" is the source folder
    QTest::addColumn<QString>("target");  // relative to the root

    QTest::newRow("full version") << "lib/libfixtureversioned.so.1.2.3" << "" << "libfixtureversioned.so.1";
    QTest::newRow("soname is the file name") << "lib/libfixturecore.so" << "" << "libfixturecore.so";
    QTest::newRow("soname unlike the file name") << "lib/libvendor.so" << "" << "libGLX_fixture.so.0";
    QTest::newRow("plugin with a soname") << "plugins/kind/libfixtureversioned.so.1.2.3" << "<src>/plugins" << "kind/libfixtureversioned.so.1";
    QTest::newRow("no ELF file") << "lib/libtext.so.1.2" << "" << "libtext.so.1.2";
    QTest::newRow("executable") << "bin/fixture_target" << "" << "fixture_target";
    QTest::newRow("soname with a folder") << "lib/libbad.so" << "" << "libbad.so";
}

void TestFixUpLinux::sonameNaming()
{
    QFETCH(QString, source);
    QFETCH(QString, plugins);
    QFETCH(QString, target);

    QTemporaryDir tmp;
    const QString src = tmp.filePath("src");
    QVERIFY(place(FIXTURE_VERSIONED_PATH, src + "/lib/libfixtureversioned.so.1.2.3"));
    QVERIFY(place(FIXTURE_VERSIONED_PATH, src + "/plugins/kind/libfixtureversioned.so.1.2.3"));
    QVERIFY(place(FIXTURE_CORE_PATH, src + "/lib/libfixturecore.so"));
    QVERIFY(place(FIXTURE_GLVENDOR_PATH, src + "/lib/libvendor.so"));
    QVERIFY(place(FIXTURE_BADSONAME_PATH, src + "/lib/libbad.so"));
    QVERIFY(place(FIXTURE_TARGET_PATH, src + "/bin/fixture_target"));
    QFile text(src + "/lib/libtext.so.1.2");
    QVERIFY(text.open(QIODevice::WriteOnly) && text.write("not an ELF file") > 0);
    text.close();
    const auto sourcesBefore = snapshot(src);

    const QString root = tmp.filePath("out");
    QVERIFY(QDir().mkpath(root));
    QVERIFY(place(FIXTURE_OWNUSER_SHORT_PATH, tmp.filePath("app/runner")));
    QList<DeployBatch::Added> added;
    QCOMPARE(deployModules(root, {{src + '/' + source, plugins.replace("<src>", src)}}, &added,
                           tmp.filePath("app/runner")),
             QStringList());
    QCOMPARE(added, QList<DeployBatch::Added>{DeployBatch::Added::Staged});

    // One regular file, no link, the source's bytes (a search path of the
    // build set to the folder's, in place).
    auto expected = QMap<QString, QByteArray>{{target, readAll(src + '/' + source)}};
    if (target.contains('/'))
        expected.insert(QFileInfo(target).path(), "<dir>");
    const QString before = searchPath(src + '/' + source);
    if (before.startsWith("RUNPATH /")) {
        QCOMPARE(searchPath(root + '/' + target), QString("RUNPATH $ORIGIN"));
        QCOMPARE(QFileInfo(root + '/' + target).size(), QFileInfo(src + '/' + source).size());
        expected.insert(target, readAll(root + '/' + target));
    }
    auto written = snapshot(root);
    QVERIFY(written.remove("runner") && written.remove("qt.conf"));
    QCOMPARE(written, expected);
    QCOMPARE(snapshot(src), sourcesBefore);
    QCOMPARE(snapshot(tmp.path()).keys().filter("escaped"), QStringList());
}

// Never overwrite applies to the soname: a file there under that name stays,
// one under the real name does not stand in the way.
void TestFixUpLinux::neverOverwritesTheSoname()
{
    QTemporaryDir tmp;
    const QString source = tmp.filePath("src/libfixtureversioned.so.1.2.3");
    QVERIFY(place(FIXTURE_VERSIONED_PATH, source));
    const QString root = tmp.filePath("out");
    QVERIFY(QDir().mkpath(root));

    QFile old(root + "/libfixtureversioned.so.1");
    QVERIFY(old.open(QIODevice::WriteOnly) && old.write("an older one") > 0);
    old.close();
    QList<DeployBatch::Added> added;
    QCOMPARE(deployModules(root, {{source, QString()}}, &added), QStringList());
    QCOMPARE(added, QList<DeployBatch::Added>{DeployBatch::Added::AlreadyThere});
    QCOMPARE(readAll(root + "/libfixtureversioned.so.1"), QByteArray("an older one"));
    QCOMPARE(QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"libfixtureversioned.so.1"});

    // A link under the soname is not written through either.
    const QString other = tmp.filePath("out2");
    QVERIFY(QDir().mkpath(other));
    QVERIFY(QFile::link(tmp.filePath("victim"), other + "/libfixtureversioned.so.1"));
    added.clear();
    QCOMPARE(deployModules(other, {{source, QString()}}, &added), QStringList());
    QCOMPARE(added, QList<DeployBatch::Added>{DeployBatch::Added::AlreadyThere});
    QVERIFY(!QFileInfo::exists(tmp.filePath("victim")));

    // The real name in the folder: the soname is still free.
    const QString third = tmp.filePath("out3");
    QVERIFY(QDir().mkpath(third));
    QVERIFY(QFile::copy(source, third + "/libfixtureversioned.so.1.2.3"));
    added.clear();
    QVERIFY(place(FIXTURE_OWNUSER_SHORT_PATH, tmp.filePath("app/runner")));
    QCOMPARE(deployModules(third, {{source, QString()}}, &added, tmp.filePath("app/runner")),
             QStringList());
    QCOMPARE(added, QList<DeployBatch::Added>{DeployBatch::Added::Staged});
    QCOMPARE(readAll(third + "/libfixtureversioned.so.1"), readAll(source));
}

// Through the Copy button: the line names the module and the root, and the
// file under the soname stays as it was.
void TestFixUpLinux::failureLineOfCopy()
{
    QTemporaryDir tmp;
    QVERIFY(QDir::setCurrent(tmp.path()));
    const QString source = tmp.filePath("qt/lib/libfixtureversioned.so.1.2.3");
    QVERIFY(place(FIXTURE_VERSIONED_PATH, source));
    QVERIFY(place(FIXTURE_CORE_PATH, tmp.filePath("qt/lib/libfixturecore.so")));
    const QString root = tmp.filePath("out");
    QVERIFY(QDir().mkpath(root));
    QFile old(root + "/libfixtureversioned.so.1");
    QVERIFY(old.open(QIODevice::WriteOnly) && old.write("an older one") > 0);
    old.close();

    MyWidget w;
    Ui::Form *ui = MyWidgetProbe::ui(w);
    ui->lineEditName->setText(tmp.filePath("out/none")); // the executable is not copied
    ui->lineEditTo->setText(root);
    auto *bin = new MyTreeWidgetItem(ui->treeWidget);
    bin->setFlags(bin->flags() | Qt::ItemIsUserCheckable);
    bin->setText(0, "Bin");
    for (const QString &module : {source, tmp.filePath("qt/lib/libfixturecore.so")}) {
        auto *row = new MyTreeWidgetItem;
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
        row->setText(0, module);
        bin->addChild(row);
        row->setCheckState(0, Qt::Checked);
    }
    MyWidgetProbe::setGroupItems(w, bin, nullptr, nullptr, nullptr);
    QTest::mouseClick(ui->pushButtonCopy, Qt::LeftButton);

    QCOMPARE(ui->listWidget->count(), 4);
    QCOMPARE(ui->listWidget->item(0)->text(), "Can not copy file: " + source + " to " + root);
    QVERIFY(ui->listWidget->item(1)->text().startsWith("Module list written to "));
    QCOMPARE(ui->listWidget->item(2)->text(),
             "Not overwritten: 1 files in " + root + " differ from their sources");
    QVERIFY(ui->listWidget->item(3)->text().endsWith(": 0 already there, 1 failed"));
    QCOMPARE(readAll(root + "/libfixtureversioned.so.1"), QByteArray("an older one"));
    // The library this press wrote carries its run-path; no qt.conf without
    // a copied executable.
    QCOMPARE(searchPath(root + "/libfixturecore.so"), QString("RUNPATH $ORIGIN"));
    QVERIFY(!QFileInfo::exists(root + "/qt.conf"));
}

// A source that opens but whose bytes can not be read (this test's own
// memory as the kernel shows it: a read at its start fails) fails as a copy
// does, whenever its bytes are copied: one line, counted once, nothing
// under its name or a temporary name, the other files placed and fixed up.
void TestFixUpLinux::failureLineOfUnreadableBytes()
{
    QTemporaryDir tmp;
    QVERIFY(QDir::setCurrent(tmp.path()));
    const QString good = tmp.filePath("qt/lib/libfixturecore.so");
    QVERIFY(place(FIXTURE_CORE_PATH, good));
    const QString unreadable = QStringLiteral("/proc/self/mem");
    const QString root = tmp.filePath("out");

    MyWidget w;
    Ui::Form *ui = MyWidgetProbe::ui(w);
    ui->lineEditName->setText(tmp.filePath("out/none")); // the executable is not copied
    ui->lineEditTo->setText(root);
    auto *bin = new MyTreeWidgetItem(ui->treeWidget);
    bin->setFlags(bin->flags() | Qt::ItemIsUserCheckable);
    bin->setText(0, "Bin");
    for (const QString &module : {unreadable, good}) {
        auto *row = new MyTreeWidgetItem;
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
        row->setText(0, module);
        bin->addChild(row);
        row->setCheckState(0, Qt::Checked);
    }
    MyWidgetProbe::setGroupItems(w, bin, nullptr, nullptr, nullptr);
    QTest::mouseClick(ui->pushButtonCopy, Qt::LeftButton);

    QStringList lines;
    for (int i = 0; i < ui->listWidget->count(); ++i)
        lines << ui->listWidget->item(i)->text();
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(0), "Can not copy file: " + unreadable + " to " + root);
    QVERIFY(lines.at(1).startsWith("Module list written to "));
    QVERIFY2(lines.at(2).startsWith("Copied 1 files (")
                 && lines.at(2).endsWith(": 0 already there, 1 failed"),
             qPrintable(lines.at(2)));
    QCOMPARE(QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"libfixturecore.so"});
    QCOMPARE(searchPath(root + "/libfixturecore.so"), QString("RUNPATH $ORIGIN"));
}

void TestFixUpLinux::fixUps_data()
{
    QTest::addColumn<bool>("executableCopied");
    QTest::newRow("executable copied") << true;
    QTest::newRow("executable there before") << false;
}

// The files the copy wrote get run-paths into the folder; files that were
// there before, the sources and an executable not copied stay as they are.
void TestFixUpLinux::fixUps()
{
    QFETCH(bool, executableCopied);

    QTemporaryDir tmp;
    const QString src = tmp.filePath("src");
    QVERIFY(place(FIXTURE_TARGET_PATH, src + "/app/fixed-tool")); // carries a RUNPATH of the build
    // The library the executable needs, by its soname, without a run-path.
    QVERIFY(place(FIXTURE_CORE_PATH, src + "/lib/libplain.so"));
    QVERIFY(placeNamed(FIXTURE_CORE_PATH, src + "/lib/libforeign.so")); // a run-path elsewhere
    QVERIFY(setRunPath(src + "/lib/libforeign.so", "/opt/Qt/5.15.2/gcc_64/lib"));
    QVERIFY(placeNamed(FIXTURE_CORE_PATH, src + "/lib/libready.so"));   // already right
    QVERIFY(setRunPath(src + "/lib/libready.so", "$ORIGIN"));
    QVERIFY(placeNamed(FIXTURE_PLUGIN_PATH, src + "/plugins/platforms/libqfix.so"));
    QVERIFY(setRunPath(src + "/plugins/platforms/libqfix.so", "$ORIGIN/../../lib"));
    QVERIFY(placeNamed(FIXTURE_PLUGIN_PATH, src + "/plugins/deep/er/libqdeep.so"));
    QVERIFY(setRunPath(src + "/plugins/deep/er/libqdeep.so", "/somewhere"));
    QVERIFY(placeNamed(FIXTURE_PLUGIN_PATH, src + "/plugins/bare/libqbare.so")); // no run-path
    QFile text(src + "/lib/notes.so");
    QVERIFY(text.open(QIODevice::WriteOnly) && text.write("no ELF") > 0);
    text.close();
    const auto sourcesBefore = snapshot(src);

    const QString root = tmp.filePath("out");
    // There before: a library of another run and, in the second case, the
    // executable itself.
    QVERIFY(place(src + "/lib/libforeign.so", root + "/libolder.so"));
    if (!executableCopied)
        QVERIFY(place(src + "/app/fixed-tool", root + "/fixed-tool"));
    const auto before = snapshot(root);

    DeployBatch batch(root, src + "/app/fixed-tool");
    QCOMPARE(batch.addExecutable(), executableCopied ? DeployBatch::Added::Staged
                                                     : DeployBatch::Added::AlreadyThere);
    for (const QString lib : {"libplain.so", "libforeign.so", "libready.so", "notes.so"})
        QCOMPARE(batch.addModule(src + "/lib/" + lib, QString()), DeployBatch::Added::Staged);
    for (const QString plugin : {"platforms/libqfix.so", "deep/er/libqdeep.so", "bare/libqbare.so"})
        QCOMPARE(batch.addModule(src + "/plugins/" + plugin, src + "/plugins"),
                 DeployBatch::Added::Staged);
    batch.finish();
    QCOMPARE(batch.failures(), QStringList());
    QCOMPARE(batch.executableCopied(), executableCopied);

    QCOMPARE(searchPath(root + "/libforeign.so"), QString("RUNPATH $ORIGIN"));
    QCOMPARE(searchPath(root + "/libready.so"), QString("RUNPATH $ORIGIN"));
    QCOMPARE(readAll(root + "/libready.so"), readAll(src + "/lib/libready.so")); // not rewritten
    QCOMPARE(searchPath(root + "/platforms/libqfix.so"), QString("RUNPATH $ORIGIN/.."));
    QCOMPARE(searchPath(root + "/deep/er/libqdeep.so"), QString("RUNPATH $ORIGIN/../.."));
    // Long enough search paths are rewritten in place, the file's size kept;
    // a short one makes patchelf rewrite the file.
    QCOMPARE(QFileInfo(root + "/libforeign.so").size(), QFileInfo(src + "/lib/libforeign.so").size());
    QCOMPARE(QFileInfo(root + "/platforms/libqfix.so").size(),
             QFileInfo(src + "/plugins/platforms/libqfix.so").size());
    QCOMPARE(readAll(root + "/notes.so"), QByteArray("no ELF"));
    if (executableCopied) {
        // The executable's own search path, which the loader also uses for
        // every object without one: those stay as copied.
        QCOMPARE(searchPath(root + "/fixed-tool"), QString("RPATH $ORIGIN"));
        QCOMPARE(readAll(root + "/libfixturecore.so"), readAll(src + "/lib/libplain.so"));
        QCOMPARE(readAll(root + "/bare/libqbare.so"), readAll(src + "/plugins/bare/libqbare.so"));
        QCOMPARE(readAll(root + "/qt.conf"), qtConf);
    } else {
        QCOMPARE(readAll(root + "/fixed-tool"), before.value("fixed-tool"));
        QCOMPARE(searchPath(root + "/libfixturecore.so"), QString("RUNPATH $ORIGIN"));
        QCOMPARE(searchPath(root + "/bare/libqbare.so"), QString("RUNPATH $ORIGIN/.."));
        QVERIFY(!QFileInfo::exists(root + "/qt.conf"));
    }
    QCOMPARE(readAll(root + "/libolder.so"), before.value("libolder.so"));
    QCOMPARE(snapshot(src), sourcesBefore);

    // The copy still starts and finds its library in the folder.
    if (executableCopied) {
        QProcess tool;
        QProcessEnvironment env;
        tool.setProcessEnvironment(env); // no LD_LIBRARY_PATH
        tool.start(root + "/fixed-tool", QStringList());
        QVERIFY(tool.waitForReadyRead(10000));
        QCOMPARE(tool.readLine().trimmed(), QByteArray("ready"));
        QFile maps(QString("/proc/%1/maps").arg(tool.processId()));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        QVERIFY(mapped.contains(QFile::encodeName(QFileInfo(root).canonicalFilePath()
                                                  + "/libfixturecore.so")));
        tool.kill();
        tool.waitForFinished();
    }
}

void TestFixUpLinux::qtConfThere_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("a file") << "file";
    QTest::newRow("a link to nowhere") << "dangling";
    QTest::newRow("a folder") << "folder";
}

// A qt.conf in the folder, whatever it is, stays as it is.
void TestFixUpLinux::qtConfThere()
{
    QFETCH(QString, what);
    QTemporaryDir tmp;
    const QString root = tmp.filePath("out");
    QVERIFY(QDir().mkpath(root));
    QVERIFY(place(FIXTURE_TARGET_PATH, tmp.filePath("src/fixed-tool")));
    if (what == "file") {
        QFile f(root + "/qt.conf");
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("[Paths]\nPrefix = /mine\n") > 0);
    } else if (what == "dangling") {
        QVERIFY(QFile::link(tmp.filePath("victim"), root + "/qt.conf"));
    } else {
        QVERIFY(QDir().mkpath(root + "/qt.conf"));
    }
    const auto before = snapshot(tmp.path());
    DeployBatch batch(root, tmp.filePath("src/fixed-tool"));
    QCOMPARE(batch.addExecutable(), DeployBatch::Added::Staged);
    batch.finish();
    QCOMPARE(batch.failures(), QStringList());
    QVERIFY(batch.executableCopied());
    auto after = snapshot(tmp.path());
    after.remove("out/fixed-tool");
    QCOMPARE(after, before);
}

// Without patchelf: everything copied, qt.conf written, one line.
void TestFixUpLinux::patchelfMissing()
{
    QTemporaryDir tmp;
    const QString src = tmp.filePath("src");
    QVERIFY(place(FIXTURE_TARGET_PATH, src + "/fixed-tool"));
    QVERIFY(placeNamed(FIXTURE_PLUGIN_PATH, src + "/plugins/platforms/libqfix.so"));
    QVERIFY(setRunPath(src + "/plugins/platforms/libqfix.so", "$ORIGIN/../../lib"));
    QVERIFY(placeNamed(FIXTURE_CORE_PATH, src + "/libshort.so"));
    QVERIFY(setRunPath(src + "/libshort.so", "/x")); // too short to rewrite in place
    const QString root = tmp.filePath("out");
    QVERIFY(QDir().mkpath(root));

    QDir().mkpath(tmp.filePath("emptybin"));
    PathScope path(tmp.filePath("emptybin"));
    DeployBatch batch(root, src + "/fixed-tool");
    QCOMPARE(batch.addExecutable(), DeployBatch::Added::Staged);
    QCOMPARE(batch.addModule(src + "/plugins/platforms/libqfix.so", src + "/plugins"),
             DeployBatch::Added::Staged);
    QCOMPARE(batch.addModule(src + "/libshort.so", QString()), DeployBatch::Added::Staged);
    batch.finish();

    const QStringList lines = batch.failures();
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains("LD_LIBRARY_PATH") && lines.first().contains(root),
             qPrintable(lines.first()));
    QCOMPARE(readAll(root + "/libshort.so"), readAll(src + "/libshort.so"));
    QCOMPARE(readAll(root + "/qt.conf"), qtConf);
    // A search path rewritten in place needs no tool: the executable's
    // (its build folder) and the plugin's.
    QCOMPARE(searchPath(root + "/fixed-tool"), QString("RPATH $ORIGIN"));
    QCOMPARE(QFileInfo(root + "/fixed-tool").size(), QFileInfo(src + "/fixed-tool").size());
    QCOMPARE(searchPath(root + "/platforms/libqfix.so"), QString("RUNPATH $ORIGIN/.."));
    QCOMPARE(QFileInfo(root + "/platforms/libqfix.so").size(),
             QFileInfo(src + "/plugins/platforms/libqfix.so").size());
}

// patchelf refusing one file: one line naming it, the others fixed.
void TestFixUpLinux::patchelfFails()
{
    QTemporaryDir tmp;
    const QString real = QStandardPaths::findExecutable("patchelf");
    QVERIFY(QDir().mkpath(tmp.filePath("bin")));
    QFile fake(tmp.filePath("bin/patchelf"));
    QVERIFY(fake.open(QIODevice::WriteOnly));
    // It refuses the file named librefused.so inside (its soname), wherever
    // that file lies.
    fake.write("#!/bin/sh\nfor a; do case \"$a\" in /*) if grep -q librefused \"$a\"; then exit 1; fi;; "
               "esac; done\nexec '" + real.toUtf8() + "' \"$@\"\n");
    fake.close();
    QVERIFY(fake.setPermissions(fake.permissions() | QFile::ExeOwner));

    const QString root = tmp.filePath("out");
    QVERIFY(QDir().mkpath(root));
    QList<QPair<QString, QString>> modules;
    for (const QString name : {"liba.so", "librefused.so", "libc2.so"}) {
        QVERIFY(placeNamed(FIXTURE_CORE_PATH, tmp.filePath("src/") + name));
        QVERIFY(setRunPath(tmp.filePath("src/") + name, "/x")); // too short to rewrite in place
        modules.append({tmp.filePath("src/") + name, QString()});
    }
    PathScope path(tmp.filePath("bin") + ':' + qEnvironmentVariable("PATH"));
    QCOMPARE(deployModules(root, modules),
             QStringList{"Can not set the library search path of " + root + "/librefused.so"});
    QCOMPARE(searchPath(root + "/liba.so"), QString("RUNPATH $ORIGIN"));
    QCOMPARE(searchPath(root + "/libc2.so"), QString("RUNPATH $ORIGIN"));
    // The file whose fix-up failed is not there, so a later run copies it again.
    QVERIFY(!QFileInfo::exists(root + "/librefused.so"));
    QCOMPARE(QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{"liba.so", "libc2.so"}));
}

void TestFixUpLinux::sharedTail_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("run-path longer than $ORIGIN") << FIXTURE_OWNUSER_LONG_PATH;
    QTest::newRow("run-path shorter than $ORIGIN") << FIXTURE_OWNUSER_SHORT_PATH;
}

// The linker stores the name of the symbol "own" as the tail of the
// run-path ".../own": a new run-path must leave its bytes alone, or the
// deployed program asks for a symbol of another name.
void TestFixUpLinux::sharedTail()
{
    QFETCH(QString, program);

    // The fixture is what it should be: "own" has no text of its own.
    QProcess readelf;
    readelf.start("readelf", {"-W", "-d", "-p", ".dynstr", "--dyn-syms", program});
    QVERIFY(readelf.waitForFinished(30000));
    const QString dump = QString::fromUtf8(readelf.readAllStandardOutput());
    QVERIFY2(QRegularExpression(R"(\(RUNPATH\)\s+Library runpath: \[\S*/own\])").match(dump).hasMatch(),
             qPrintable(dump));
    QVERIFY2(QRegularExpression(R"(UND own\s*$)", QRegularExpression::MultilineOption)
                 .match(dump).hasMatch(), qPrintable(dump));
    QVERIFY2(!QRegularExpression(R"(\]\s+own\s*$)", QRegularExpression::MultilineOption)
                  .match(dump).hasMatch(), qPrintable(dump));

    QTemporaryDir tmp;
    const QString src = tmp.filePath("src");
    QVERIFY(place(program, src + "/app"));
    QVERIFY(place(FIXTURE_OWN_PATH, src + "/lib/libown.so.1"));
    const QString root = tmp.filePath("out");
    QVERIFY(QDir().mkpath(root));
    DeployBatch batch(root, src + "/app");
    QCOMPARE(batch.addExecutable(), DeployBatch::Added::Staged);
    QCOMPARE(batch.addModule(src + "/lib/libown.so.1", QString()), DeployBatch::Added::Staged);
    batch.finish();
    QCOMPARE(batch.failures(), QStringList());
    QCOMPARE(searchPath(root + "/app"), QString("RPATH $ORIGIN"));

    QProcess app;
    app.setProcessEnvironment(QProcessEnvironment()); // no LD_LIBRARY_PATH
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(root + "/app", QStringList());
    QVERIFY(app.waitForFinished(30000));
    QCOMPARE(QString::fromUtf8(app.readAll()).trimmed(), QString("own 42"));
    QCOMPARE(app.exitCode(), 0);
}

void TestFixUpLinux::ownFolderLink_data()
{
    QTest::addColumn<QString>("named"); // where the link points, relative to the folder
    QTest::newRow("to a file in the folder") << "real-tool";
    QTest::newRow("to a file elsewhere") << "../elsewhere/real-tool";
}

// The destination is the executable's own folder and the executable a
// link: the link stays; the file it names is changed only in that folder.
void TestFixUpLinux::ownFolderLink()
{
    QFETCH(QString, named);

    QTemporaryDir tmp;
    const QString folder = tmp.filePath("app");
    const QString real = QDir::cleanPath(folder + '/' + named);
    QVERIFY(place(FIXTURE_TARGET_PATH, real));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::link(named, folder + "/tool"));
    const QByteArray before = readAll(real);

    DeployBatch batch(folder, folder + "/tool");
    QVERIFY(batch.isOwnFolder());
    batch.finish();

    QCOMPARE(batch.failures(), QStringList());
    QCOMPARE(QFile::symLinkTarget(folder + "/tool"), real);
    if (named.startsWith("..")) {
        QCOMPARE(readAll(real), before);
        QCOMPARE(batch.notes(), QStringList{"Not changed: " + folder + "/tool is a link to " + real
                                           + ", outside its folder"});
        QVERIFY(!QFileInfo::exists(folder + "/qt.conf"));
    } else {
        QCOMPARE(searchPath(real), QString("RPATH $ORIGIN:" + QFileInfo(FIXTURE_CORE_PATH).absolutePath()));
        QCOMPARE(batch.notes().size(), 1);
        QVERIFY2(batch.notes().first().startsWith("Made " + real + " start from its own folder"),
                 qPrintable(batch.notes().first()));
        QCOMPARE(readAll(folder + "/qt.conf"), qtConf);
    }
    const QStringList expected =
        named.startsWith("..") ? QStringList{"tool"} : QStringList{"qt.conf", "real-tool", "tool"};
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), expected);
}

QTEST_MAIN(TestFixUpLinux)
#include "test_fixup_linux.moc"
