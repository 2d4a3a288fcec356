// The window's Check button on its real widgets: a Qt program on the
// distribution's Qt deployed with Update and Copy, then Check pressed. It
// stays disabled until the destination exists; on the complete folder it
// gives the check's pass line, and with platforms/ taken out the failure
// line that names what is missing there. Check changes no file.

#include "deployedrun.h"
#include "probe.h"
#include "testutil.h"

#include <QtTest>

#include <unistd.h>

class TestCheckButton : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void checksTheFolderCopyWrote();
};

namespace {

// The lines the message list gained from index from on.
QStringList linesFrom(Ui::Form *ui, int from)
{
    QStringList lines;
    for (int i = from; i < ui->listWidget->count(); ++i)
        lines << ui->listWidget->item(i)->text();
    return lines;
}

// Every file below folder with its size and time of change.
QStringList listing(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        files << info.filePath() + ' ' + QString::number(info.size()) + ' '
                + QString::number(info.lastModified().toMSecsSinceEpoch());
    }
    files.sort();
    return files;
}

// Presses Check and waits until the check is over (the button back).
QStringList check(Ui::Form *ui, MyWidget &w)
{
    const int before = ui->listWidget->count();
    QTest::mouseClick(ui->pushButtonCheck, Qt::LeftButton);
    // The window goes on while the check runs.
    if (!QTest::qWaitFor([&] { return MyWidgetProbe::checkProcess(w)->state() != QProcess::NotRunning
                                      || ui->listWidget->count() > before + 1; }, 10000))
        return {"the check did not start"};
    if (!QTest::qWaitFor([&] { return MyWidgetProbe::checkProcess(w)->state() == QProcess::NotRunning
                                      && ui->pushButtonCheck->isEnabled(); }, 150000))
        return {"the check did not end"};
    return linesFrom(ui, before);
}

} // namespace

void TestCheckButton::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("the check runs the program in a mount namespace of its own (the tests run as root in CI)");
}

void TestCheckButton::checksTheFolderCopyWrote()
{
    QTemporaryDir tmp;
    const QString root = QDir(tmp.path()).canonicalPath();
    QDir::setCurrent(root);
    const QString appName = "checked-" + QString::number(QCoreApplication::applicationPid());
    const QString app = root + "/build/" + appName;
    QVERIFY(QDir().mkpath(root + "/build"));
    QVERIFY(QFile::copy(E2E_APP_PATH, app));
    QVERIFY(QFile::setPermissions(app, QFile::permissions(E2E_APP_PATH)));

    MyWidget w;
    MyWidgetProbe::setCheckTool(w, DEPLOY_CLI_PATH);
    Ui::Form *ui = MyWidgetProbe::ui(w);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    typeFields(ui, app, sysLib, sysPlugins, "<ExeDir>/../deploy/<BaseName>");
    // Nothing to check before Copy made the destination.
    QVERIFY(!ui->pushButtonCheck->isEnabled());

    QTest::mouseClick(ui->pushButtonUpdate, Qt::LeftButton);
    QVERIFY(ui->treeWidget->topLevelItemCount() >= 4);
    QTest::mouseClick(ui->pushButtonCopy, Qt::LeftButton);
    const QString deployed = root + "/deploy/" + appName;
    QVERIFY(QFileInfo(deployed + "/platforms/libqxcb.so").isFile());
    QVERIFY(ui->pushButtonCheck->isEnabled());

    // The complete folder: the pass line, and no file changed.
    const QStringList before = listing(root + "/deploy");
    const QStringList passed = check(ui, w);
    QVERIFY2(!passed.filter("verify: ran alone on X11").isEmpty(), qPrintable(passed.join('\n')));
    QVERIFY2(passed.filter("does not run alone").isEmpty(), qPrintable(passed.join('\n')));
    QCOMPARE(listing(root + "/deploy"), before);

    // Without platforms/: the failure line names the plugin missing there.
    QVERIFY(QDir(deployed + "/platforms").removeRecursively());
    const QStringList failed = check(ui, w);
    QVERIFY2(!failed.filter(QRegularExpression("^verify: " + QRegularExpression::escape(deployed)
                                               + "/platforms/libqxcb.so is missing from the folder"))
                  .isEmpty(),
             qPrintable(failed.join('\n')));
    QVERIFY2(!failed.filter("does not run alone").isEmpty(), qPrintable(failed.join('\n')));

    w.close();
    MyWidgetProbe::process(w)->waitForFinished(10000);
}

QTEST_MAIN(TestCheckButton)
#include "test_check_button.moc"
