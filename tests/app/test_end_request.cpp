// The real window, started as a program, asked by the system to end: it does
// what closing it does.

#include "probe.h"
#include "testutil.h"

#include <QtTest>

#include <csignal>
#include <sys/types.h>

namespace {

bool alive(qint64 pid)
{
    // A zombie still has a /proc entry: look at its state too.
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray s = stat.readAll();
    return !s.mid(s.lastIndexOf(')') + 2, 1).startsWith('Z');
}

// Runs a tool to its end: true when it exited with 0; its output in out.
bool runTool(const QString &program, const QStringList &arguments, QByteArray *out = nullptr)
{
    QProcess tool;
    tool.start(program, arguments);
    if (!tool.waitForFinished(60000)) {
        tool.kill();
        tool.waitForFinished();
        return false;
    }
    if (out)
        *out = tool.readAllStandardOutput();
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

// What the test started, ended on every way out.
struct Started
{
    QProcess window;
    qint64 target = 0;
    ~Started()
    {
        if (target > 0 && alive(target))
            ::kill(pid_t(target), SIGKILL);
        if (window.state() != QProcess::NotRunning) {
            window.kill();
            window.waitForFinished();
        }
    }
};

} // namespace

class TestEndRequest : public QObject
{
    Q_OBJECT
private slots:
    void endRequestClosesTheWindow_data();
    void endRequestClosesTheWindow();
};

void TestEndRequest::endRequestClosesTheWindow_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGHUP") << int(SIGHUP);
    QTest::newRow("SIGINT") << int(SIGINT);
}

// Started with a target in its launch arguments and a settings folder of its
// own, Run pressed, then the signal: the window ends, the target it started
// has ended, and settings.ini holds the fields.
void TestEndRequest::endRequestClosesTheWindow()
{
    QFETCH(int, signal);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = QDir(dir.path()).canonicalPath();
    QVERIFY(QDir().mkpath(root + "/build/release") && QDir().mkpath(root + "/qt/bin")
            && QDir().mkpath(root + "/layout"));
    const QString pidFile = root + "/target.pid";
    writeScript(root + "/build/release/target",
                "echo $$ > '" + pidFile.toUtf8() + ".new'\nmv '" + pidFile.toUtf8() + ".new' '"
                    + pidFile.toUtf8() + "'\nexec sleep 1000\n");

    Started started;
    started.window.setWorkingDirectory(root);
    started.window.start(VANTRELL_PATH, {root + "/build", "release", "target", root + "/qt/bin"});
    QVERIFY(started.window.waitForStarted(10000));
    QByteArray found, geometry;
    QVERIFY(runTool("xdotool",
                    {"search", "--sync", "--onlyvisible", "--pid",
                     QString::number(started.window.processId())},
                    &found));
    const QString id = QString::fromLatin1(found.split('\n').value(0));
    QVERIFY2(!id.isEmpty(), "no window");
    QVERIFY(runTool("xdotool", {"getwindowgeometry", "--shell", id}, &geometry));
    QSize size;
    for (const QByteArray &line : geometry.split('\n')) {
        if (line.startsWith("WIDTH="))
            size.setWidth(line.mid(6).toInt());
        if (line.startsWith("HEIGHT="))
            size.setHeight(line.mid(7).toInt());
    }
    QVERIFY2(size.isValid(), geometry.constData());

    // The same form at the same size here tells where Run lies in it.
    QPoint run;
    {
        QDir::setCurrent(root + "/layout");
        MyWidget same;
        same.resize(size);
        same.show();
        QVERIFY(QTest::qWaitForWindowExposed(&same));
        QPushButton *button = MyWidgetProbe::ui(same)->pushButtonRun;
        run = button->mapTo(&same, button->rect().center());
    }
    // Other tests' windows may lie over it on the shared screen: it is
    // raised first, and the press lands on its Run button.
    QVERIFY(runTool("xdotool", {"windowraise", id}));
    QVERIFY(runTool("xdotool", {"mousemove", "--sync", "--window", id, QString::number(run.x()),
                                QString::number(run.y()), "click", "1"}));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(pidFile), 20000);
    QFile pid(pidFile);
    QVERIFY(pid.open(QIODevice::ReadOnly));
    started.target = pid.readAll().trimmed().toLongLong();
    QVERIFY(started.target > 0 && alive(started.target));

    QCOMPARE(::kill(pid_t(started.window.processId()), signal), 0);
    QVERIFY(started.window.waitForFinished(20000));
    QCOMPARE(started.window.exitStatus(), QProcess::NormalExit);
    QTRY_VERIFY_WITH_TIMEOUT(!alive(started.target), 20000);

    QSettings settings(root + "/settings.ini", QSettings::IniFormat);
    QCOMPARE(settings.value("Paths/name").toString(), root + "/build/release/target");
    QCOMPARE(settings.value("Paths/bin").toString(), root + "/qt/bin");
    QCOMPARE(settings.value("Paths/plugins").toString(), root + "/qt/plugins");
    QVERIFY(settings.contains("Other/addBinToEnvironment"));
}

QTEST_MAIN(TestEndRequest)
#include "test_end_request.moc"
