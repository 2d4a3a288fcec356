// A Qt Quick program's deployment on Linux, its QML modules deployed whole,
// against "cp -rn" of the same files (not a test):
//   bench_qml PROGRAM WORK
// PROGRAM is the tests' Qt Quick program (QtQuick, QtQuick.Window,
// QtQuick.Controls 2), run on the distribution's Qt; a real Update of the
// running program fills the tree. Each round presses Copy into a new folder
// (libraries under their sonames, plugins, the QML modules with their
// qmldir, QML and type files and the modules they depend on, run-paths,
// qt.conf) and copies the folder the first press made, the same files, with
// one "cp -rn" into a new folder, in rotating order; the folder is removed
// and the disk synced between copies.
#include "harness.h"

#include "mywidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTreeWidget>

using namespace bench;

namespace {

const QString sysLib = QStringLiteral("/usr/lib/x86_64-linux-gnu");
const QString sysPlugins = sysLib + "/qt5/plugins";

[[noreturn]] void fail(const QString &what)
{
    std::fprintf(stderr, "qml: %s\n", qPrintable(what));
    std::exit(1);
}

qint64 folderBytes(const QString &folder, int &files)
{
    qint64 total = 0;
    files = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
        ++files;
    }
    return total;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_qml PROGRAM WORK\n");
        return 2;
    }
    QApplication app(argc, argv);
    const int rounds = std::getenv("BENCH_ROUNDS") ? std::atoi(std::getenv("BENCH_ROUNDS")) : 9;
    const QString work = QDir(argv[2]).absolutePath();
    // A name of its own: Update finds the running program by name.
    const QString program = work + "/app/vbqml" + QString::number(QCoreApplication::applicationPid());
    QDir().mkpath(work + "/app");
    if (!QFile::copy(argv[1], program))
        fail("cannot copy the program");
    QFile::setPermissions(program, QFile::permissions(argv[1]));

    QProcess target;
    target.start(program, QStringList());
    QByteArray out;
    while (!out.contains("loaded") && target.waitForReadyRead(30000))
        out += target.readAll();
    if (!out.contains("loaded"))
        fail("the program did not show its window: " + QString::fromLocal8Bit(out));

    MyWidget window;
    window.show();
    QApplication::processEvents();
    window.findChild<QLineEdit *>("lineEditName")->setText(program);
    window.findChild<QLineEdit *>("lineEditBin")->setText(sysLib);
    window.findChild<QLineEdit *>("lineEditPlugins")->setText(sysPlugins);
    window.findChild<QPushButton *>("pushButtonUpdate")->click();
    auto *tree = window.findChild<QTreeWidget *>("treeWidget");
    if (tree->topLevelItemCount() != 5 || tree->topLevelItem(2)->text(0) != "QML"
        || tree->topLevelItem(2)->childCount() < 4)
        fail("Update found no QML modules");
    auto *list = window.findChild<QListWidget *>("listWidget");

    const QString first = work + "/first", dst = work + "/dst";
    auto press = [&](const QString &to) {
        window.findChild<QLineEdit *>("lineEditTo")->setText(to);
        const int before = list->count();
        QApplication::processEvents();
        ::sync();
        const double t = timeOnce([&] { window.findChild<QPushButton *>("pushButtonCopy")->click(); });
        if (list->count() != before)
            fail(list->item(list->count() - 1)->text());
        if (!QFileInfo::exists(to + "/qml/QtQuick/Controls.2/qmldir"))
            fail("no QML modules deployed");
        return t;
    };
    press(first);
    int files = 0;
    const qint64 bytes = folderBytes(first, files);
    auto viaCp = [&] {
        ::sync();
        const double t = runProgram({"cp", "-rn", (first + "/.").toStdString(), dst.toStdString()});
        if (t < 0)
            fail("cp -rn failed");
        return t;
    };

    std::vector<double> cp, copy;
    for (int i = -1; i < rounds; ++i) { // round -1 warms the cache
        for (int k = 0; k < 2; ++k) {
            const bool viaPress = (i + k) % 2 == 0;
            const double t = viaPress ? press(dst) : viaCp();
            int copied = 0;
            if (folderBytes(dst, copied) != bytes || copied != files)
                fail(QString("%1 copied %2 files").arg(viaPress ? "Copy" : "cp").arg(copied));
            QDir(dst).removeRecursively();
            if (i >= 0)
                (viaPress ? copy : cp).push_back(t);
        }
    }
    ::sync();
    window.close();
    target.kill();
    target.waitForFinished();
    const double c = median(cp), p = median(copy);
    char what[160];
    std::snprintf(what, sizeof what,
                  "8. Copy of a Qt Quick program, QML modules whole, distribution Qt, %d files, %.0f MiB",
                  files, double(bytes) / (1 << 20));
    row(what, ms(p, 1), "cp -rn: " + ms(c, 1), p / c, "≤ 1.50");
    return 0;
}
