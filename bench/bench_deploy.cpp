// A Qt program's deployment on Linux, with the fix-ups that let the folder
// run by itself, against "cp -n" of the same files (not a test):
//   bench_deploy PROGRAM WORK
// Two set-ups, each found by a real Update of the running program: the
// distribution's Qt (bin = the system library folder) and a Qt laid out in
// WORK as the Qt installer lays it out (real files named by their full
// version, soname links, the installer's run-paths). Each round presses Copy
// into a new folder (sonames, run-paths, qt.conf) and copies the same files
// with "cp -n" into their folders (made beforehand, not timed), in rotating
// order; the folder is removed and the disk synced between copies. The
// files are the checked rows, the Qt translations and the plugins by module
// that Copy brings.
#include "harness.h"

#include "elfdynamic.h"
#include "mywidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QTreeWidget>

using namespace bench;

namespace {

const QString sysLib = QStringLiteral("/usr/lib/x86_64-linux-gnu");
const QString sysPlugins = sysLib + "/qt5/plugins";

[[noreturn]] void fail(const QString &what)
{
    std::fprintf(stderr, "deploy: %s\n", qPrintable(what));
    std::exit(1);
}

struct Setup
{
    QString name, bin, plugins;
};

// The checked rows after an Update: folder under the root ("" for the root)
// to source files.
QMap<QString, QStringList> checkedRows(MyWidget &window, const QString &pluginsFolder)
{
    QMap<QString, QStringList> rows;
    auto *tree = window.findChild<QTreeWidget *>("treeWidget");
    for (int g = 0; g < tree->topLevelItemCount(); ++g)
        for (int i = 0; i < tree->topLevelItem(g)->childCount(); ++i) {
            QTreeWidgetItem *row = tree->topLevelItem(g)->child(i);
            if (row->checkState(0) != Qt::Checked)
                continue;
            const QString path = row->text(0);
            const QString sub = g == 1 ? QDir(QFileInfo(pluginsFolder).canonicalFilePath())
                                             .relativeFilePath(QFileInfo(path).path())
                                       : QString();
            rows[sub] << path;
        }
    return rows;
}

qint64 bytesOf(const QMap<QString, QStringList> &rows, int &files)
{
    qint64 total = 0;
    files = 0;
    for (const QStringList &list : rows)
        for (const QString &f : list) {
            total += QFileInfo(f).size();
            ++files;
        }
    return total;
}

void measure(const Setup &setup, const QString &program, const QString &work, int rounds)
{
    MyWidget window;
    window.show();
    QApplication::processEvents();
    window.findChild<QLineEdit *>("lineEditName")->setText(program);
    window.findChild<QLineEdit *>("lineEditBin")->setText(setup.bin);
    window.findChild<QLineEdit *>("lineEditPlugins")->setText(setup.plugins);
    window.findChild<QCheckBox *>("checkBoxAddBin")->setChecked(true);
    window.findChild<QPushButton *>("pushButtonUpdate")->click();
    auto *list = window.findChild<QListWidget *>("listWidget");

    QMap<QString, QStringList> rows = checkedRows(window, setup.plugins);
    rows[QString()].prepend(program);
    if (rows.size() < 2 || rows[QString()].size() < 2)
        fail(setup.name + ": Update found too little");

    const QString dst = work + "/dst";
    auto viaCp = [&] {
        for (auto it = rows.constBegin(); it != rows.constEnd(); ++it)
            QDir().mkpath(dst + '/' + it.key());
        ::sync();
        double total = 0;
        for (auto it = rows.constBegin(); it != rows.constEnd(); ++it) {
            std::vector<std::string> args{"cp", "-n"};
            for (const QString &f : it.value())
                args.push_back(f.toStdString());
            args.push_back((dst + '/' + it.key() + '/').toStdString());
            const double t = runProgram(args);
            if (t < 0)
                fail("cp -n failed");
            total += t;
        }
        return total;
    };
    auto viaPress = [&] {
        window.findChild<QLineEdit *>("lineEditTo")->setText(dst);
        auto *button = window.findChild<QPushButton *>("pushButtonCopy");
        const int before = list->count();
        QApplication::processEvents();
        ::sync();
        const double t = timeOnce([&] { button->click(); });
        // Only where the module list went (beside dst) and Copy's closing
        // line, with nothing failed; the note on Qt's translations comes with
        // every Copy that has them.
        QStringList lines;
        for (int i = before; i < list->count(); ++i)
            if (!list->item(i)->text().startsWith("Qt translations: ")
                && !list->item(i)->text().startsWith("plugins by module: "))
                lines << list->item(i)->text();
        const QString last = lines.isEmpty() ? QString() : lines.last();
        if (lines.size() != 2 || !last.startsWith("Copied ") || !last.endsWith(" 0 failed")
            || !lines.first().startsWith("Module list written to "))
            fail(setup.name + ": " + lines.join(" | "));
        if (!QFileInfo::exists(dst + "/qt.conf"))
            fail(setup.name + ": no qt.conf");
        return t;
    };

    // Copy brings Qt's translations of the modules along, into
    // translations/; cp copies the same files from the folder that the
    // module list beside the folder names.
    viaPress();
    {
        QFile listed(dst + ".json");
        if (!listed.open(QIODevice::ReadOnly))
            fail(setup.name + ": no module list beside the folder");
        const QString from = QJsonDocument::fromJson(listed.readAll())
                                 .object()
                                 .value("qtPaths")
                                 .toObject()
                                 .value("translations")
                                 .toString();
        for (const QString &name : QDir(dst + "/translations").entryList(QDir::Files))
            rows["translations"] << from + '/' + name;
    }
    // Copy brings the plugins Qt loads on demand for the deployed modules
    // too, into their families' folders, and the libraries they need: cp
    // copies the same files from the plugins and bin folders.
    {
        QSet<QString> placed;
        for (auto it = rows.constBegin(); it != rows.constEnd(); ++it)
            for (const QString &f : it.value()) {
                // Libraries go by their sonames.
                const QString soname = elfSoname(f);
                const QString name = soname.isEmpty() ? QFileInfo(f).fileName() : soname;
                placed.insert(it.key().isEmpty() ? name : QDir::cleanPath(it.key() + '/' + name));
            }
        QDirIterator it(dst, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            const QString relative = QDir(dst).relativeFilePath(file);
            const QString folder = QFileInfo(relative).path() == "." ? QString()
                                                                     : QFileInfo(relative).path();
            if (placed.contains(QDir::cleanPath(relative)) || folder == "translations")
                continue;
            const QString source = folder.isEmpty() ? setup.bin + '/' + relative
                                                    : setup.plugins + '/' + relative;
            if (QFileInfo(source).isFile() && elfSoname(source) == elfSoname(file))
                rows[folder] << QFileInfo(source).canonicalFilePath();
        }
    }
    QDir(dst).removeRecursively();
    int files = 0;
    const qint64 bytes = bytesOf(rows, files);

    std::vector<double> cp, press;
    for (int i = -1; i < rounds; ++i) { // round -1 warms the cache
        for (int k = 0; k < 2; ++k) {
            const bool first = (i + k) % 2 == 0;
            const double t = first ? viaCp() : viaPress();
            QDir(dst).removeRecursively();
            if (i >= 0)
                (first ? cp : press).push_back(t);
        }
    }
    ::sync();
    window.close();
    const double c = median(cp), p = median(press);
    char what[160];
    std::snprintf(what, sizeof what, "6%s. Copy with the Linux fix-ups, %s, %d files, %.0f MiB",
                  setup.name.startsWith("distribution") ? "a" : "b", qPrintable(setup.name), files,
                  double(bytes) / (1 << 20));
    row(what, ms(p, 1), "cp -n: " + ms(c, 1), p / c, "≤ 1.20");
}

bool run(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.start(program, arguments);
    return p.waitForFinished(120000) && p.exitCode() == 0;
}

// A Qt installation as the installer lays it out, from the system's Qt
// libraries and plugins that the program loads.
Setup makeInstallation(const QString &program, const QString &work)
{
    QProcess probe;
    probe.start(program, QStringList());
    if (!probe.waitForStarted(10000))
        fail("cannot start " + program);
    QProcess::execute("sleep", {"1"});
    QFile maps(QString("/proc/%1/maps").arg(probe.processId()));
    if (!maps.open(QIODevice::ReadOnly))
        fail("no maps");
    QStringList loaded;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const int slash = line.indexOf('/');
        if (slash > 0) {
            const QString path = QString::fromLocal8Bit(line.mid(slash));
            if (!loaded.contains(path))
                loaded << path;
        }
    }
    probe.kill();
    probe.waitForFinished();

