// The aim gesture on the real window: press on the aim button, drag onto
// another program's window, release there. The pointer is driven with xdotool
// on the test's X server, in the X server's pixels; the tests also run with
// Qt's scale factor (QT_SCALE_FACTOR), where Qt's pixels are larger.
#include "probe.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

namespace {

bool xdotool(const QStringList &arguments)
{
    return QProcess::execute("xdotool", arguments) == 0;
}

QString pointArg(int v)
{
    return QString::number(v);
}

// A global position in Qt's device-independent pixels as the X server's
// pixels (the screen starts at the origin).
QPoint toScreenPixels(const QPoint &p)
{
    const qreal ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
    return QPoint(qRound(p.x() * ratio), qRound(p.y() * ratio));
}

} // namespace

class TestAimGesture : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void releaseOverAnotherProgramsWindow();
    void releaseOverNoWindow();

private:
    // Presses the left button on the aim button and checks the cross pointer.
    void pressOnAimButton();
    void releaseAt(int x, int y);

    QTemporaryDir *dir = nullptr;
    MyWidget *w = nullptr;
    Ui::Form *ui = nullptr;
};

void TestAimGesture::init()
{
    dir = new QTemporaryDir;
    QVERIFY(dir->isValid());
    QDir::setCurrent(dir->path()); // the window keeps its settings file here
    w = new MyWidget;
    ui = MyWidgetProbe::ui(*w);
    w->move(20, 20);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    w->activateWindow();
}

void TestAimGesture::cleanup()
{
    xdotool({"mouseup", "1"}); // never leave the button held for the next test
    delete w;
    w = nullptr;
    delete dir;
    dir = nullptr;
}

void TestAimGesture::pressOnAimButton()
{
    QToolButton *aim = ui->toolButtonAim;
    const QPoint centre = aim->mapToGlobal(aim->rect().center());
    const QPoint pixel = toScreenPixels(centre);
    QCOMPARE(w->cursor().shape(), Qt::ArrowCursor);
    QVERIFY(xdotool({"mousemove", "--sync", pointArg(pixel.x()), pointArg(pixel.y())}));
    QTRY_VERIFY(aim->underMouse() || (QCursor::pos() - centre).manhattanLength() <= 2);
    QVERIFY(xdotool({"mousedown", "1"}));
    QTRY_COMPARE(w->cursor().shape(), Qt::CrossCursor);
    QVERIFY(aim->isDown());
}

void TestAimGesture::releaseAt(int x, int y)
{
    QVERIFY(xdotool({"mousemove", "--sync", pointArg(x), pointArg(y), "mouseup", "1"}));
    QTRY_COMPARE(w->cursor().shape(), Qt::ArrowCursor);
}

void TestAimGesture::releaseOverAnotherProgramsWindow()
{
    const QString title = QString("vantrell-aim-target-%1").arg(QCoreApplication::applicationPid());
    QProcess xlogo;
    // Far from the screen's origin: in Qt's pixels of a scaled screen its
    // place is somewhere else (on Vantrell's window, or on no window).
    xlogo.start("xlogo", {"-geometry", "200x160+900+700", "-title", title});
    QVERIFY(xlogo.waitForStarted());

    QProcess geometry;
    geometry.start("timeout", {"20", "xdotool", "search", "--sync", "--onlyvisible", "--name",
                               title, "windowraise", "getwindowgeometry", "--shell"});
    QVERIFY(geometry.waitForFinished(30000));
    QCOMPARE(geometry.exitCode(), 0);
    QRect rect;
    for (const QByteArray &line : geometry.readAllStandardOutput().split('\n')) {
        const int value = line.mid(line.indexOf('=') + 1).toInt();
        if (line.startsWith("X="))
            rect.moveLeft(value);
        else if (line.startsWith("Y="))
            rect.moveTop(value);
        else if (line.startsWith("WIDTH="))
            rect.setWidth(value);
        else if (line.startsWith("HEIGHT="))
            rect.setHeight(value);
    }
    QVERIFY(rect.width() > 0 && rect.height() > 0);

    ui->lineEditName->setText("before");
    QSignalSpy released(ui->toolButtonAim, SIGNAL(leftMouseRelease(QPoint)));
    pressOnAimButton();
    releaseAt(rect.center().x(), rect.center().y());
    QTRY_COMPARE(ui->lineEditName->text(), QFileInfo("/usr/bin/xlogo").canonicalFilePath());
    QCOMPARE(w->cursor().shape(), Qt::ArrowCursor);
    // The signal still speaks Qt's pixels.
    QCOMPARE(released.count(), 1);
    const QPoint reported = released.at(0).at(0).toPoint();
    QVERIFY2((toScreenPixels(reported) - rect.center()).manhattanLength() <= 4,
             qPrintable(QString("reported (%1, %2)").arg(reported.x()).arg(reported.y())));

    xlogo.kill();
    xlogo.waitForFinished();
}

void TestAimGesture::releaseOverNoWindow()
{
    ui->lineEditName->setText("unchanged");
    const int messages = ui->listWidget->count();
    pressOnAimButton();
    // The bottom right corner of the screen: no window there, only the root.
    const QPoint corner = toScreenPixels(QGuiApplication::primaryScreen()->geometry().bottomRight());
    releaseAt(corner.x() - 3, corner.y() - 3);
    QCOMPARE(ui->lineEditName->text(), QString("unchanged"));
    QCOMPARE(ui->listWidget->count(), messages); // nothing reported
}

QTEST_MAIN(TestAimGesture)
#include "test_aim_gesture.moc"
