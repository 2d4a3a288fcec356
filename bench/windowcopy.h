// The set-up and the rounds shared by the benchmarks that time a Copy press
// of a running Qt program's deployment against cp (not a test).
//
// The program is copied under a name of its own (Update finds it by name),
// started, and waited for until it prints "loaded"; a real Update fills the
// tree with the distribution's Qt in the bin and plugins fields. The first
// press makes the folder that tells which files a deployment holds. Each
// round then copies the same files three ways into a new, empty folder, in
// rotating order, with the folder removed and the disk synced between
// copies:
//   - a Copy press;
//   - "cp -rLn" of a mirror of the folder whose entries are links to the
//     files the press copies from (the Qt installation's own files), so
//     that cp reads what Copy reads;
//   - "cp -rn" of the folder the first press made.
// The two cp figures differ on their own: a file written a moment ago sits
// in the page cache in larger pieces than a library that programs have
// mapped, and cp copies it about 1.5 times as fast (libQt5WebEngineCore,
// 125 MiB: 35 ms from a fresh copy, 53 ms from /usr/lib). The ratio with a
// goal is taken against the copy from the same sources; the other is given
// for comparison with earlier tables.
#pragma once

#include "harness.h"

#include "mywidget.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTreeWidget>

#include <functional>

namespace bench {

const QString sysLib = QStringLiteral("/usr/lib/x86_64-linux-gnu");
const QString sysPlugins = sysLib + "/qt5/plugins";

class WindowCopy
{
public:
    // who names the benchmark in failure lines.
    explicit WindowCopy(const char *who) : who_(who) {}

    [[noreturn]] void fail(const QString &what) const
    {
        std::fprintf(stderr, "%s: %s\n", who_, qPrintable(what));
        std::exit(1);
    }

    static qint64 folderBytes(const QString &folder, int &files)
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

    // Copies source into work/app under prefix + this process's id, starts
    // it with arguments and waits for its "loaded"; then shows the window
    // and presses Update on it.
    void start(const QString &work, const QString &source, const QString &prefix,
               const QStringList &arguments)
    {
        work_ = work;
        program_ = work + "/app/" + prefix + QString::number(QCoreApplication::applicationPid());
        QDir().mkpath(work + "/app");
        if (!QFile::copy(source, program_))
            fail("cannot copy the program");
        QFile::setPermissions(program_, QFile::permissions(source));
        target_.start(program_, arguments);
        QByteArray out;
        while (!out.contains("loaded") && target_.waitForReadyRead(30000))
            out += target_.readAll();
        if (!out.contains("loaded"))
            fail("the program did not show its window: " + QString::fromLocal8Bit(out));

        window_.show();
        QApplication::processEvents();
        window_.findChild<QLineEdit *>("lineEditName")->setText(program_);
        window_.findChild<QLineEdit *>("lineEditBin")->setText(sysLib);
        window_.findChild<QLineEdit *>("lineEditPlugins")->setText(sysPlugins);
        window_.findChild<QPushButton *>("pushButtonUpdate")->click();
        list_ = window_.findChild<QListWidget *>("listWidget");
    }

    QTreeWidget *tree() { return window_.findChild<QTreeWidget *>("treeWidget"); }

    // What a press may add to the message list before the line on its module
    // list and its closing line (lines expected), and what must be in the
    // folder after it.
    void expect(int lines, std::function<bool(const QString &)> lineOk,
                std::function<QString(const QString &)> folderFault)
    {
        lines_ = lines;
        lineOk_ = std::move(lineOk);
        folderFault_ = std::move(folderFault);
    }

    struct Result
    {
        int files = 0;
        qint64 bytes = 0;
        double press = 0, fromSources = 0, fromFolder = 0; // medians, seconds
    };

