// Qt's configured folders, read from the Qt a program loaded: real and
// fabricated QtCore files, qt.conf files and qmake tools in a temporary
// folder.

#include "qtpaths.h"

#include <QtTest>

// Fabricates Qt installations in a temporary folder and checks which folders are read from them,
// and from which source. The rows of configured_data carry the files to write, the QtCore to ask
// and six expected paths; configured writes the files, asks configuredQtPaths and compares. In
// these rows a qt.conf with a [Paths] group wins over the table inside QtCore, and qmake answers
// when that table is absent. Two further tests cover how QtCore is picked from a list of modules
// and what a second read does after the file changed in place.
class TestQtPaths : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test pairs this with configured by the _data suffix and runs configured once for each
    // row, so a failure is reported with the row's name.
    void configured_data();
    void configured();
    void qtCoreFound();
    void qtCoreRebuilt();
};

namespace {

// A QtCore as Qt's build writes it: some code, the prefix string with its
// padding (when given), and the table of configured folders.
QByteArray fabricatedQtCore(const QByteArray &prefix, const QList<QByteArray> &table)
{
    // The literal is split after \x7f because a hex escape swallows further hex digits, and the E
    // of ELF is one. The length is passed because the text holds zero bytes: 1 + 13 characters + 6
    // zeros = 20.
    QByteArray bytes("\x7f" "ELF some code\0\0\0\0\0\0", 20);
    // Qt's own built-in defaults, a key and value each in fields of their own.
    for (const char *pair : {"Prefix", ".", "Plugins", "plugins", "Qml2Imports", "qml"})
        bytes += QByteArray(pair).leftJustified(19, '\0');
    // The key has 12 characters and the prefix a field of 256 bytes, so files with different short
    // prefixes come out equally long; qtCoreRebuilt depends on that. Without a prefix the field is
    // missing altogether, and the prefix must follow from where the file lies.
    if (!prefix.isEmpty())
        bytes += ("qt_prfxpath=" + prefix).leftJustified(12 + 256, '\0');
    bytes += QByteArray(16, '\0');
    // A single zero byte ends each entry, so the table is a run of strings packed back to back.
    // The defaults above differ in that their padding leaves several zeros between strings, and
    // must not be mistaken for it.
    for (const QByteArray &entry : table)
        bytes += entry + '\0';
    bytes += QByteArray(8, '\0') + "more code";
    return bytes;
}

QList<QByteArray> qt5Table(const QByteArray &libs, const QByteArray &libexec, const QByteArray &arch,
                           const QByteArray &data, const QByteArray &translations)
{
    // Entries have no keys, so their order carries the meaning: plugins is sixth, imports seventh,
    // qml eighth, data tenth, translations eleventh. With arch "." the sixth entry is "./plugins",
    // while the expected paths are free of that dot.
    return {data + "/doc", "include", libs, libexec, "bin", arch + "/plugins", arch + "/imports",
            arch + "/qml", arch, data, translations, "examples", "tests"};
}

// Creates missing folders on the way and replaces an existing file, which qtCoreRebuilt uses to
// rewrite its QtCore. A file that cannot be opened or is written short gives false.
bool writeFile(const QString &path, const QByteArray &bytes, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    // Closing writes out what is still buffered before the file is made runnable.
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFile::ExeOwner);
    return true;
}

} // namespace

