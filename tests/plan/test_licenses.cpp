// Which licence files a deployed folder carries, by tables: dpkg's answers,
// the names it knows a file by, an installer Qt's Licenses folder.

#include "licenses.h"

#include <QtTest>

using Owners = QHash<QString, QStringList>;
// Makes the map known to QVariant, which is how addColumn and QFETCH carry a cell of a table. The
// alias keeps the macro at one argument: the comma inside QHash<QString, QStringList> would split
// it in two.
Q_DECLARE_METATYPE(Owners)

class TestLicenses : public QObject
{
    Q_OBJECT
private slots:
    void owners_data();
    void owners();
    void names_data();
    void names();
    void plan_data();
    void plan();
};

// Each row pairs raw output with the map from path to package names expected of it. In the first
// row "libqt5core5a:amd64" must come out as "libqt5core5a", so a colon ends the name as well as
// the list of packages.
void TestLicenses::owners_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<Owners>("owners");
    QTest::newRow("architecture left out")
        << QByteArray("libqt5core5a:amd64: /usr/lib/x86_64-linux-gnu/libQt5Core.so.5.15.8\n")
        << Owners{{"/usr/lib/x86_64-linux-gnu/libQt5Core.so.5.15.8", {"libqt5core5a"}}};
    // The order of the packages counts too, as QStringList compares entry by entry.
    QTest::newRow("two packages")
        << QByteArray("libgl1-mesa-dri:amd64, mesa-vulkan-drivers:amd64: /usr/share/drirc.d\n")
        << Owners{{"/usr/share/drirc.d", {"libgl1-mesa-dri", "mesa-vulkan-drivers"}}};
    QTest::newRow("no architecture")
        << QByteArray("fonts-dejavu-core: /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf\n")
        << Owners{{"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", {"fonts-dejavu-core"}}};
    // The diversion line has the same "text: /path" shape as an answer, so splitting at the colon
    // alone would make a package of "diversion by dash from". It, the message and the empty line
    // must add no entry.
    QTest::newRow("diversions and other lines")
        << QByteArray("diversion by dash from: /bin/sh\n"
                      "dpkg-query: no path found matching pattern /x\n"
                      "\nlibc6:amd64: /lib/x86_64-linux-gnu/libc.so.6\n")
        << Owners{{"/lib/x86_64-linux-gnu/libc.so.6", {"libc6"}}};
}

void TestLicenses::owners()
{
    QFETCH(QByteArray, output);
    QFETCH(Owners, owners);
    QCOMPARE(dpkgOwners(output), owners);
}

// A path below /usr/lib or /usr/bin gets a second name without /usr; one below /usr/share or /opt
// keeps its own name alone. The path as given comes first.
void TestLicenses::names_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("a library of the merged /usr")
        << "/usr/lib/x86_64-linux-gnu/libc.so.6"
        << QStringList{"/usr/lib/x86_64-linux-gnu/libc.so.6", "/lib/x86_64-linux-gnu/libc.so.6"};
    QTest::newRow("a program") << "/usr/bin/ls" << QStringList{"/usr/bin/ls", "/bin/ls"};
    QTest::newRow("shared data") << "/usr/share/qt5/translations/qt_de.qm"
                                 << QStringList{"/usr/share/qt5/translations/qt_de.qm"};
    QTest::newRow("elsewhere") << "/opt/app/libown.so" << QStringList{"/opt/app/libown.so"};
}

void TestLicenses::names()
{
    QFETCH(QString, path);
    QFETCH(QStringList, names);
    QCOMPARE(dpkgNames(path), names);
}

