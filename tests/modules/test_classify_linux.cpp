// The Linux groups: fields through links, nested folders, the base system by
// file name and by soname, and the default choice; and the ELF reader that
// gives the sonames.

#include "classification.h"
#include "qtfolders.h"
#include "elfdynamic.h"

#include <QtTest>

#include <random>

namespace {

// Serves two ends: the prefix of rows that place a module in the system, and the system library
// folder that groups() hands to classifyModule. Most of the files named under it need not exist,
// as those rows depend on the path alone.
const QString sysLib = QStringLiteral("/usr/lib/x86_64-linux-gnu");

// QFile::copy neither makes missing folders nor overwrites, so the parent is made first and a
// second copy to the same place returns false. A failed mkpath shows up as a failed copy.
bool place(const QString &from, const QString &to)
{
    QDir().mkpath(QFileInfo(to).path());
    return QFile::copy(from, to);
}

// Leaves an empty file, cutting one that is already there. With no ELF header inside, such a file
// has no soname, so rows that use it are decided by path and file name.
bool touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly);
}

} // namespace

// Qt Test calls initTestCase before the other slots, wherever it is declared, and each "_data"
// slot before the test of the same name. The data slots rely on that order: they build their paths
// from t and expect the folders, links and copied libraries to exist already.
class TestClassifyLinux : public QObject
{
    Q_OBJECT
private slots:
    void newestGlibc_data();
    void newestGlibc();
    void initTestCase();
    void groups_data();
    void groups();
    void sonames_data();
    void sonames();
    void damagedElfIsRefused();

private:
    // Lives as long as the test object and removes the whole tree when that is destroyed.
    QTemporaryDir tmp;
    QString t; // the test folder, links resolved
};

// A QVERIFY that fails here returns at once, and Qt Test then runs none of the tests, so no row
// ever sees a half-built tree.
void TestClassifyLinux::initTestCase()
{
    QVERIFY(tmp.isValid());
    // The temporary folder may itself be reached through a link. Resolved once here, a path below
    // t goes through a link only where a row asks for it, by "/Qt" or "/distlink".
    t = QDir(tmp.path()).canonicalPath();
    // An installer-like Qt reached through a link, as /opt/Qt often is.
    const QString qt = t + "/real/Qt/5.15.2/gcc_64";
    QVERIFY(touch(qt + "/lib/libQt5Core.so.5.15.2"));
    QVERIFY(touch(qt + "/plugins/platforms/libqxcb.so"));
    // The target comes first, the link second: t/Qt/5.15.2/gcc_64 and t/real/Qt/5.15.2/gcc_64 are
    // now one folder under two names.
    QVERIFY(QFile::link(t + "/real/Qt", t + "/Qt"));
    // A distribution-like layout: plugins inside the library folder.
    QVERIFY(touch(t + "/dist/lib/libQt5Gui.so.5.15.8"));
    QVERIFY(touch(t + "/dist/lib/qt5/plugins/platforms/libqxcb.so"));
    QVERIFY(QFile::link(t + "/dist", t + "/distlink"));
    // QML modules beside the plugins, in both layouts and in Qt 6's.
    QVERIFY(touch(qt + "/qml/QtQuick.2/libqtquick2plugin.so"));
    QVERIFY(touch(t + "/dist/lib/qt5/qml/QtQuick/Controls.2/libqtquickcontrols2plugin.so"));
    QVERIFY(touch(t + "/dist/lib/qt6/qml/QtQuick/libqtquick2plugin.so"));
    // Base-system libraries known only by their soname.
    QVERIFY(place(FIXTURE_GLVENDOR_PATH, t + "/dist/lib/libvendorgl.so"));
    // The name "libfonts.so.1" says nothing of the base system and the file lies in Qt's own
    // library folder, so only its soname can make it System.
    QVERIFY(place(FIXTURE_FONTCONFIG_PATH, t + "/real/Qt/5.15.2/gcc_64/lib/libfonts.so.1"));
}

