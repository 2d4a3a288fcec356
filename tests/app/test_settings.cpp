// The fields survive a restart through settings.ini, and a launch with four
// arguments presets the executable, bin and plugins fields.

#include <QtTest>

namespace {

using Fields = QMap<QString, QString>;

// Runs the window in dir with the given arguments; returns what it showed.
Fields launch(const QString &dir, const QStringList &arguments, bool close = false)
{
    // Each call is a fresh process, so nothing is carried in memory from one launch to the next:
    // what a later launch shows came from its arguments or from the settings.ini in dir.
    QProcess probe;
    probe.setWorkingDirectory(dir);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the window open on a machine without a display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // Tests that go on to look at what was saved pass close = true; the others only read the
    // fields.
    if (close)
        env.insert("PROBE_CLOSE", "1");
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(SETTINGS_PROBE), arguments);
    Fields fields;
    // A launch that fails to start, runs over 30 seconds or exits with an error gives an empty
    // map. Looking up a key in it yields an empty string, not an error.
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0)
        return fields;
    for (const QString &line : QString::fromUtf8(probe.readAllStandardOutput()).split('\n')) {
        // The split is at the first '=', so a value may contain more of them: "name=/a=b" gives
        // "name" and "/a=b". Lines without '=' (-1) or with nothing before it (0) are dropped.
        const int eq = line.indexOf('=');
        if (eq > 0)
            fields.insert(line.left(eq), line.mid(eq + 1));
    }
    return fields;
}

// The file is closed when f goes out of scope, so the content is on disk before the caller
// launches the probe. A failed QVERIFY leaves only this helper, not the test that called it.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

} // namespace

// The tests share no members: each run makes its own temporary folder, so they can run in any
// order.
class TestSettings : public QObject
{
    Q_OBJECT
private slots:
    void storedValues_data();
    void storedValues();
    void checkBoxValues_data();
    void checkBoxValues();
    void roundTrip();
    void launchArguments_data();
    void launchArguments();
    void argumentsAreSavedForTheNextRun();
};

void TestSettings::storedValues_data()
{
    QTest::addColumn<QByteArray>("file"); // empty: no file at all
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("bin");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("workdir"); // relative to the current directory, "-" for empty

    QTest::newRow("no file") << QByteArray() << "" << "" << "" << "-";
    QTest::newRow("values") << QByteArray("[Paths]\nname=/opt/app/bin/tool\nbin=/opt/Qt/lib\n"
                                          "plugins=/opt/Qt/plugins\nto=<ExeDir>/deploy\n")
                            << "/opt/app/bin/tool" << "/opt/Qt/lib" << "<ExeDir>/deploy"
                            << "/opt/app/bin";
    // The field keeps the relative text, while the working directory is expected as an absolute
    // path: "sub" becomes the run's folder plus "/sub".
    QTest::newRow("relative name") << QByteArray("[Paths]\nname=sub/tool\n") << "sub/tool" << ""
                                   << "" << "sub";
    // The INI escapes are undone on reading: the quoted text with \" inside shows as /my apps/a"b,
    // and the blank stays.
    QTest::newRow("blanks and quotes")
        << QByteArray("[Paths]\nname=\"/my apps/a\\\"b\"\n") << "/my apps/a\"b" << "" << ""
        << "/my apps";
    // The length is passed because the first byte is zero. Without it the array would end there,
    // be empty, and count as "no file".
    QTest::newRow("damaged") << QByteArray("\x00\xff[Paths\n=name\n\x01\x02garbage\xfe", 24) << ""
                             << "" << "" << "-";
    QTest::newRow("other group only") << QByteArray("[Other]\nname=/x\n") << "" << "" << "" << "-";
}

