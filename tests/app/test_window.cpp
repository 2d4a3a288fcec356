// The window around the actions: the message list, closing with a running
// target, and the four path pickers.

#include "probe.h"
#include "testutil.h"

#include <QFileDialog>
#include <QScrollBar>
#include <QtTest>

#include <csignal>
#include <sys/types.h>

namespace {

// Tells whether a process still runs, by Linux's /proc. Both tests that end a target use it, so a
// child that has died but was not yet waited for must count as gone.
bool alive(qint64 pid)
{
    // A zombie still has a /proc entry: look at its state too.
    QFile stat(QString("/proc/%1/stat").arg(pid));
    // Once a process has been reaped its /proc entry is gone and the open fails.
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    // The state letter follows the program's name, which stands in parentheses and may itself hold
    // spaces or a ')'. Hence the search for the last ')': in "77 (sleep) Z 1" it is at 9, and the
    // letter at 9 + 2 = 11 is Z.
    const QByteArray s = stat.readAll();
    return !s.mid(s.lastIndexOf(')') + 2, 1).startsWith('Z');
}

} // namespace

// QtTest calls init() before and cleanup() after every test function and every data row, so each
// starts with a new window in a new, empty current folder. The tests drive the widgets through ui
// and reach the window's private parts through MyWidgetProbe.
class TestWindow : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void messageList();
    void longMessageShownWhole();
    void closeAsksTargetToEnd();
    void targetIgnoringTheRequestDiesWithTheWindow();
    void pickers_data();
    void pickers();

private:
    QTemporaryDir *dir = nullptr;
    MyWidget *w = nullptr;
    Ui::Form *ui = nullptr;
};

void TestWindow::init()
{
    dir = new QTemporaryDir;
    // The current folder is changed before the window is made: the tests look for settings.ini in
    // this folder, not in the one they were started from.
    QDir::setCurrent(dir->path());
    w = new MyWidget;
    ui = MyWidgetProbe::ui(*w);
    w->show();
    // Item rectangles, the viewport's width and the scroll bar's range are compared below, and
    // they count only once the window is laid out on the screen.
    QVERIFY(QTest::qWaitForWindowExposed(w));
}

void TestWindow::cleanup()
{
    // May be null here, when a test deleted the window itself; deleting null does nothing. The
    // window goes before its folder, and the current folder is left before it is removed.
    delete w;
    QDir::setCurrent(QDir::tempPath());
    delete dir;
}

void TestWindow::messageList()
{
    QScrollBar *bar = ui->listWidget->verticalScrollBar();
    for (int i = 0; i < 100; ++i)
        MyWidgetProbe::appendMessage(*w, QString("update line %1").arg(i));
    QCoreApplication::processEvents();
    QCOMPARE(ui->listWidget->count(), 100);
    // A precondition of the two position checks: with a list that fits its view, value and maximum
    // would both be 0 and both checks would pass whatever the code did.
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), 0); // appended without moving the view

    MyWidgetProbe::logMessage(*w, "last");
    QCoreApplication::processEvents();
    // The hundred lines before it have the indexes 0 to 99.
    QCOMPARE(ui->listWidget->item(100)->text(), QString("last"));
    QCOMPARE(bar->value(), bar->maximum()); // scrolled to the new line
}

// A line longer than the list is wide, as Copy's closing line is at the
// window's default size: it is shown whole, over several lines, and its
// tooltip holds it too.
void TestWindow::longMessageShownWhole()
{
    const QString line = "Copied 179 files (71.2 MB) into " + dir->path()
        + "/build-release/app/deploy/vantrell: 0 already there, 0 failed";
    MyWidgetProbe::logMessage(*w, "short");
    MyWidgetProbe::logMessage(*w, line);
    QCoreApplication::processEvents();
    QListWidget *list = ui->listWidget;
    const QFontMetrics metrics(list->font());
    // Guards the test itself: a line that fits would need no wrapping, and the height checks below
    // would prove nothing. Its width depends on the font and on the temporary folder's path.
    QVERIFY2(metrics.horizontalAdvance(line) > list->viewport()->width(),
             "the line fits the list at the default size: not a long line");
    QListWidgetItem *item = list->item(1);
    QCOMPARE(item->toolTip(), line);
    const QRect shown = list->visualItemRect(item);
    QVERIFY2(shown.right() <= list->viewport()->width(), "the line runs past the list's edge");
    // The height the text takes when wrapped at the width it was given. The 10000 is just a bound
    // high enough not to limit the result.
    const QRect needed =
        metrics.boundingRect(QRect(0, 0, shown.width(), 10000), Qt::TextWordWrap, line);
    QVERIFY2(needed.height() <= shown.height(),
             qPrintable(QString("the line needs %1 pixels of height, shown in %2")
                            .arg(needed.height()).arg(shown.height())));
    QVERIFY(needed.height() > metrics.height()); // over several lines
    QVERIFY(list->visualItemRect(list->item(0)).height() < shown.height()); // a short one: one
}