// Each row gives a module path, the two folder fields as a user would type them, and the answers
// expected. The group depends on path and fields together, the default check on the path alone:
// "libstdc++ beside Qt" is in Bin and still checked.
void TestClassifyLinux::groups_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("bin");
    QTest::addColumn<QString>("plugins");
    // Held as an int; groups() casts the result of classifyModule the same way before comparing.
    QTest::addColumn<int>("group");
    QTest::addColumn<bool>("checked"); // checked by default outside Bin and Plugins

    const QString qtReal = t + "/real/Qt/5.15.2/gcc_64";
    const QString qtLink = t + "/Qt/5.15.2/gcc_64";
    const QString core = qtReal + "/lib/libQt5Core.so.5.15.2";
    const QString xcb = qtReal + "/plugins/platforms/libqxcb.so";

    // Fields through links: the kernel names the resolved path.
    QTest::newRow("bin through a link") << core << qtLink + "/lib" << qtLink + "/plugins" << int(Bin) << false;
    QTest::newRow("plugins through a link") << xcb << qtLink + "/lib" << qtLink + "/plugins" << int(Plugins) << false;
    QTest::newRow("link with trailing slash") << core << qtLink + "/lib/" << QString() << int(Bin) << false;
    QTest::newRow("fields as resolved") << xcb << qtReal + "/lib" << qtReal + "/plugins" << int(Plugins) << false;
    // The field resolves to t/real/Qt, and the module lies several levels below it, in
    // 5.15.2/gcc_64/lib: a field covers its whole subtree, not just the files directly in it.
    QTest::newRow("link to the whole installation") << core << t + "/Qt" << QString() << int(Bin) << false;
    // Added only where /lib is a link to /usr/lib. Elsewhere /lib/x86_64-linux-gnu is a different
    // folder, and Bin would be the wrong answer for a module under /usr/lib.
    if (QFileInfo("/lib").isSymLink() && QFileInfo("/lib").canonicalFilePath() == "/usr/lib")
        QTest::newRow("system folder through /lib") << sysLib + "/libQt5Core.so.5.15.8" << "/lib/x86_64-linux-gnu" << "/lib/x86_64-linux-gnu/qt5/plugins" << int(Bin) << false;
    // A missing folder has no canonical path, Qt gives an empty string for it, so the field has to
    // be matched as typed.
    QTest::newRow("folder that does not exist, as typed") << "/opt/none/lib/libQt5Core.so.5" << "/opt/none/lib" << QString() << int(Bin) << false;
    QTest::newRow("link named, module elsewhere") << "/opt/else/libQt5Core.so.5" << qtLink + "/lib" << qtLink + "/plugins" << int(Other) << false;

    // Nested folders: the deeper one wins, whichever field it is in.
    const QString dist = t + "/dist/lib";
    const QString distXcb = dist + "/qt5/plugins/platforms/libqxcb.so";
    // Both fields contain this module, dist as well as dist/qt5/plugins, and the deeper one
    // decides. Two rows below with the fields swapped expect Bin for the same file, which shows
    // that depth counts and not the kind of field.
    QTest::newRow("nested: plugin") << distXcb << dist << dist + "/qt5/plugins" << int(Plugins) << false;
    QTest::newRow("nested: library") << dist + "/libQt5Gui.so.5.15.8" << dist << dist + "/qt5/plugins" << int(Bin) << false;
    QTest::newRow("nested through links") << distXcb << t + "/distlink/lib" << t + "/distlink/lib/qt5/plugins" << int(Plugins) << false;
    QTest::newRow("nested: one field linked") << distXcb << dist << t + "/distlink/lib/qt5/plugins/" << int(Plugins) << false;
    QTest::newRow("nested the other way") << distXcb << dist + "/qt5/plugins" << dist << int(Bin) << false;
    // A tie in depth goes to Bin.
    QTest::newRow("same folder twice") << distXcb << dist << dist << int(Bin) << false;
    QTest::newRow("system folder as bin") << sysLib + "/libQt5Core.so.5.15.8" << sysLib << sysLib + "/qt5/plugins" << int(Bin) << false;
    QTest::newRow("system plugins") << sysLib + "/qt5/plugins/platforms/libqxcb.so" << sysLib << sysLib + "/qt5/plugins" << int(Plugins) << false;

    // The QML folder beside the plugins folder; nested, the deepest wins.
    const QString quick = qtReal + "/qml/QtQuick.2/libqtquick2plugin.so";
    const QString controls = dist + "/qt5/qml/QtQuick/Controls.2/libqtquickcontrols2plugin.so";
    const QString quick6 = dist + "/qt6/qml/QtQuick/libqtquick2plugin.so";
    QTest::newRow("qml: installer layout") << quick << qtReal + "/lib" << qtReal + "/plugins" << int(Qml) << false;
    QTest::newRow("qml: installer through a link") << quick << qtLink + "/lib" << qtLink + "/plugins/" << int(Qml) << false;
    QTest::newRow("qml: distribution layout") << controls << dist << dist + "/qt5/plugins" << int(Qml) << false;
    QTest::newRow("qml: distribution through a link") << controls << t + "/distlink/lib" << t + "/distlink/lib/qt5/plugins" << int(Qml) << false;
    QTest::newRow("qml: Qt 6 layout") << quick6 << dist << dist + "/qt6/plugins" << int(Qml) << false;
    // The QML folder is derived from the plugins field, here dist/qt5/qml. The module lies in
    // dist/qt6/qml, so only the bin field covers it.
    QTest::newRow("qml: another Qt's folder") << quick6 << dist << dist + "/qt5/plugins" << int(Bin) << false;
    // Bin covers the module too, but qtReal/qml is one level deeper than qtReal and wins; the next
    // row puts bin below the QML folder and turns the answer round.
    QTest::newRow("qml: under bin and QML") << quick << qtReal << qtReal + "/plugins" << int(Qml) << false;
    QTest::newRow("qml: bin deeper than QML") << quick << qtReal + "/qml/QtQuick.2" << qtReal + "/plugins" << int(Bin) << false;
    // Without a plugins field there is no QML folder to derive, which leaves bin.
    QTest::newRow("qml: no plugins field") << controls << dist << QString() << int(Bin) << false;
    QTest::newRow("qml: system folder") << sysLib + "/qt5/qml/QtQuick.2/libqtquick2plugin.so" << sysLib << sysLib + "/qt5/plugins" << int(Qml) << false;
    // "qmlextra" begins with the text "qml": a folder must match up to a slash, not as a bare
    // prefix.
    QTest::newRow("qml: beside, not inside") << qtReal + "/qmlextra/libx.so" << qtReal + "/lib" << qtReal + "/plugins" << int(Other) << false;

    // The base system, System wherever it lies and before the fields.
    const struct { const char *name; const char *file; } base[] = {
        {"libc", "libc.so.6"},
        {"loader", "ld-linux-x86-64.so.2"},
        {"libm", "libm.so.6"},
        {"nss", "libnss_files.so.2"},
        {"X11 full version", "libX11.so.6.4.0"},
        {"X11-xcb", "libX11-xcb.so.1.0.0"},
        {"xcb", "libxcb.so.1.1.0"},
        {"xcb-dri3", "libxcb-dri3.so.0.1.0"},
        {"GLX vendor", "libGLX_mesa.so.0.0.0"},
        {"EGL vendor", "libEGL_mesa.so.0"},
        {"GL dispatch", "libGLdispatch.so.0.0.0"},
        {"drm", "libdrm.so.2.4.0"},
        {"Mesa driver", "swrast_dri.so"},
        {"freetype", "libfreetype.so.6.18.3"},
        {"zlib", "libz.so.1.2.13"},
        {"usb", "libusb-1.0.so.0.3.0"},
        {"wayland", "libwayland-client.so.0.21.0"},
    };
    // Two rows for each entry. The first puts the file below the bin field and still expects
    // System, so the base-system test has to come before the fields.
    for (const auto &b : base) {
        QTest::newRow(qPrintable(QString("base: %1 in bin").arg(b.name)))
            << dist + '/' + b.file << dist << dist + "/qt5/plugins" << int(System) << false;
        QTest::newRow(qPrintable(QString("base: %1 in the system").arg(b.name)))
            << sysLib + '/' + b.file << qtLink + "/lib" << QString() << int(System) << false;
    }
    QTest::newRow("base: driver folder") << sysLib + "/dri/iris_dri.so" << sysLib << sysLib + "/qt5/plugins" << int(System) << false;
    // This needs the real library that initTestCase copied: its soname is "libGLX_fixture.so.0",
    // while by file name and folder it would be Bin.
    QTest::newRow("base by soname: GLX vendor") << dist + "/libvendorgl.so" << dist << QString() << int(System) << false;
    QTest::newRow("base by soname: fontconfig") << qtReal + "/lib/libfonts.so.1" << qtLink + "/lib" << QString() << int(System) << false;
    // Empty where the system has no such file; the row is then left out, as is its counterpart in
    // sonames_data().
    const QString libc = QFileInfo(sysLib + "/libc.so.6").canonicalFilePath();
    if (!libc.isEmpty())
        QTest::newRow("the real C library") << libc << sysLib << QString() << int(System) << false;

    // Names close to base-system names are not base system.
    QTest::newRow("not base: zstd") << dist + "/libzstd.so.1.5.4" << dist << QString() << int(Bin) << false;
    QTest::newRow("not base: GLU") << dist + "/libGLU.so.1.3.1" << dist << QString() << int(Bin) << false;
    // "libxcb.so" and "libxcb-dri3.so" are base system, this one is not, so matching the start
    // "libxcb" would be too wide.
    QTest::newRow("not base: xcb-xkb") << dist + "/libxcb-xkb.so.1.0.0" << dist << QString() << int(Bin) << false;
    QTest::newRow("not base: cairo") << dist + "/libcairo.so.2" << dist << QString() << int(Bin) << false;
    // The version has to end at a dot or at the end of the name: "libX11.so.6.4.0" passes,
    // "libc.so.6x" does not.
    QTest::newRow("not base: libc.so.6x") << dist + "/libc.so.6x" << dist << QString() << int(Bin) << false;
    // Lying in the system library folder does not by itself make a module System.
    QTest::newRow("not base: ICU, in the system") << sysLib + "/libicuuc.so.72.1" << qtLink + "/lib" << QString() << int(Other) << false;

    // The compiler runtime: the system's copies are base system, a
    // toolchain of its own is checked wherever it lies.
    QTest::newRow("libstdc++ of the system") << sysLib + "/libstdc++.so.6.0.30" << qtLink + "/lib" << QString() << int(System) << false;
    QTest::newRow("libstdc++ of the system, bin there") << sysLib + "/libstdc++.so.6.0.30" << sysLib << QString() << int(System) << false;
    QTest::newRow("libgcc_s of the system") << "/lib/x86_64-linux-gnu/libgcc_s.so.1" << QString() << QString() << int(System) << false;
    QTest::newRow("libstdc++ of a newer GCC") << "/opt/gcc-13/lib64/libstdc++.so.6.0.32" << qtLink + "/lib" << QString() << int(Other) << true;
    QTest::newRow("libgcc_s of a newer GCC") << "/usr/local/lib64/libgcc_s.so.1" << QString() << QString() << int(Other) << true;
    QTest::newRow("libstdc++ beside Qt") << qtReal + "/lib/libstdc++.so.6" << qtLink + "/lib" << QString() << int(Bin) << true;
    // The MySQL client, checked wherever it lies.
    QTest::newRow("MariaDB client") << sysLib + "/libmariadb.so.3" << qtLink + "/lib" << QString() << int(Other) << true;
    QTest::newRow("MySQL client in bin") << dist + "/libmysqlclient.so.21.2.37" << dist << QString() << int(Bin) << true;
    // Empty fields.
    QTest::newRow("empty fields") << core << QString() << QString() << int(Other) << false;
}

