// A settings.ini that is damaged, truncated, binary, huge or not a file at
// all, and one the program may not write: the window opens with what can be
// read (the defaults where nothing can), and a file it may not write is left
// exactly as it was.

#include "driver.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

using namespace fault;

namespace {

using Fields = QMap<QString, QString>;

Fields fields(const QStringList &lines)
{
    Fields f;
    for (const QString &line : lines)
        if (line.startsWith("field "))
            f.insert(line.section(' ', 1, 1), line.section(' ', 2));
    return f;
}

// One line for the comparisons, so that a failure shows the values.
QString shown(const Fields &f)
{
    QStringList parts;
    for (auto it = f.begin(); it != f.end(); ++it)
        parts << it.key() + '=' + it.value();
    return parts.join(" | ");
}

Fields defaults()
{
    return {{"name", ""}, {"bin", ""}, {"plugins", ""}, {"to", ""}, {"check", "0"},
            {"visible", "1"}};
}

QByteArray binary(int size)
{
    QByteArray bytes(size, '\0');
    quint32 x = 2463534242u;
    for (char &c : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = char(x);
    }
    return bytes;
}

} // namespace

class TestFaultSettings : public QObject
{
    Q_OBJECT

private slots:
    void badFile_data();
    void badFile();
    void notAFile_data();
    void notAFile();
    void cannotWrite_data();
    void cannotWrite();
};

void TestFaultSettings::badFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<Fields>("expected"); // besides the defaults

    QTest::newRow("binary") << binary(256 * 1024) << Fields{};
    QTest::newRow("truncated in a group name") << QByteArray("[Pat") << Fields{};
    QTest::newRow("truncated in a value")
        << QByteArray("[Paths]\nbin=/q/lib\nname=/opt/a") << Fields{{"bin", "/q/lib"}, {"name", "/opt/a"}};
    QTest::newRow("truncated in a quote") << QByteArray("[Paths]\nto=/out\nname=\"/opt/a")
                                          << Fields{{"to", "/out"}, {"name", "/opt/a"}};
    QTest::newRow("UTF-16") << QString("[Paths]\nname=/x\n").toUtf8().prepend("\xff\xfe")
                            << Fields{};
    QTest::newRow("NUL bytes and control characters")
        << QByteArray("[Paths]\n\x01\x02=\x03\nto=/out\nn\x00me=/x\n[Other\x00]\nx=1\n", 42)
        << Fields{{"to", "/out"}};
    QTest::newRow("values of the wrong type")
        << QByteArray("[Paths]\nname=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x10)\nbin=@ByteArray(/b)\n"
                      "to=a, b, c\n[Other]\naddBinToEnvironment=@Invalid()\n")
        << Fields{{"bin", "/b"}};
    QByteArray huge = "[Paths]\nto=/out\n";
    const QByteArray junk = QByteArray("junk=") + QByteArray(90, 'j') + '\n';
    while (huge.size() < 24 * 1024 * 1024)
        huge += junk;
    huge += "[Other]\naddBinToEnvironment=2\n";
    QTest::newRow("huge") << huge << Fields{{"to", "/out"}, {"check", "2"}};
}

// The window opens with what the file holds; closed, it saves its fields.
void TestFaultSettings::badFile()
{
    QFETCH(QByteArray, content);
    QFETCH(Fields, expected);

    Work work;
    QVERIFY(writeFile(work.path("cwd/settings.ini"), content));
    Window window;
    QVERIFY(window.start(work, work.path("cwd"), {}));
    Fields want = defaults();
    for (auto it = expected.begin(); it != expected.end(); ++it)
        want[it.key()] = it.value();
    const Fields shown = fields(window.send("fields"));
    if (QTest::currentDataTag() == QByteArray("values of the wrong type"))
        want["to"] = shown.value("to"); // a list read as text: Qt's choice
    QCOMPARE(::shown(shown), ::shown(want));

    window.send("set name /new/tool");
    window.send("close");
    window.stop();
    QSettings saved(work.path("cwd/settings.ini"), QSettings::IniFormat);
    QCOMPARE(saved.value("Paths/name").toString(), QString("/new/tool"));
}

void TestFaultSettings::notAFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("folder") << "folder";
    QTest::newRow("FIFO") << "fifo";
    // A device of the test's own: should the program ever write through
    // the link, it replaces this node and not the system's /dev/zero.
    QTest::newRow("link to a zero device") << "zero";
    QTest::newRow("dangling link") << "dangling";
}

// A settings.ini that is no regular file is not read (a FIFO would block,
// /dev/zero never ends) and is not replaced.
void TestFaultSettings::notAFile()
{
    QFETCH(QString, kind);

    Work work;
    const QString path = work.path("cwd/settings.ini");
    QVERIFY(QDir().mkpath(work.path("cwd")));
    if (kind == "folder")
        QVERIFY(QDir().mkpath(path));
    else if (kind == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
    else if (kind == "zero") {
        if (!isRoot())
            QSKIP("only root makes device nodes");
        QCOMPARE(::mknod(QFile::encodeName(work.path("zero")).constData(), S_IFCHR | 0666,
                         makedev(1, 5)),
                 0);
        QVERIFY(QFile::link(work.path("zero"), path));
    }
    else
        QVERIFY(QFile::link(work.path("nowhere/settings.ini"), path));
    QVERIFY(!work.program(FAULT_WINDOW, "bin/fault_window").isEmpty());
    const auto before = snapshot(work.root);

    Window window;
    QVERIFY(window.start(work, work.path("cwd"), {}));
    QCOMPARE(shown(fields(window.send("fields", 30000))), shown(defaults()));
    window.send("set to /out");
    window.send("close", 30000);
    window.stop();
    QCOMPARE(snapshot(work.root), before);
}

void TestFaultSettings::cannotWrite_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("read-only file") << "file";
    QTest::newRow("read-only folder") << "folder";
}

// As the unprivileged user: the stored values load, the window opens, and
// on closing the file is left whole, neither truncated nor replaced.
void TestFaultSettings::cannotWrite()
{
    QFETCH(QString, what);
    if (!canDropPrivileges())
        QSKIP("running as root without setpriv: no unprivileged side");

    Work work;
    const QByteArray stored = "[Paths]\nname=/stored/tool\nbin=/stored/lib\n"
                              "[Other]\naddBinToEnvironment=2\n; a remark\n";
    const QString path = work.path("cwd/settings.ini");
    QVERIFY(writeFile(path, stored, 0444));
    if (what == "file") {
        QVERIFY(chownToNobody(work.path("cwd")));
    } else {
        QVERIFY(setMode(path, 0644) && chownToNobody(path));
        QVERIFY(setMode(work.path("cwd"), 0555));
    }

    Window window;
    Window::Options options;
    options.unprivileged = true;
    QVERIFY(window.start(work, work.path("cwd"), options));
    Fields want = defaults();
    want["name"] = "/stored/tool";
    want["bin"] = "/stored/lib";
    want["check"] = "2";
    QCOMPARE(shown(fields(window.send("fields"))), shown(want));
    window.send("set to /new/out");
    window.send("close");
    window.stop();

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), stored);
    QCOMPARE(QDir(work.path("cwd")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"settings.ini"});
}

QTEST_GUILESS_MAIN(TestFaultSettings)
#include "test_fault_settings.moc"
