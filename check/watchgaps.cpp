/*
 * Turns what the watch could not see into lines to print and two flags. Children that were not
 * followed are handled first, and for a started script they end the work there. Otherwise the
 * unread records are gathered by process, and each process gives one failure line and marks the
 * run incomplete.
 */
#include "watchgaps.h"

#include "nativestring.h"

#include <QDir>
#include <QVector>

#include <algorithm>

WatchGaps watchGaps(const WatchedRun &watched, const QString &program, bool startedScript)
{
    WatchGaps gaps;
    if (!watched.childrenFollowed) {
        if (startedScript) {
            gaps.failures << program
                    + QStringLiteral(" is a script and tracing is not allowed here: the programs it "
                                     "runs are not followed, nothing deployed");
            // Returning here skips the unread records, so incomplete stays false: the caller has
            // to look at nothingToDeploy as well.
            gaps.nothingToDeploy = true;
            return gaps;
        }
        gaps.notes << QStringLiteral("tracing is not allowed here: child processes are not followed, "
                                     "only ")
                + program + QStringLiteral(" was watched");
    }
    // One line per process, whatever of it could not be read.
    struct Missed
    {
        ProcessId pid;
        NativeString executable;
        bool modules = false;
        bool files = false;
    };
    QVector<Missed> missed;
    // Two records of pid 7, one with openedFile false and one with it true, end as one entry with
    // both flags set.
    for (const WatchedRun::Unread &unread : watched.unread) {
        auto it = std::find_if(missed.begin(), missed.end(),
                               [&](const Missed &m) { return m.pid == unread.pid; });
        // Inserting can move the vector's storage, so the iterator it returns replaces the old
        // one.
        if (it == missed.end())
            it = missed.insert(missed.end(), Missed{unread.pid, unread.executable});
        // The first record may lack the path; a later one fills it in.
        if (it->executable.empty())
            it->executable = unread.executable;
        (unread.openedFile ? it->files : it->modules) = true;
    }
    for (const Missed &m : missed) {
        const QString process = QStringLiteral("process ") + QString::number(m.pid)
            + (m.executable.empty() ? QString()
                                    : QStringLiteral(" (") + QDir::toNativeSeparators(fromNative(m.executable))
                       + QLatin1Char(')'));
        // Each entry has at least one flag set, so without modules it is files alone.
        const QString what = m.modules && m.files ? QStringLiteral("the modules and the files opened of ")
            : m.modules                           ? QStringLiteral("the modules of ")
                                                  : QStringLiteral("the files opened by ");
        gaps.failures << what + process
                + QStringLiteral(" could not be read while it ran (it made itself non-dumpable?): "
                                 "what it loaded or read from then on is not deployed");
        gaps.incomplete = true;
    }
    return gaps;
}