void TestLicenses::plan_data()
{
    // Below the test's folder ("@"): doc/PACKAGE/copyright for the
    // packages a, b and c, and an installer Qt in Qt/5.15.2/gcc_64 with
    // Qt/Licenses.
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<Owners>("owners");
    QTest::addColumn<bool>("licensesFolder"); // the installer Qt has its Licenses folder
    QTest::addColumn<QStringList>("targets");
    QTest::addColumn<int>("packages");
    // Package b is recorded under /lib, while the row below deploys /usr/lib/libb.so.1: it is
    // found only when both names of a file are tried.
    const Owners owners{{"/usr/lib/liba.so.1", {"a"}},
                        {"/usr/lib/liba2.so.1", {"a"}},
                        {"/lib/libb.so.1", {"b"}},
                        {"/usr/lib/libnodoc.so.1", {"nodoc"}},
                        {"/usr/lib/libtwo.so", {"c", "a"}}};
    QTest::newRow("each package once")
        << QStringList{"/usr/lib/liba.so.1", "/usr/lib/liba2.so.1", "/usr/lib/libb.so.1"} << owners
        << false << QStringList{"licenses/a/copyright", "licenses/b/copyright"} << 2;
    QTest::newRow("two owners, no copyright, no package")
        << QStringList{"/usr/lib/libtwo.so", "/usr/lib/libnodoc.so.1", "/home/me/app"} << owners
        << false << QStringList{"licenses/c/copyright", "licenses/a/copyright"} << 2;
    // Three files but a count of 2: package a is one, and the installer Qt counts once for both of
    // its files.
    QTest::newRow("the installer Qt's Licenses")
        << QStringList{"@/Qt/5.15.2/gcc_64/lib/libQt5Core.so.5", "/usr/lib/liba.so.1"} << owners
        << true
        << QStringList{"licenses/a/copyright", "licenses/Qt/LICENSE.FDL", "licenses/Qt/LICENSE.LGPLv3"}
        << 2;
    // The Licenses folder exists, but no source lies below the Qt's prefix, so nothing is taken
    // from it.
    QTest::newRow("nothing of the installer Qt deployed")
        << QStringList{"/home/me/app"} << owners << true << QStringList() << 0;
    QTest::newRow("an installer Qt without Licenses")
        << QStringList{"@/Qt/5.15.2/gcc_64/lib/libQt5Core.so.5"} << owners << false
        << QStringList() << 0;
}

void TestLicenses::plan()
{
    QFETCH(QStringList, sources);
    QFETCH(Owners, owners);
    QFETCH(bool, licensesFolder);
    QFETCH(QStringList, targets);
    QFETCH(int, packages);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.path();
    // Creates the parent folders first, and reports success only when all four bytes were written,
    // so a broken setup stops the test at once.
    const auto write = [](const QString &path) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write("text") == 4;
    };
    for (const char *package : {"a", "b", "c"})
        QVERIFY(write(root + "/doc/" + package + "/copyright"));
    const QString prefix = root + "/Qt/5.15.2/gcc_64";
    QVERIFY(QDir().mkpath(prefix + "/lib"));
    if (licensesFolder) {
        QVERIFY(write(root + "/Qt/Licenses/LICENSE.LGPLv3"));
        QVERIFY(write(root + "/Qt/Licenses/LICENSE.FDL"));
        // A sub-folder among the licences must not be planned: it has no target in the table, and
        // each planned source has to be a regular file.
        QVERIFY(QDir().mkpath(root + "/Qt/Licenses/a folder"));
    }
    // QFETCH made a local copy of the row's list, so the placeholder can be replaced in place.
    for (QString &source : sources)
        source.replace("@", root);
    const QString qtLicenses = installerLicensesFolder(prefix);
    QCOMPARE(qtLicenses.isEmpty(), !licensesFolder);
    const LicensePlan plan = planLicenses(sources, owners, root + "/doc", prefix, qtLicenses);
    QStringList planned;
    for (const LicenseFile &file : plan.files) {
        planned << file.target;
        QVERIFY2(QFileInfo(file.source).isFile(), qPrintable(file.source));
    }
    QCOMPARE(planned, targets);
    QCOMPARE(plan.packages, packages);
}

// The test needs no window, so it runs without a GUI application.
QTEST_GUILESS_MAIN(TestLicenses)
#include "test_licenses.moc"
