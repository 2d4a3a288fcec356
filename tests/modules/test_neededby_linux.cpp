// Groups and default checks settled by the libraries the modules need: what
// only the graphics driver needs is System, what the checked modules need
// goes along, what nothing checked needs stays as it was.

#include "elfdynamic.h"
#include "neededby.h"

#include <QtTest>

namespace {

// The fixtures by short name, copied into a folder of the test's own: the
// executable into bin/, the libraries into lib/ (none of them lies in the
// executable's own places), one into bin/own/ (one that does).
QString pathOf(const QString &name)
{
    static QTemporaryDir copies;
    static const QMap<QString, QString> paths = [] {
        const QList<QPair<QString, QString>> fixtures{
            {"exe", FIXTURE_TARGET_PATH},
            {"driver", FIXTURE_DRIVER_PATH},
            {"driverdep", FIXTURE_DRIVERDEP_PATH},
            {"driverdeeper", FIXTURE_DRIVERDEEPER_PATH},
            {"shareddep", FIXTURE_SHAREDDEP_PATH},
            {"programdep", FIXTURE_PROGRAMDEP_PATH},
            {"programlib", FIXTURE_PROGRAMLIB_PATH},
            {"loose", FIXTURE_BLANK_PATH},
            {"core", FIXTURE_CORE_PATH},
            {"ownloose", FIXTURE_BLANK_PATH},
        };
        QMap<QString, QString> copied;
        const QString root = QFileInfo(copies.path()).canonicalFilePath();
        for (const auto &fixture : fixtures) {
            const QString folder = fixture.first == "exe" ? "/bin/"
                : fixture.first == "ownloose"             ? "/bin/own/"
                                                          : "/lib/";
            const QString copy = root + folder + QFileInfo(fixture.second).fileName();
            QDir().mkpath(root + folder);
            QFile::copy(fixture.second, copy);
            copied.insert(fixture.first, copy);
        }
        return copied;
    }();
    return paths.value(name);
}

const char *const order[] = {"exe",    "programlib", "shareddep",    "programdep", "driver",
                             "driverdep", "driverdeeper", "loose", "core", "ownloose"};

// "name:group:checked" for each module, in list order; the first is the
// executable, as in a process's list.
using Layout = QStringList;

QVector<ModuleChoice> choicesOf(const Layout &layout)
{
    QVector<ModuleChoice> choices;
    for (const QString &entry : layout) {
        const QStringList f = entry.split(':');
        const ModuleGroup group = f[1] == "Bin" ? Bin
            : f[1] == "Plugins"                 ? Plugins
            : f[1] == "System"                  ? System
                                                : Other;
        choices.append(ModuleChoice{pathOf(f[0]), group, f[2] == "1", choices.isEmpty()});
    }
    return choices;
}

Layout layoutOf(const QVector<ModuleChoice> &choices)
{
    static const char *const names[] = {"Bin", "Plugins", "System", "Other"};
    Layout layout;
    for (const ModuleChoice &c : choices) {
        QString name;
        for (const char *n : order)
            if (pathOf(n) == c.path)
                name = n;
        layout << name + ':' + names[c.group] + ':' + (c.checked ? '1' : '0');
    }
    return layout;
}

} // namespace

class TestNeededByLinux : public QObject
{
    Q_OBJECT
private slots:
    void fixturesNeedWhatTheyShould();
    void rules_data();
    void rules();
};

// The graph the rules are tried on, read back from the files.
void TestNeededByLinux::fixturesNeedWhatTheyShould()
{
    for (const char *name : order)
        QVERIFY2(QFileInfo(pathOf(name)).isFile(), name);
    ElfDynamic d;
    QVERIFY(readElfDynamic(pathOf("driver"), d));
    QCOMPARE(d.sonameBytes, QByteArray("fixture_dri.so"));
    QVERIFY(d.needed.contains("libfixturedriverdep.so"));
    QVERIFY(d.needed.contains("libfixtureshareddep.so"));
    QVERIFY(readElfDynamic(pathOf("programlib"), d));
    QVERIFY(d.needed.contains("libfixtureshareddep.so"));
    QVERIFY(d.needed.contains("libfixtureprogramdep.so"));
    QVERIFY(readElfDynamic(pathOf("driverdep"), d));
    QVERIFY(d.needed.contains("libfixturedriverdeeper.so"));
}

void TestNeededByLinux::rules_data()
{
    QTest::addColumn<Layout>("before");
    QTest::addColumn<Layout>("after");

    // The distribution's layout: everything lies in the Qt library folder,
    // only the driver is System by its name.
    QTest::newRow("driver's own libraries leave Bin")
        << Layout{"exe:Other:0", "programlib:Bin:1", "shareddep:Bin:1", "programdep:Bin:1",
                  "driver:System:0", "driverdep:Bin:1", "driverdeeper:Bin:1", "loose:Other:0"}
        << Layout{"exe:Other:0", "programlib:Bin:1", "shareddep:Bin:1", "programdep:Bin:1",
                  "driver:System:0", "driverdep:System:0", "driverdeeper:System:0",
                  "loose:Other:0"};
    // The installer's layout: Qt in its own folder, what it needs from the
    // system in Other.
    QTest::newRow("what checked modules need is checked")
        << Layout{"exe:Other:0", "programlib:Bin:1", "shareddep:Other:0", "programdep:Other:0",
                  "driver:System:0", "driverdep:Other:0", "driverdeeper:Other:0",
                  "loose:Other:0"}
        << Layout{"exe:Other:0", "programlib:Bin:1", "shareddep:Other:1", "programdep:Other:1",
                  "driver:System:0", "driverdep:System:0", "driverdeeper:System:0",
                  "loose:Other:0"};
    // Nothing checked needs the program's library: its needs stay unchecked,
    // but they are still the program's and not System.
    QTest::newRow("unchecked needer checks nothing")
        << Layout{"exe:Other:0", "programlib:Other:0", "shareddep:Other:0", "programdep:Other:0",
                  "driver:System:0", "driverdep:Other:0", "driverdeeper:Other:0"}
        << Layout{"exe:Other:0", "programlib:Other:0", "shareddep:Other:0", "programdep:Other:0",
                  "driver:System:0", "driverdep:System:0", "driverdeeper:System:0"};
    // The executable is always copied: what it needs goes along.
    QTest::newRow("executable's needs")
        << Layout{"exe:Other:0", "core:Other:0", "loose:Other:0"}
        << Layout{"exe:Other:0", "core:Other:1", "loose:Other:0"};
    // Without the driver nothing becomes System.
    QTest::newRow("no driver")
        << Layout{"exe:Other:0", "driverdep:Bin:1", "driverdeeper:Other:0"}
        << Layout{"exe:Other:0", "driverdep:Bin:1", "driverdeeper:Other:1"};
    // A library the program loaded itself from its own folder goes along;
    // one from elsewhere does not.
    QTest::newRow("the program's own module")
        << Layout{"exe:Other:0", "ownloose:Other:0", "loose:Other:0"}
        << Layout{"exe:Other:0", "ownloose:Other:1", "loose:Other:0"};
}

void TestNeededByLinux::rules()
{
    QFETCH(Layout, before);
    QFETCH(Layout, after);
    QVector<ModuleChoice> choices = choicesOf(before);
    applyNeededByRules(choices);
    QCOMPARE(layoutOf(choices), after);
}

QTEST_MAIN(TestNeededByLinux)
#include "test_neededby_linux.moc"
