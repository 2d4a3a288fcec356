// The Qt a deployment takes when its bin or plugins folder is not named: a
// qmake's answers, the program's QtCore, and which of them counts.

#include "qtfound.h"

#include <QtTest>

using Values = QHash<QString, QString>;
// Lets a Values travel through the test table as a QVariant. The alias is needed here because the
// comma in QHash<QString, QString> would split the macro's argument in two.
Q_DECLARE_METATYPE(Values)

class TestQtFound : public QObject
{
    Q_OBJECT
private slots:
    void queryValues_data();
    void queryValues();
    void choice_data();
    void choice();
    void qmakeAsked();
    void distributionQtCore();
};

void TestQtFound::queryValues_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<Values>("values");
    QTest::newRow("two keys") << QByteArray("QT_INSTALL_LIBS:/usr/lib/x86_64-linux-gnu\n"
                                            "QT_INSTALL_PLUGINS:/usr/lib/x86_64-linux-gnu/qt5/plugins\n")
                              << Values{{"QT_INSTALL_LIBS", "/usr/lib/x86_64-linux-gnu"},
                                        {"QT_INSTALL_PLUGINS", "/usr/lib/x86_64-linux-gnu/qt5/plugins"}};
    // The value holds a colon of its own, so a line is split at its first colon only: the key ends
    // before C:/Qt. The carriage return must not stay in the path.
    QTest::newRow("Windows line ends")
        << QByteArray("QT_INSTALL_BINS:C:/Qt/5.15.2/mingw81_64/bin\r\n")
        << Values{{"QT_INSTALL_BINS", "C:/Qt/5.15.2/mingw81_64/bin"}};
    // Paths come back cleaned: the .. step and the closing slash are resolved, so they compare
    // equal to paths written plainly.
    QTest::newRow("not clean") << QByteArray("QT_INSTALL_PLUGINS:/opt/qt/lib/../plugins/\n")
                               << Values{{"QT_INSTALL_PLUGINS", "/opt/qt/plugins"}};
    // Lines without a colon or without a key are dropped, but a key with nothing after its colon
    // stays, with an empty value.
    QTest::newRow("no colon, no key, empty value")
        << QByteArray("qmake says hello\n:/x\nQT_INSTALL_LIBS:\n")
        << Values{{"QT_INSTALL_LIBS", ""}};
}

void TestQtFound::queryValues()
{
    QFETCH(QByteArray, output);
    QFETCH(Values, values);
    QCOMPARE(qmakeQueryValues(output), values);
}

void TestQtFound::choice_data()
{
    QTest::addColumn<QString>("givenBin");
    QTest::addColumn<QString>("givenPlugins");
    QTest::addColumn<bool>("qtCoreKnown");
    QTest::addColumn<bool>("qmakeKnown");
    QTest::addColumn<QString>("bin");
    QTest::addColumn<QString>("plugins");
    QTest::addColumn<QString>("line");
    QTest::newRow("both given") << "/b" << "/p" << true << true << "/b" << "/p" << "";
    // Both sources are known here, and the program's QtCore wins over the qmake.
    QTest::newRow("from the QtCore")
        << "" << "" << true << true << "/core/lib" << "/core/plugins"
        << "Qt taken from the program's QtCore: bin " + QDir::toNativeSeparators("/core/lib")
               + ", plugins " + QDir::toNativeSeparators("/core/plugins");
    // A given folder is never replaced; only the missing one is filled in, and the line names only
    // that one.
    QTest::newRow("the plugins only")
        << "/b" << "" << true << false << "/b" << "/core/plugins"
        << "Qt taken from the program's QtCore: plugins " + QDir::toNativeSeparators("/core/plugins");
    QTest::newRow("no QtCore: the qmake")
        << "" << "" << false << true << "/q/lib" << "/q/plugins"
        << "Qt taken from " + QDir::toNativeSeparators("/usr/bin/qmake") + ": bin "
               + QDir::toNativeSeparators("/q/lib") + ", plugins " + QDir::toNativeSeparators("/q/plugins");
    // The plugins folder given is kept although no Qt is found, and the line asks for the folder
    // still missing.
    QTest::newRow("nothing tells")
        << "" << "/p" << false << false << "" << "/p"
        << "no Qt found (no QtCore the program loaded, no qmake on PATH): give --bin";
}