void TestSettings::storedValues()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, name);
    QFETCH(QString, bin);
    QFETCH(QString, to);
    QFETCH(QString, workdir);

    QTemporaryDir dir;
    if (!file.isEmpty())
        writeFile(dir.filePath("settings.ini"), file);
    const Fields f = launch(dir.path(), {});
    // This must come first: in a row that expects empty fields, a failed launch would otherwise
    // match, since missing keys read as empty too.
    QVERIFY(!f.isEmpty());
    QCOMPARE(f["name"], name);
    QCOMPARE(f["bin"], bin);
    QCOMPARE(f["to"], to);
    // No row stores a state for the box, so it has to show unchecked throughout.
    QCOMPARE(f["check"], QString("0"));
    // Three cases: "-" expects an empty value, an absolute path is compared as it stands, and a
    // relative one is put behind the run's folder. That folder is made canonical because the
    // temporary path may lead through a symbolic link.
    if (workdir == "-")
        QCOMPARE(f["workdir"], QString());
    else if (workdir.startsWith('/'))
        QCOMPARE(f["workdir"], workdir);
    else
        QCOMPARE(f["workdir"], QDir(dir.path()).canonicalPath() + '/' + workdir);
}

void TestSettings::checkBoxValues_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<int>("shown");

    QTest::newRow("0") << QByteArray("0") << 0;
    QTest::newRow("1 partially") << QByteArray("1") << 1;
    QTest::newRow("2") << QByteArray("2") << 2;
    // Numbers outside 0 to 2, above or below, count as fully checked, while text that is no number
    // counts as 0.
    QTest::newRow("7") << QByteArray("7") << 2;
    QTest::newRow("-1") << QByteArray("-1") << 2;
    QTest::newRow("text") << QByteArray("yes") << 0;
    QTest::newRow("missing") << QByteArray() << 0;
}

void TestSettings::checkBoxValues()
{
    QFETCH(QByteArray, stored);
    QFETCH(int, shown);

    QTemporaryDir dir;
    // A null array, as in the "missing" row, leaves the key out altogether; the group header alone
    // is written.
    writeFile(dir.filePath("settings.ini"),
              stored.isNull() ? QByteArray("[Other]\n")
                              : "[Other]\naddBinToEnvironment=" + stored + "\n");
    // The window is closed so that it saves. For a stored 7 the box shows 2, and the file must
    // then hold 2 as well, not the old 7.
    QCOMPARE(launch(dir.path(), {}, true)["check"], QString::number(shown));
    // What is saved is the box's state: 0, 1 or 2.
    QSettings saved(dir.filePath("settings.ini"), QSettings::IniFormat);
    QCOMPARE(saved.value("Other/addBinToEnvironment").toInt(), shown);
}

void TestSettings::roundTrip()
{
    QTemporaryDir dir;
    {
        // The inner block matters: QSettings writes its changes out at the latest when it is
        // destroyed, so the file is complete before the first launch.
        QSettings stored(dir.filePath("settings.ini"), QSettings::IniFormat);
        stored.setValue("Paths/name", QString::fromUtf8("/p/\xc3\xa9t\xc3\xa9/app"));
        stored.setValue("Paths/bin", "/q t/lib");
        stored.setValue("Paths/plugins", "/q t/plugins");
        stored.setValue("Paths/to", "<ExeDir>/<BaseName>");
        stored.setValue("Other/addBinToEnvironment", 2);
    }
    const Fields first = launch(dir.path(), {}, true);
    // Checking some values of the first run keeps the last comparison meaningful, as two failed
    // launches would give equal empty maps.
    QCOMPARE(first["name"], QString::fromUtf8("/p/\xc3\xa9t\xc3\xa9/app"));
    QCOMPARE(first["check"], QString("2"));
    const Fields second = launch(dir.path(), {});
    // The first run rewrote the file on closing, so equal maps mean that loading and saving
    // changed none of the shown fields, plugins and destination included.
    QCOMPARE(second, first);
}

