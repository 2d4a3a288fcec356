// Linux: reading the processes of a watched tree. The cheap check, made
// often for every process, reads /proc/PID/stat (state letter, start time)
// and /proc/PID/statm (sizes of the address space), which cost the process
// nothing (procfiles_linux.cpp). Only when the part of the address space
// that is neither data nor stack changed (and now and then regardless, in
// case an unload and a load of the same size fell between two checks) is
// the whole module list read from /proc/PID/maps. A tree whose processes are
// all idle with settled lists for a while is ready.
#include "procfiles_linux.h"
#include "process_linux.h"
#include "treewatch_linux.h"

bool ModuleUnion::add(ModuleList &&found)
{
    bool grew = false;
    for (NativeString &module : found) {
        if (m_seen.insert(module).second) {
            m_modules.push_back(std::move(module));
            grew = true;
        }
    }
    return grew;
}

bool TreeWatch::addProcess(pid_t pid, const TreeProcess *parent)
{
    TreeProcess process;
    process.stat = openProcFile(ProcessId(pid), "stat");
    process.statm = openProcFile(ProcessId(pid), "statm");
    StatInfo info;
    if (!process.stat.valid() || !readStat(process.stat.get(), info))
        return false;
    process.startTime = info.start;
    process.state = info.state;
    if (parent) {
        process.executable = parent->executable;
        process.parentExecutable = parent->parentExecutable;
    }
    m_processes[pid] = std::move(process);
    return true;
}

// One full read of a process's module list into the union and the record of
// the executable it runs; false when it could not be read. A list that the
// system refuses twice in a row while the process lives is noted in the run,
// once: the first may fall into an exec, before the kernel has made the new
// image readable.
bool TreeWatch::readModules(pid_t pid, TreeProcess &process, std::int64_t now, bool afterExec)
{
    ModuleList found;
    if (!listModules(ProcessId(pid), found) || found.empty()) {
        if (!moduleListRefused(ProcessId(pid)))
            return false;
        if (++process.refusals == 2)
            m_run.unread.push_back({ProcessId(pid), process.executable, false});
        return false;
    }
    if (process.refusals < 2)
        process.refusals = 0;
    ++m_run.reads;
    process.everRead = true;
    process.lastRead = now;
    // After an exec the process runs another file, started by the one before.
    if (afterExec && found.front() != process.executable)
        process.parentExecutable = process.executable;
    process.executable = found.front();
    m_executables[pid] = process.executable;
    auto image = m_imageIndex.find(process.executable);
    if (image == m_imageIndex.end()) {
        image = m_imageIndex.emplace(process.executable, m_run.images.size()).first;
        // Its arguments as it was started with them: at its exec, before
        // it ran any code of its own, or at the first read of the process.
        m_run.images.push_back(
            {process.executable, process.parentExecutable, {}, readCommandLine(ProcessId(pid))});
        m_imageSeen.emplace_back();
    }
    WatchedRun::Image &record = m_run.images[image->second];
    std::unordered_set<NativeString> &seen = m_imageSeen[image->second];
    for (const NativeString &module : found)
        if (seen.insert(module).second)
            record.modules.push_back(module);
    if (m_all.add(std::move(found))) {
        m_lastGrowth = now;
        if (m_progress)
            m_progress(m_run.modules.size(), m_run.ready);
    }
    return true;
}

// The cheap checks of every process, full reads where something may have
// been loaded, and readiness.
void TreeWatch::checkProcesses(std::int64_t now)
{
    ++m_run.checks;
    bool allSettled = !m_processes.empty();
    for (auto it = m_processes.begin(); it != m_processes.end();) {
        const pid_t pid = it->first;
        TreeProcess &process = it->second;
        StatInfo info;
        if (!readStat(process.stat.get(), info) || info.start != process.startTime || info.state == 'X'
            || (info.state == 'Z' && !m_own && !m_traced)) {
            if (!m_traced && !m_own) {
                if (pid == m_root)
                    m_rootEnded = true;
                it = m_processes.erase(it);
                continue;
            }
            info.state = 'Z'; // reported by waitpid soon
        }
        process.state = info.state;
        process.size = process.statm.valid() ? readStatmOtherThanData(process.statm.get()) : ~0ull;
        if (info.state != 'Z'
            && ((process.size != process.readSize && now - process.lastRead >= kMinReadGapMs)
                || now - process.lastRead >= kMaxReadGapMs)) {
            process.readSize = process.size;
            readModules(pid, process, now);
        }
        if (!(process.everRead && (info.state == 'S' || info.state == 'Z')
              && process.size == process.readSize))
            allSettled = false;
        ++it;
    }
    if (!m_run.ready && allSettled && now - m_lastGrowth >= kSettleMs) {
        m_run.ready = true;
        if (m_progress)
            m_progress(m_run.modules.size(), true);
    }
}