    const QString qt = work + "/Qt/5.15/gcc_64";
    QStringList libraries, plugins;
    QDir().mkpath(qt + "/lib");
    for (const QString &path : loaded) {
        const QString name = QFileInfo(path).fileName();
        if (name.startsWith("libQt5") && path.startsWith(sysLib + '/')) {
            const QString soname = elfSoname(path);
            QFile::copy(path, qt + "/lib/" + name);
            QFile::link(name, qt + "/lib/" + soname);
            QFile::link(name, qt + "/lib/" + name.left(name.indexOf(".so") + 3));
            libraries << qt + "/lib/" + name;
        } else if (path.startsWith(sysPlugins + '/')) {
            const QString kind = path.mid(sysPlugins.size() + 1).section('/', 0, 0);
            QDir().mkpath(qt + "/plugins/" + kind);
            const QDir from(sysPlugins + '/' + kind);
            for (const QString &file : from.entryList({"*.so"}, QDir::Files))
                if (QFile::copy(from.filePath(file), qt + "/plugins/" + kind + '/' + file))
                    plugins << qt + "/plugins/" + kind + '/' + file;
        }
    }
    if (libraries.isEmpty() || plugins.isEmpty()
        || !run("patchelf", QStringList{"--set-rpath", "$ORIGIN"} + libraries)
        || !run("patchelf", QStringList{"--set-rpath", "$ORIGIN/../../lib"} + plugins))
        fail("cannot lay out the installation");
    qputenv("QT_PLUGIN_PATH", (qt + "/plugins").toUtf8());
    return {"installer-like Qt", qt + "/lib", qt + "/plugins"};
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_deploy PROGRAM WORK\n");
        return 2;
    }
    QApplication app(argc, argv);
    const int rounds = std::getenv("BENCH_ROUNDS") ? std::atoi(std::getenv("BENCH_ROUNDS")) : 9;
    const QString work = QDir(argv[2]).absolutePath();
    // A name of its own: Update looks for a running program by name.
    const QString program =
        work + "/app/vbdeploy" + QString::number(QCoreApplication::applicationPid());
    QDir().mkpath(work + "/app");
    if (!QFile::copy(argv[1], program))
        fail("cannot copy the program");
    QFile::setPermissions(program, QFile::permissions(argv[1]));

    measure({"distribution Qt", sysLib, sysPlugins}, program, work, rounds);
    measure(makeInstallation(program, work), program, work, rounds);
    return 0;
}