    Result run(int rounds)
    {
        const QString first = work_ + "/first", mirror = work_ + "/mirror", dst = work_ + "/dst";
        press(first);
        Result r;
        r.bytes = folderBytes(first, r.files);
        makeMirror(first, mirror);

        std::vector<double> byPress, bySources, byFolder;
        for (int i = -1; i < rounds; ++i) { // round -1 warms the cache
            for (int k = 0; k < 3; ++k) {
                const int way = (i + 3 + k) % 3;
                double t = 0;
                if (way == 0)
                    t = press(dst);
                else
                    t = viaCp(way == 1 ? "-rLn" : "-rn", way == 1 ? mirror : first, dst);
                // The mirror's executables are the sources, before their fix-ups.
                int copied = 0;
                const qint64 bytes = folderBytes(dst, copied);
                if ((way != 1 && bytes != r.bytes) || copied != r.files)
                    fail(QString("%1 copied %2 files").arg(way == 0 ? "Copy" : "cp").arg(copied));
                QDir(dst).removeRecursively();
                if (i >= 0)
                    (way == 0 ? byPress : way == 1 ? bySources : byFolder).push_back(t);
            }
        }
        ::sync();
        window_.close();
        target_.kill();
        target_.waitForFinished();
        r.press = median(byPress);
        r.fromSources = median(bySources);
        r.fromFolder = median(byFolder);
        return r;
    }

    // The rows: the goal against cp from the same sources, the other for
    // comparison.
    static void rows(const std::string &what, const Result &r, const std::string &goal)
    {
        char size[96];
        std::snprintf(size, sizeof size, ", %d files, %.0f MiB", r.files,
                      double(r.bytes) / (1 << 20));
        row(what + size, ms(r.press, 1), "cp -rLn from the same sources: " + ms(r.fromSources, 1),
            r.press / r.fromSources, goal);
        row(what + ", against cp -rn of the deployed folder", ms(r.press, 1),
            "cp -rn: " + ms(r.fromFolder, 1), r.press / r.fromFolder, "(info)");
    }

private:
    double press(const QString &to)
    {
        window_.findChild<QLineEdit *>("lineEditTo")->setText(to);
        const int before = list_->count();
        QApplication::processEvents();
        ::sync();
        const double t =
            timeOnce([&] { window_.findChild<QPushButton *>("pushButtonCopy")->click(); });
        // The lines expected, where the module list went (beside the
        // folder), then Copy's closing line with nothing failed; the note on
        // Qt's translations comes with every Copy that has them.
        QStringList lines;
        for (int i = before; i < list_->count(); ++i)
            if (!list_->item(i)->text().startsWith("Qt translations: ")
                && !list_->item(i)->text().startsWith("plugins by module: "))
                lines << list_->item(i)->text();
        const QString closing = lines.isEmpty() ? QString() : lines.last();
        if (lines.size() != lines_ + 2 || !closing.startsWith("Copied ")
            || !closing.endsWith(" 0 failed")
            || !lines.at(lines.size() - 2).startsWith("Module list written to "))
            fail(lines.isEmpty() ? QString("no line") : lines.join('\n'));
        if (lines_ > 0 && !lineOk_(lines.at(lines.size() - 3)))
            fail(lines.at(lines.size() - 3));
        const QString fault = folderFault_(to);
        if (!fault.isEmpty())
            fail(fault);
        return t;
    }

    double viaCp(const char *options, const QString &from, const QString &to)
    {
        ::sync();
        const double t = runProgram({"cp", options, (from + "/.").toStdString(), to.toStdString()});
        if (t < 0)
            fail(QString("cp %1 failed").arg(options));
        return t;
    }

    // Where the press took the deployed file rel from: the program, the
    // distribution's library folder, its Qt folder (qml, libexec), its
    // plugins folder or Qt's data folder (resources, translations). Empty for the files
    // the press writes itself (qt.conf).
    QString sourceOf(const QString &rel) const
    {
        if (rel == QFileInfo(program_).fileName())
            return program_;
        if (rel.endsWith("qt.conf"))
            return QString();
        for (const QString &top :
             {sysLib, sysLib + "/qt5", sysPlugins, QStringLiteral("/usr/share/qt5")}) {
            const QString candidate = top + '/' + rel;
            if (QFileInfo(candidate).isFile())
                return candidate;
        }
        fail("no source found for " + rel);
    }

    void makeMirror(const QString &first, const QString &mirror) const
    {
        QDirIterator it(first, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString rel = QDir(first).relativeFilePath(path);
            const QString into = mirror + '/' + rel;
            QDir().mkpath(QFileInfo(into).path());
            const QString source = sourceOf(rel);
            if (!(source.isEmpty() ? QFile::copy(path, into) : QFile::link(source, into)))
                fail("cannot make the mirror entry " + into);
        }
    }

    const char *who_;
    QString work_, program_;
    QProcess target_;
    MyWidget window_;
    QListWidget *list_ = nullptr;
    int lines_ = 0;
    std::function<bool(const QString &)> lineOk_;
    std::function<QString(const QString &)> folderFault_;
};

} // namespace bench