void TestWindow::closeAsksTargetToEnd()
{
    // With exec, sleep takes over the shell's process, so the pid read below is that of the
    // process which is asked to end.
    ui->lineEditName->setText(writeScript(dir->filePath("sleeper"), "exec sleep 1000\n"));
    QTest::mouseClick(ui->pushButtonRun, Qt::LeftButton);
    QTRY_VERIFY(MyWidgetProbe::processRunning(*w));
    // Read while the target runs: QProcess gives 0 once it has ended.
    const qint64 pid = MyWidgetProbe::process(*w)->processId();

    QVERIFY(w->close());
    QVERIFY(!w->isVisible());
    QTRY_VERIFY(!alive(pid));
    QVERIFY(QFile::exists(dir->filePath("settings.ini")));
}

void TestWindow::targetIgnoringTheRequestDiesWithTheWindow()
{
    const QString armed = dir->filePath("armed");
    // The marker file is made after the trap is set. Waiting for it, and not just for a running
    // process, keeps the request to end from arriving while the shell would still obey it.
    ui->lineEditName->setText(writeScript(
        dir->filePath("stubborn"),
        "trap '' TERM\ntouch '" + armed.toUtf8() + "'\nwhile :; do sleep 1; done\n"));
    QTest::mouseClick(ui->pushButtonRun, Qt::LeftButton);
    QTRY_VERIFY(QFile::exists(armed));
    const qint64 pid = MyWidgetProbe::process(*w)->processId();

    w->close();
    QTest::qWait(200);
    QVERIFY(alive(pid)); // asked, not forced
    // The destructor must have ended the target by the time it returns, so the check after it does
    // not wait. The pointer is cleared for cleanup(), which deletes it again.
    delete w;
    w = nullptr;
    QVERIFY(!alive(pid));
}

void TestWindow::pickers_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("startField");
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("accept");

    for (bool accept : {true, false}) {
        const char *how = accept ? "pick" : "cancel";
        QTest::addRow("bin %s", how) << "toolButtonBin" << "lineEditBin" << "lineEditBin" << accept;
        QTest::addRow("plugins %s", how)
            << "toolButtonPlugins" << "lineEditPlugins" << "lineEditPlugins" << accept;
        // The one picker that starts from another field than it fills: it opens at the program's
        // folder and writes into lineEditTo.
        QTest::addRow("to %s", how) << "toolButtonTo" << "lineEditName" << "lineEditTo" << accept;
        QTest::addRow("name %s", how) << "toolButtonName" << "lineEditName" << "lineEditName" << accept;
    }
}

void TestWindow::pickers()
{
    QFETCH(QString, button);
    QFETCH(QString, startField);
    QFETCH(QString, field);
    QFETCH(bool, accept);

    const bool file = button == "toolButtonName";
    QDir(dir->path()).mkpath("start");
    QDir(dir->path()).mkpath("chosen");
    const QString start = QDir(dir->path()).canonicalPath() + "/start";
    const QString chosen = QDir(dir->path()).canonicalPath() + "/chosen";
    writeScript(start + "/app", "");
    writeScript(chosen + "/tool", "");

    auto *startEdit = w->findChild<QLineEdit *>(startField);
    auto *edit = w->findChild<QLineEdit *>(field);
    // A field with a program's path must open the dialog at the folder of that file, so both forms
    // lead to the same expected folder, start.
    startEdit->setText(file || startField == "lineEditName" ? start + "/app" : start);
    if (edit != startEdit)
        edit->setText("<ExeDir>/<BaseName>");
    const QString before = edit->text();

    QString seenFolder, seenCaption;
    QStringList seenFilters;
    QWidget *seenParent = nullptr;
    QTimer poll; // until the dialog is up
    poll.setInterval(20);
    // The click below does not return until the modal dialog is closed, so the dialog is handled
    // from a timer that fires inside its event loop. What it showed is stored and compared after
    // the click.
    connect(&poll, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        poll.stop();
        seenFolder = dialog->directory().absolutePath();
        seenCaption = dialog->windowTitle();
        seenFilters = dialog->nameFilters();
        seenParent = dialog->parentWidget();
        if (!accept) {
            dialog->reject();
            return;
        }
        // Type the full path, as a user may.
        auto *typed = dialog->findChild<QLineEdit *>("fileNameEdit");
        // The name Qt's own dialog gives its input line; main() turns the native dialogs off so
        // that it exists.
        QVERIFY(typed);
        typed->setText(file ? chosen + "/tool" : chosen);
        // accept() is protected in QFileDialog, but as a slot it can be called by name.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    poll.start();
    QTest::mouseClick(w->findChild<QWidget *>(button), Qt::LeftButton);

    QCOMPARE(seenParent, static_cast<QWidget *>(w));
    QCOMPARE(seenFolder, start);
    QCOMPARE(seenCaption, file ? QString("Select file") : QString("Select directory"));
    if (file)
        QCOMPARE(seenFilters, QStringList{"Executable(*)"});
    QCOMPARE(edit->text(), accept ? (file ? chosen + "/tool" : chosen) : before);
    QCOMPARE(ui->listWidget->count(), 0);
    QVERIFY(!QFile::exists(dir->filePath("settings.ini")));
}

int main(int argc, char **argv)
{
    // The standard dialogs as Qt widgets, so that the test can drive them.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication app(argc, argv);
    TestWindow test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_window.moc"