void TestQtFound::choice()
{
    QFETCH(QString, givenBin);
    QFETCH(QString, givenPlugins);
    QFETCH(bool, qtCoreKnown);
    QFETCH(bool, qmakeKnown);
    QFETCH(QString, bin);
    QFETCH(QString, plugins);
    QFETCH(QString, line);
    // A default-made QtInstallFolders stands for a source that is not known.
    const QtInstallFolders qtCore =
        qtCoreKnown ? QtInstallFolders{"/core/lib", "/core/plugins", "the program's QtCore"}
                    : QtInstallFolders();
    const QtInstallFolders qmake =
        qmakeKnown ? QtInstallFolders{"/q/lib", "/q/plugins", QDir::toNativeSeparators("/usr/bin/qmake")}
                   : QtInstallFolders();
    const QtChoice choice = chooseQtFolders(givenBin, givenPlugins, qtCore, qmake);
    // Found means that both folders are filled, whether given or taken from a source.
    QCOMPARE(choice.found, !bin.isEmpty() && !plugins.isEmpty());
    QCOMPARE(choice.bin, bin);
    QCOMPARE(choice.plugins, plugins);
    QCOMPARE(choice.line, line);
}

// A qmake of the test's own, asked as qmake -query is asked.
void TestQtFound::qmakeAsked()
{
#ifdef Q_OS_WIN
    QSKIP("a qmake script needs a shell");
#else
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString tool = dir.path() + "/qmake";
    QFile script(tool);
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The script exits with 1 unless it gets exactly these arguments in this order, so the folders
    // checked below also prove how the tool was called.
    script.write("#!/bin/sh\n"
                 "[ \"$1 $2 $3\" = '-query QT_INSTALL_LIBS QT_INSTALL_PLUGINS' ] || exit 1\n"
                 "echo QT_INSTALL_LIBS:/opt/qt/lib\n"
                 "echo QT_INSTALL_PLUGINS:/opt/qt/plugins\n");
    // The file must be closed before it is run: this writes out what is buffered, and Linux
    // refuses to execute a file that is still open for writing.
    script.close();
    QVERIFY(script.setPermissions(script.permissions() | QFile::ExeOwner));
    const QtInstallFolders found = qtOfQmake(tool);
    QCOMPARE(found.bin, QString("/opt/qt/lib"));
    QCOMPARE(found.plugins, QString("/opt/qt/plugins"));
    QCOMPARE(found.from, tool);
    // A tool that cannot be started gives unknown folders.
    QVERIFY(!qtOfQmake(dir.path() + "/none").isKnown());
#endif
}

// The distribution's QtCore names its own folder and plugins folder.
void TestQtFound::distributionQtCore()
{
    const QString core = "/usr/lib/x86_64-linux-gnu/libQt5Core.so.5";
    if (!QFileInfo(core).isFile())
        QSKIP("the distribution's Qt 5 is not installed here");
    const QtInstallFolders found = qtOfQtCore(core);
    // On Linux bin stands for the folder of the libraries, here the one QtCore itself lies in.
    QCOMPARE(found.bin, QString("/usr/lib/x86_64-linux-gnu"));
    QCOMPARE(found.plugins, QString("/usr/lib/x86_64-linux-gnu/qt5/plugins"));
    // The same words the choice's line puts after "Qt taken from".
    QCOMPARE(found.from, QString("the program's QtCore"));
}

QTEST_GUILESS_MAIN(TestQtFound)
#include "test_qtfound.moc"