void TestQtPaths::configured_data()
{
    // Files below the temporary folder ("@" stands for it), the QtCore file,
    // the application's folder; then what is expected, "@" standing for the
    // temporary folder.
    QTest::addColumn<QList<QPair<QString, QByteArray>>>("files");
    QTest::addColumn<QString>("qtCore");
    QTest::addColumn<QString>("application");
    // The source that has to answer: "qt.conf", "QtCore", "qmake", or empty when none of them
    // does.
    QTest::addColumn<QString>("from");
    QTest::addColumn<QStringList>("expected"); // prefix, data, translations, libexec, qml, plugins
    using Files = QList<QPair<QString, QByteArray>>;

#ifdef Q_OS_WIN
    // On Windows the helper programs share the bin folder with the DLLs, hence "bin" as the
    // libexec entry.
    const QList<QByteArray> windowsTable = qt5Table("lib", "bin", ".", ".", "translations");
    QTest::newRow("relocatable Qt 5 of the installer")
        << Files{{"Qt/5.15.2/mingw81_64/bin/Qt5Core.dll",
                  fabricatedQtCore({}, windowsTable)}}
        << "Qt/5.15.2/mingw81_64/bin/Qt5Core.dll" << "app" << "QtCore"
        << QStringList{"@/Qt/5.15.2/mingw81_64", "@/Qt/5.15.2/mingw81_64",
                       "@/Qt/5.15.2/mingw81_64/translations", "@/Qt/5.15.2/mingw81_64/bin",
                       "@/Qt/5.15.2/mingw81_64/qml", "@/Qt/5.15.2/mingw81_64/plugins"};
    // Plugins = . puts the plugins straight into the program's folder, so the last path equals the
    // prefix; the folders qt.conf does not name still follow the new prefix, as in
    // @/app/translations.
    QTest::newRow("qt.conf beside the program")
        << Files{{"Qt/bin/Qt5Core.dll", fabricatedQtCore({}, windowsTable)},
                 {"app/qt.conf", "[Paths]\nPrefix = .\nPlugins = .\n"}}
        << "Qt/bin/Qt5Core.dll" << "app" << "qt.conf"
        << QStringList{"@/app", "@/app", "@/app/translations", "@/app/bin", "@/app/qml", "@/app"};
#else
    // An absolute path to a file of the machine, not of the temporary folder. The row exists only
    // where this library does, so other machines run one row fewer and do not fail.
    const QString real = "/usr/lib/x86_64-linux-gnu/libQt5Core.so.5";
    if (QFileInfo(real).isFile())
        QTest::newRow("the distribution's QtCore")
            << Files{} << real << "app" << "QtCore"
            << QStringList{"/usr", "/usr/share/qt5", "/usr/share/qt5/translations",
                           "/usr/lib/x86_64-linux-gnu/qt5/libexec",
                           "/usr/lib/x86_64-linux-gnu/qt5/qml",
                           "/usr/lib/x86_64-linux-gnu/qt5/plugins"};
    // No prefix string here: the table's "lib" is taken off the library's own folder, so
    // @/Qt/5.15.2/gcc_64/lib gives the prefix @/Qt/5.15.2/gcc_64.
    QTest::newRow("relocatable Qt 5 of the installer")
        << Files{{"Qt/5.15.2/gcc_64/lib/libQt5Core.so.5.15.2",
                  fabricatedQtCore({}, qt5Table("lib", "libexec", ".", ".", "translations"))}}
        << "Qt/5.15.2/gcc_64/lib/libQt5Core.so.5.15.2" << "app" << "QtCore"
        << QStringList{"@/Qt/5.15.2/gcc_64", "@/Qt/5.15.2/gcc_64",
                       "@/Qt/5.15.2/gcc_64/translations", "@/Qt/5.15.2/gcc_64/libexec",
                       "@/Qt/5.15.2/gcc_64/qml", "@/Qt/5.15.2/gcc_64/plugins"};
    // A prefix written into the file beats the file's place: the library lies below the temporary
    // folder, yet the answers are all below /opt.
    QTest::newRow("installer Qt with its prefix written in")
        << Files{{"Qt/5.12.12/gcc_64/lib/libQt5Core.so.5",
                  fabricatedQtCore("/opt/Qt/5.12.12/gcc_64",
                                   qt5Table("lib", "libexec", ".", ".", "translations"))}}
        << "Qt/5.12.12/gcc_64/lib/libQt5Core.so.5" << "app" << "QtCore"
        << QStringList{"/opt/Qt/5.12.12/gcc_64", "/opt/Qt/5.12.12/gcc_64",
                       "/opt/Qt/5.12.12/gcc_64/translations", "/opt/Qt/5.12.12/gcc_64/libexec",
                       "/opt/Qt/5.12.12/gcc_64/qml", "/opt/Qt/5.12.12/gcc_64/plugins"};
    // This table has 12 entries, not 13, as it has no imports folder. Everything after plugins
    // moves up by one, qml from eighth to seventh and data from tenth to ninth, so fixed Qt 5
    // positions would give wrong folders.
    QTest::newRow("Qt 6 of the distribution")
        << Files{{"usr/lib/x86_64-linux-gnu/libQt6Core.so.6.4.2",
                  fabricatedQtCore("/usr", {"share/qt6/doc", "include/x86_64-linux-gnu/qt6",
                                            "lib/x86_64-linux-gnu", "lib/qt6/libexec", "lib/qt6/bin",
                                            "lib/x86_64-linux-gnu/qt6/plugins",
                                            "lib/x86_64-linux-gnu/qt6/qml", "lib/x86_64-linux-gnu/qt6",
                                            "share/qt6", "share/qt6/translations",
                                            "lib/x86_64-linux-gnu/qt6/examples", "tests"})}}
        << "usr/lib/x86_64-linux-gnu/libQt6Core.so.6.4.2" << "app" << "QtCore"
        << QStringList{"/usr", "/usr/share/qt6", "/usr/share/qt6/translations", "/usr/lib/qt6/libexec",
                       "/usr/lib/x86_64-linux-gnu/qt6/qml", "/usr/lib/x86_64-linux-gnu/qt6/plugins"};
    // A relative Prefix counts from the application's folder: @/app with ../qt gives @/qt, and the
    // /usr inside QtCore is dropped. Translations and Qml2Imports are then relative to @/qt.
    QTest::newRow("qt.conf beside the program")
        << Files{{"qt/lib/libQt5Core.so.5", fabricatedQtCore("/usr", qt5Table("lib", "libexec", ".", ".", "translations"))},
                 {"app/qt.conf", "[Paths]\nPrefix = ../qt\nTranslations = tr\nQml2Imports = imports2\n"}}
        << "qt/lib/libQt5Core.so.5" << "app" << "qt.conf"
        << QStringList{"@/qt", "@/qt", "@/qt/tr", "@/qt/libexec", "@/qt/imports2", "@/qt/plugins"};
    QTest::newRow("qt.conf of a deployed folder")
        << Files{{"app/libQt5Core.so.5", fabricatedQtCore("/usr", qt5Table("lib", "libexec", ".", ".", "translations"))},
                 {"app/qt.conf", "[Paths]\nPrefix = .\nPlugins = .\n"}}
        << "app/libQt5Core.so.5" << "app" << "qt.conf"
        << QStringList{"@/app", "@/app", "@/app/translations", "@/app/libexec", "@/app/qml", "@/app"};
    // A qt.conf without a [Paths] group changes nothing, so QtCore still answers. The table uses a
    // different folder for each purpose, so that mixing up two entries shows in the result.
    QTest::newRow("qt.conf without paths")
        << Files{{"qt/lib/libQt5Core.so.5",
                  fabricatedQtCore("/opt/qt", qt5Table("lib", "lib/libexec", "arch", "share", "share/tr"))},
                 {"app/qt.conf", "[Platforms]\nWindowsArguments = dpiawareness=0\n"}}
        << "qt/lib/libQt5Core.so.5" << "app" << "QtCore"
        << QStringList{"/opt/qt", "/opt/qt/share", "/opt/qt/share/tr", "/opt/qt/lib/libexec",
                       "/opt/qt/arch/qml", "/opt/qt/arch/plugins"};
    // The fabricated qmake is a shell script in the bin folder next to lib. It ignores its
    // arguments and prints KEY:value lines; its "#!" start makes configured mark it executable.
    QTest::newRow("qmake when QtCore tells nothing")
        << Files{{"qt/lib/libQt5Core.so.5", "\x7f" "ELF nothing here"},
                 {"qt/bin/qmake",
                  "#!/bin/sh\necho QT_INSTALL_PREFIX:/q\necho QT_INSTALL_DATA:/q/share\n"
                  "echo QT_INSTALL_TRANSLATIONS:/q/share/tr\necho QT_INSTALL_LIBEXECS:/q/libexec\n"
                  "echo QT_INSTALL_QML:/q/qml\necho QT_INSTALL_PLUGINS:/q/plugins\n"}}
        << "qt/lib/libQt5Core.so.5" << "app" << "qmake"
        << QStringList{"/q", "/q/share", "/q/share/tr", "/q/libexec", "/q/qml", "/q/plugins"};
    // With no source left, the outcome is an empty name and six empty paths.
    QTest::newRow("nothing tells")
        << Files{{"qt/lib/libQt5Core.so.5", "\x7f" "ELF nothing here"}}
        << "qt/lib/libQt5Core.so.5" << "app" << ""
        << QStringList{"", "", "", "", "", ""};
#endif
}

