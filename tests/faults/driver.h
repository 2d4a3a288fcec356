#pragma once

// The fault tests' tools: the real window in a process of its own (so that it
// can run as another user or under a file size limit), file snapshots, and
// test folders that another user can enter.

#include "../deploy/treesnapshot.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace fault {

inline bool isRoot()
{
    return ::geteuid() == 0;
}

// True when the tests can take the part of an unprivileged user: as root
// through setpriv; as an ordinary user the permissions bind anyway.
inline bool canDropPrivileges()
{
    return !isRoot() || !QStandardPaths::findExecutable("setpriv").isEmpty();
}

// Gives a folder (and its files) to the unprivileged user, or opens it to
// all for reading and entering.
inline bool chownToNobody(const QString &path)
{
    if (!isRoot())
        return true;
    return ::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0;
}

inline bool setMode(const QString &path, int mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

// A test folder that every user may enter, with the programs the tests run
// copied into it (the build folder may lie where another user cannot go).
class Work
{
public:
    Work()
    {
        if (dir.isValid())
            setMode(dir.path(), 0755);
        // The folder's path may pass through a link (/tmp elsewhere).
        root = QDir(dir.path()).canonicalPath();
    }
    ~Work()
    {
        // Let the folder be removed whatever a test did to the modes.
        QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            setMode(it.next(), 0755);
    }
    QString path(const QString &relative) const { return root + '/' + relative; }

    // A copy of a built program or library under the folder, made once.
    QString program(const QString &built, const QString &relative)
    {
        const QString target = path(relative);
        if (!QFileInfo::exists(target)) {
            QDir().mkpath(QFileInfo(target).path());
            if (!QFile::copy(built, target))
                return QString();
            setMode(target, 0755);
        }
        return target;
    }

    QTemporaryDir dir;
    QString root;
};

// The real window run by fault_window, one command at a time.
class Window
{
public:
    struct Options
    {
        bool unprivileged = false;
        qint64 fileSizeLimit = 0;
        QMap<QString, QString> environment;
    };

    ~Window() { stop(); }

    bool start(Work &work, const QString &currentDir, const Options &options)
    {
        const QString program = work.program(FAULT_WINDOW, "bin/fault_window");
        if (program.isEmpty())
            return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        if (options.fileSizeLimit > 0)
            env.insert("FAULT_FSIZE", QString::number(options.fileSizeLimit));
        // The unprivileged user has no home of its own.
        if (options.unprivileged && isRoot())
            env.insert("XDG_RUNTIME_DIR", work.path("runtime"));
        for (auto it = options.environment.begin(); it != options.environment.end(); ++it)
            env.insert(it.key(), it.value());
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(currentDir);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        if (options.unprivileged && isRoot()) {
            QDir().mkpath(work.path("runtime"));
            setMode(work.path("runtime"), 0700);
            chownToNobody(work.path("runtime"));
            m_process.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups",
                                        program});
        } else {
            m_process.start(program, QStringList());
        }
        return m_process.waitForStarted(10000);
    }

    // Sends one command; the lines the window answers with, up to "end".
    QStringList send(const QString &command, int timeoutMs = 120000)
    {
        QStringList lines;
        m_process.write(command.toUtf8() + '\n');
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            while (m_process.canReadLine()) {
                QString line = QString::fromUtf8(m_process.readLine());
                line.chop(1);
                if (line == "end")
                    return lines;
                lines << line;
            }
            if (m_process.state() == QProcess::NotRunning) {
                qWarning("fault_window ended: %s", m_process.readAllStandardError().constData());
                break;
            }
            m_process.waitForReadyRead(1000);
        }
        lines << "<no end>";
        return lines;
    }

    // The message lines among the window's answers, less Copy's closing
    // line, the note on Qt's translations and the line that says where the
    // module list went (a failure to write it stays).
    static QStringList messages(const QStringList &lines)
    {
        QStringList out;
        for (const QString &line : lines)
            if (line.startsWith("msg ") && !line.startsWith("msg Copied ")
                && !line.startsWith("msg Qt translations: ")
                && !line.startsWith("msg Module list written to "))
                out << line.mid(4);
        return out;
    }

    // The module rows among the window's answers: group -> paths.
    static QMap<int, QStringList> rows(const QStringList &lines)
    {
        QMap<int, QStringList> out;
        for (const QString &line : lines)
            if (line.startsWith("row "))
                out[line.section(' ', 1, 1).toInt()] << line.section(' ', 3);
        return out;
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.write("quit\n");
        if (!m_process.waitForFinished(20000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    QProcess &process() { return m_process; }

private:
    QProcess m_process;
};

inline QString line(const QString &module, const QString &root)
{
    return "Can not copy file: " + module + " to " + root;
}

} // namespace fault