// Takes the fields through QtFolders::fromFields, where the typed text becomes folders, and then
// through classifyModule.
void TestClassifyLinux::groups()
{
    QFETCH(QString, path);
    QFETCH(QString, bin);
    QFETCH(QString, plugins);
    QFETCH(int, group);
    QFETCH(bool, checked);
    QCOMPARE(int(classifyModule(path, QtFolders::fromFields(bin, plugins), sysLib)), group);
    QCOMPARE(isCheckedByDefault(path), checked);
}

void TestClassifyLinux::sonames_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("elf");
    QTest::addColumn<QString>("soname");

    QTest::newRow("full version") << FIXTURE_VERSIONED_PATH << true << "libfixtureversioned.so.1";
    QTest::newRow("soname unlike the file name") << FIXTURE_GLVENDOR_PATH << true << "libGLX_fixture.so.0";
    const QString libc = QFileInfo(sysLib + "/libc.so.6").canonicalFilePath();
    if (!libc.isEmpty())
        QTest::newRow("C library") << libc << true << "libc.so.6";
    // An executable is an ELF object without a soname.
    QTest::newRow("executable") << QCoreApplication::applicationFilePath() << true << QString();
    QTest::newRow("missing file") << t + "/none.so" << false << QString();
    QTest::newRow("folder") << t << false << QString();
    // One of the empty files made by touch() in initTestCase.
    QTest::newRow("empty file") << t + "/dist/lib/libQt5Gui.so.5.15.8" << false << QString();
    QTest::newRow("text file") << QString(__FILE__) << false << QString();
}