void TestQtPaths::configured()
{
    using Files = QList<QPair<QString, QByteArray>>;
    // The alias is needed: the comma inside the full type would split it into two arguments of the
    // QFETCH macro.
    QFETCH(Files, files);
    QFETCH(QString, qtCore);
    QFETCH(QString, application);
    QFETCH(QString, from);
    QFETCH(QStringList, expected);
    QTemporaryDir tmp;
    // Links in the temporary path are resolved first, so that a result with resolved links still
    // equals the expected text.
    const QString root = QFileInfo(tmp.path()).canonicalFilePath();
    for (const auto &file : files)
        QVERIFY(writeFile(root + '/' + file.first, file.second,
                          file.second.startsWith("#!")));
    // Not all rows put a file into the application's folder, so it is created here; an existing
    // one is fine.
    QVERIFY(QDir().mkpath(root + '/' + application));
    const QString core = QDir::isAbsolutePath(qtCore) ? qtCore : root + '/' + qtCore;

    const QtPaths paths = configuredQtPaths(core, root + '/' + application, QFileInfo(core).path());
    QCOMPARE(paths.from, from);
    // The order must match the expected column, as the two lists are compared by position.
    QStringList got{paths.prefix, paths.data, paths.translations, paths.libraryExecutables,
                    paths.qmlImports, paths.plugins};
    QStringList want;
    for (const QString &path : expected)
        want << QString(path).replace(QLatin1Char('@'), root);
    QCOMPARE(got, want);
}