void TestSettings::launchArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("bin");
    QTest::addColumn<QString>("plugins");
    QTest::addColumn<QString>("workdir");

    // In these rows "@" stands for the temporary folder of the run.
    QTest::newRow("release in Russian")
        << QStringList{"/proj", QString::fromUtf8("Выпуск"), "app", "@/sdk/bin"}
        << "/proj/release/app" << "@/sdk/bin" << "@/sdk/plugins" << "/proj";
    // The parts are joined with '/' as they are given: the trailing separator of "/proj/" stays,
    // hence the double one in the name.
    QTest::newRow("debug in Russian")
        << QStringList{"/proj/", QString::fromUtf8("Отладка"), "app", "@/sdk/bin"}
        << "/proj//debug/app" << "@/sdk/bin" << "@/sdk/plugins" << "/proj/";
    QTest::newRow("Debug unchanged") << QStringList{"/proj", "Debug", "app", "@/sdk/bin"}
                                     << "/proj/Debug/app" << "@/sdk/bin" << "@/sdk/plugins"
                                     << "/proj";
    // With an existing bin folder, plugins is its sibling: @/sdk/bin gives @/sdk/plugins. Here the
    // parent does not exist, and the expected folder lies below bin instead.
    QTest::newRow("parent missing") << QStringList{"/proj", "DEBUG", "app", "/no/such/bin"}
                                    << "/proj/DEBUG/app" << "/no/such/bin"
                                    << "/no/such/bin/plugins" << "/proj";
    // The bin field keeps the relative text, but the plugins folder is resolved against the run's
    // folder and shown as an absolute path.
    QTest::newRow("relative bin") << QStringList{"b", "release", "app", "sdk/bin"}
                                  << "b/release/app" << "sdk/bin" << "@/sdk/plugins" << "b";
    // Any other count: the file decides.
    QTest::newRow("three") << QStringList{"/proj", "release", "app"} << "/stored/tool"
                           << "/stored/lib" << "/stored/plugins" << "/stored";
    QTest::newRow("five") << QStringList{"/proj", "release", "app", "/sdk/bin", "x"}
                          << "/stored/tool" << "/stored/lib" << "/stored/plugins" << "/stored";
}

void TestSettings::launchArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, name);
    QFETCH(QString, bin);
    QFETCH(QString, plugins);
    QFETCH(QString, workdir);

    QTemporaryDir dir;
    const QString root = QDir(dir.path()).canonicalPath();
    // The folder has to exist, or the rows using sdk/bin would take the "parent missing" result.
    QVERIFY(QDir(root).mkpath("sdk/bin"));
    // The stored values differ from those the arguments give, so each field shows which source it
    // came from.
    writeFile(root + "/settings.ini",
              "[Paths]\nname=/stored/tool\nbin=/stored/lib\nplugins=/stored/plugins\n"
              "to=/out\n[Other]\naddBinToEnvironment=2\n");
    for (QString &a : arguments)
        a.replace('@', root);

    const Fields f = launch(root, arguments);
    QCOMPARE(f["name"], name);
    QCOMPARE(f["bin"], QString(bin).replace('@', root));
    QCOMPARE(f["plugins"], QString(plugins).replace('@', root));
    // With four arguments the working directory is the first of them, not the folder of the
    // executable: "/proj", not "/proj/release".
    QCOMPARE(f["workdir"], workdir);
    // The destination and the box always come from the file.
    QCOMPARE(f["to"], QString("/out"));
    QCOMPARE(f["check"], QString("2"));
}

void TestSettings::argumentsAreSavedForTheNextRun()
{
    QTemporaryDir dir;
    launch(dir.path(), {"/proj", QString::fromUtf8("Выпуск"), "app", "/sdk/bin"}, true);
    const Fields next = launch(dir.path(), {});
    QCOMPARE(next["name"], QString("/proj/release/app"));
    QCOMPARE(next["bin"], QString("/sdk/bin"));
    // The first argument itself is not kept. The second run derives the working directory from the
    // saved name, so it is now /proj/release.
    QCOMPARE(next["workdir"], QString("/proj/release"));
}

// No application object is needed in this process, as the windows live in the launched probes.
QTEST_APPLESS_MAIN(TestSettings)
#include "test_settings.moc"