// A file that is refused must leave the soname empty and hasSoname false. elfSoname gives an empty
// string both for a refused file and for an ELF object without a soname; only the result of
// readElfDynamic tells them apart.
void TestClassifyLinux::sonames()
{
    QFETCH(QString, path);
    QFETCH(bool, elf);
    QFETCH(QString, soname);
    ElfDynamic d;
    QCOMPARE(readElfDynamic(path, d), elf);
    QCOMPARE(d.soname, soname);
    QCOMPARE(d.hasSoname, !soname.isEmpty());
    QCOMPARE(elfSoname(path), soname);
}

// Cut or scrambled ELF files are read without reading outside them: every
// cut of a real library and many random byte changes give an answer.
void TestClassifyLinux::damagedElfIsRefused()
{
    QFile f(FIXTURE_VERSIONED_PATH);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray whole = f.readAll();
    ElfDynamic d;
    QVERIFY(parseElfDynamic(reinterpret_cast<const unsigned char *>(whole.constData()),
                            std::size_t(whole.size()), d));
    QCOMPARE(d.soname, QString("libfixtureversioned.so.1"));

    // The results are not checked, since a cut late in the file may still leave a readable table;
    // what counts is that no read leaves the buffer.
    for (int cut = 0; cut < whole.size(); cut += 7) {
        // A copy of its own, so that any read past the end is caught by the
        // sanitizers.
        std::vector<unsigned char> part(whole.begin(), whole.begin() + cut);
        parseElfDynamic(part.data(), part.size(), d);
    }
    QVERIFY(!parseElfDynamic(nullptr, 0, d));

    // The file reader (block by block) and the one in memory agree on every
    // cut, the whole file included.
    const QString cutFile = t + "/cut.so";
    // Steps of one byte up to 256, which covers each cut through the ELF header, then 353, 450 and
    // so on.
    for (int cut = 0; cut <= whole.size(); cut += cut < 256 ? 1 : 97) {
        QFile f(cutFile);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(whole.left(cut));
        // Closed by hand because f stays in scope until the end of the round: the bytes must have
        // reached the file before readElfDynamic opens it.
        f.close();
        // Fresh for each cut, so that a soname left from the round before cannot hide a
        // difference.
        ElfDynamic fromFile, fromMemory;
        const bool a = readElfDynamic(cutFile, fromFile);
        const bool b = parseElfDynamic(reinterpret_cast<const unsigned char *>(whole.constData()),
                                       std::size_t(cut), fromMemory);
        QCOMPARE(a, b);
        QCOMPARE(fromFile.soname, fromMemory.soname);
    }
    QFile::remove(cutFile);
    // One byte short of the 64-byte header of a 64-bit ELF file.
    QVERIFY(!parseElfDynamic(reinterpret_cast<const unsigned char *>(whole.constData()), 63, d));

    // A fixed seed gives the same damage on each run, so a failure can be repeated.
    std::mt19937 random(12345);
    for (int round = 0; round < 3000; ++round) {
        // Starts from the whole library again each round; damage does not pile up. One to eight
        // bytes are then overwritten.
        std::vector<unsigned char> bytes(whole.begin(), whole.end());
        const int changes = 1 + int(random() % 8);
        for (int c = 0; c < changes; ++c) {
            // Most damage goes to the headers, where the offsets are.
            const std::size_t at = random() % 2 ? random() % 128 : random() % bytes.size();
            bytes[at] = static_cast<unsigned char>(random());
        }
        parseElfDynamic(bytes.data(), bytes.size(), d);
    }
}