// The run's QtCore is taken from its modules, the one in the bin folder
// first; without one, from the bin folder itself.
void TestQtPaths::qtCoreFound()
{
    QTemporaryDir tmp;
    const QString root = QFileInfo(tmp.path()).canonicalFilePath();
#ifdef Q_OS_WIN
    const QString name = "Qt5Core.dll";
#else
    const QString name = "libQt5Core.so.5";
#endif
    QVERIFY(writeFile(root + "/qt/lib/" + name, "core"));
    // The second module wins over the first because it lies in the given bin folder; list order
    // alone does not decide.
    QCOMPARE(findQtCore({"/elsewhere/" + name, root + "/qt/lib/" + name, "/x/libfoo.so"},
                        root + "/qt/lib"),
             root + "/qt/lib/" + name);
    // No such file exists, so a module's path is taken from the list as it stands.
    QCOMPARE(findQtCore({"/elsewhere/" + name}, root + "/qt/lib"), QString("/elsewhere/" + name));
    QCOMPARE(findQtCore({"/x/libfoo.so"}, root + "/qt/lib"), root + "/qt/lib/" + name);
    QCOMPARE(findQtCore({"/x/libfoo.so"}, root + "/none"), QString());
}

// A QtCore rebuilt in place (another prefix, the same size) is read again:
// what one read found is not taken for the new file.
void TestQtPaths::qtCoreRebuilt()
{
    QTemporaryDir tmp;
    const QString core = tmp.path() + "/lib/libQt5Core.so.5";
    const auto table = qt5Table("lib", "libexec", ".", ".", "translations");
    QVERIFY(writeFile(core, fabricatedQtCore("/opt/one", table)));
    QtPaths paths;
    QVERIFY(qtPathsFromQtCore(core, paths));
    QCOMPARE(paths.prefix, QString("/opt/one"));
    QVERIFY(qtPathsFromQtCore(core, paths)); // asked again: the same
    QCOMPARE(paths.prefix, QString("/opt/one"));

    QFile file(core);
    // Taken before the rewrite, because the new time stamp is built from it.
    const QDateTime before = QFileInfo(core).lastModified();
    QVERIFY(writeFile(core, fabricatedQtCore("/opt/two", table)));
    // A coarse clock may give the new file the old time stamp.
    QVERIFY(file.open(QIODevice::ReadWrite));
    // Setting the time needs an open file, and ReadWrite opens it without emptying it. As both
    // versions have the same size, this one second is the dependable difference between them.
    QVERIFY(file.setFileTime(before.addSecs(1), QFileDevice::FileModificationTime));
    file.close();
    QVERIFY(qtPathsFromQtCore(core, paths));
    QCOMPARE(paths.prefix, QString("/opt/two"));
    // The data entry is ".", so it has to move with the new prefix too.
    QCOMPARE(paths.data, QString("/opt/two"));

    // The earlier successful read must not answer for a file that has lost its table.
    QVERIFY(writeFile(core, "no table here"));
    QVERIFY(!qtPathsFromQtCore(core, paths));
}

QTEST_MAIN(TestQtPaths)
#include "test_qtpaths.moc"