// Expected values are the bare number without "GLIBC_", or an empty string when no entry gives
// one.
void TestClassifyLinux::newestGlibc_data()
{
    QTest::addColumn<QList<QByteArray>>("versions");
    QTest::addColumn<QString>("newest");
    // Compared as text, "2.4" would beat "2.34"; as numbers, 34 is above 17, 4 and 2.
    QTest::newRow("by number, not by text")
        << QList<QByteArray>{"GLIBC_2.2.5", "GLIBC_2.34", "GLIBC_2.4", "GLIBC_2.17"} << "2.34";
    // A version without a third part ranks below those with one: 2.3, then 2.3.2, then 2.3.4.
    QTest::newRow("a third part")
        << QList<QByteArray>{"GLIBC_2.3", "GLIBC_2.3.4", "GLIBC_2.3.2"} << "2.3.4";
    // "GLIBCXX_3.4.30" shares its first letters with "GLIBC_" and has the higher number, so a
    // loose prefix match would answer 3.4.30 in place of 2.14.
    QTest::newRow("other libraries' versions")
        << QList<QByteArray>{"GLIBCXX_3.4.30", "CXXABI_1.3", "GCC_3.0", "GLIBC_2.14",
                             "Qt_5.15", "Qt_5"}
        << "2.14";
    // Each of these is dropped whole: "GLIBC_2.x" does not count as 2, and a part as large as
    // 99999999 is refused too.
    QTest::newRow("no numbers")
        << QList<QByteArray>{"GLIBC_PRIVATE", "GLIBC_ABI_DT_RELR", "GLIBC_", "GLIBC_2..3",
                             "GLIBC_2.x", "GLIBC_99999999.1"}
        << "";
    QTest::newRow("none") << QList<QByteArray>{} << "";
}

void TestClassifyLinux::newestGlibc()
{
    QFETCH(QList<QByteArray>, versions);
    QFETCH(QString, newest);
    QCOMPARE(newestGlibcVersion(versions), newest);
}

// Makes a QCoreApplication and needs no display; sonames_data() relies on it for
// applicationFilePath().
QTEST_GUILESS_MAIN(TestClassifyLinux)
#include "test_classify_linux.moc"
