// Windows: a child started with CreateProcessW inside a job object of its
// own; the watch follows the whole tree by the parent ids of Tool Help
// process snapshots (and the job's list of processes, where the system
// keeps one) and reads each process's module snapshot at every turn.
#include "watch.h"

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>

namespace {

// How often the tree is looked at, how long the started process must go
// without a new module to count as ready, and how long a tree asked to end
// may take before it is killed.
constexpr DWORD kCheckMs = 50;
constexpr ULONGLONG kSettleMs = 200;
constexpr DWORD kGraceMs = 5000;

// A process startProcess started: its handle, kept open until it is watched
// so that its id cannot go to another process meanwhile, the job that holds
// it and everything it starts (null where the system refused one), and the
// arguments it was given.
struct Started
{
    HANDLE process;
    HANDLE job;
    std::vector<NativeString> arguments;
};

std::map<ProcessId, Started> &startedProcesses()
{
    static std::map<ProcessId, Started> started;
    return started;
}

// One argument quoted for the C runtime's command-line parsing.
void appendQuoted(std::wstring &line, const std::wstring &arg)
{
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"')
            line.append(backslashes * 2 + 1, L'\\');
        else
            line.append(backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

// Asks a process to end as Windows programs are asked: a WM_CLOSE to each of
// its top-level windows.
BOOL CALLBACK closeWindowOf(HWND window, LPARAM pid)
{
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == DWORD(pid))
        PostMessageW(window, WM_CLOSE, 0, 0);
    return TRUE;
}

std::string lastErrorText()
{
    return "Windows error " + std::to_string(GetLastError());
}

ULONGLONG creationTime(HANDLE process)
{
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user))
        return 0;
    return (ULONGLONG(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

bool hasEnded(HANDLE process)
{
    return WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
}

// Whether a process is idle waiting for input, as far as the system can
// tell. A process without windows (a console program), and a system that
// does not keep the state (Wine), answer "failed": the settled module list
// then decides alone.
bool notBusyWithInput(HANDLE process)
{
    return WaitForInputIdle(process, 0) != WAIT_TIMEOUT;
}

// One process of the watched tree.
struct Member
{
    ProcessId pid = 0;
    HANDLE handle = nullptr;
    ULONGLONG created = 0;
    std::size_t parent = SIZE_MAX; // index of its parent member, none for the first
    std::size_t image = SIZE_MAX;  // index into the run's images once its executable is known
    // Its arguments, known for the process startProcess started only: the
    // command line of another process lies in that process's memory.
    std::optional<std::vector<NativeString>> arguments;
    std::set<NativeString> seen;   // its modules so far
    bool live = true;
};

class TreeWatch
{
public:
    TreeWatch(WatchedRun &run, HANDLE job) : run_(run), job_(job) {}
    ~TreeWatch()
    {
        for (Member &m : members_)
            CloseHandle(m.handle);
    }
    TreeWatch(const TreeWatch &) = delete;
    TreeWatch &operator=(const TreeWatch &) = delete;

    void addRoot(ProcessId pid, HANDLE handle, std::optional<std::vector<NativeString>> arguments)
    {
        Member root;
        root.pid = pid;
        root.handle = handle;
        root.created = creationTime(handle);
        root.arguments = std::move(arguments);
        members_.push_back(std::move(root));
    }

    HANDLE rootHandle() const { return members_.front().handle; }

    // Takes in the processes started by members since the last look: those
    // whose parent is a member, started after it, and those the job holds.
    void findNewMembers()
    {
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        if (snapshot != INVALID_HANDLE_VALUE) {
            PROCESSENTRY32W entry;
            entry.dwSize = sizeof(entry);
            for (BOOL more = Process32FirstW(snapshot, &entry); more;
                 more = Process32NextW(snapshot, &entry)) {
                const std::size_t parent = indexOf(entry.th32ParentProcessID);
                const std::size_t known = indexOf(entry.th32ProcessID);
                if (parent != SIZE_MAX && known == SIZE_MAX)
                    adopt(entry.th32ProcessID, parent);
                // One the job showed first, before the snapshot named it:
                // its parent is known now.
                else if (parent != SIZE_MAX && known != SIZE_MAX && known != 0 && known != parent
                         && members_[known].parent == SIZE_MAX
                         && members_[known].created >= members_[parent].created)
                    members_[known].parent = parent;
            }
            CloseHandle(snapshot);
        }
        if (job_)
            adoptFromJob();
    }

    // Reads the module list of every live member; true when the union grew.
    bool readModules()
    {
        bool grew = false;
        for (std::size_t i = 0; i < members_.size(); ++i) {
            if (!members_[i].live)
                continue;
            ModuleList found;
            if (!listModules(members_[i].pid, found) || found.empty())
                continue;
            ++run_.reads;
            everRead_ = true;
            if (members_[i].image == SIZE_MAX)
                members_[i].image = imageFor(found.front(), members_[i]);
            // A parent whose own list was read only after this one's.
            const std::size_t parent = members_[i].parent;
            WatchedRun::Image &image = run_.images[members_[i].image];
            if (image.parent.empty() && parent != SIZE_MAX && members_[parent].image != SIZE_MAX
                && members_[parent].image != members_[i].image)
                image.parent = run_.images[members_[parent].image].executable;
            for (NativeString &m : found) {
                if (!members_[i].seen.insert(m).second)
                    continue;
                addToImage(members_[i].image, m);
                if (all_.insert(m).second) {
                    run_.modules.push_back(std::move(m));
                    grew = true;
                }
            }
        }
        return grew;
    }

    // Marks the members that have ended; true while any is left.
    bool anyLive()
    {
        bool any = false;
        for (Member &m : members_) {
            if (m.live && hasEnded(m.handle))
                m.live = false;
            any = any || m.live;
        }
        return any;
    }

    bool everRead() const { return everRead_; }

    // Ends the whole tree: its windows are asked to close, and what is left
    // after a grace time is killed. Nothing of it runs afterwards.
    void endTree()
    {
        for (const Member &m : members_)
            if (m.live)
                EnumWindows(closeWindowOf, LPARAM(m.pid));
        const ULONGLONG killAt = GetTickCount64() + kGraceMs;
        while (GetTickCount64() < killAt) {
            findNewMembers();
            if (!anyLive())
                return;
            WaitForSingleObject(firstLive(), kCheckMs);
        }
        for (;;) {
            if (job_)
                TerminateJobObject(job_, 1);
            findNewMembers();
            for (const Member &m : members_)
                if (m.live)
                    TerminateProcess(m.handle, 1);
            for (const Member &m : members_)
                if (m.live)
                    WaitForSingleObject(m.handle, 10000);
            // One more look: a member may have started another meanwhile.
            findNewMembers();
            if (!anyLive())
                return;
        }
    }

    HANDLE firstLive() const
    {
        for (const Member &m : members_)
            if (m.live)
                return m.handle;
        return members_.front().handle;
    }

private:
    std::size_t indexOf(DWORD pid) const
    {
        for (std::size_t i = 0; i < members_.size(); ++i)
            if (members_[i].pid == pid)
                return i;
        return SIZE_MAX;
    }

    void adopt(DWORD pid, std::size_t parent)
    {
        HANDLE handle = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE,
                                    FALSE, pid);
        if (!handle)
            return;
        const ULONGLONG created = creationTime(handle);
        // A parent id outlives its process: a process named as the child of
        // a member but older than it is no child of that member.
        if (parent != SIZE_MAX && created < members_[parent].created) {
            CloseHandle(handle);
            return;
        }
        Member m;
        m.pid = pid;
        m.handle = handle;
        m.created = created;
        m.parent = parent;
        members_.push_back(std::move(m));
    }

    void adoptFromJob()
    {
        // Room for a few hundred processes; a bigger tree is still followed
        // by the parent ids.
        struct
        {
            JOBOBJECT_BASIC_PROCESS_ID_LIST list;
            ULONG_PTR more[255];
        } ids{};
        if (!QueryInformationJobObject(job_, JobObjectBasicProcessIdList, &ids, sizeof ids, nullptr))
            return;
        for (DWORD i = 0; i < ids.list.NumberOfProcessIdsInList && i < 256; ++i) {
            const DWORD pid = DWORD(ids.list.ProcessIdList[i]);
            if (indexOf(pid) == SIZE_MAX)
                adopt(pid, SIZE_MAX);
        }
    }

    std::size_t imageFor(const NativeString &executable, const Member &member)
    {
        for (std::size_t i = 0; i < run_.images.size(); ++i)
            if (run_.images[i].executable == executable)
                return i;
        const std::size_t parent = member.parent;
        WatchedRun::Image image;
        image.executable = executable;
        image.arguments = member.arguments;
        if (parent != SIZE_MAX && members_[parent].image != SIZE_MAX)
            image.parent = run_.images[members_[parent].image].executable;
        run_.images.push_back(std::move(image));
        return run_.images.size() - 1;
    }

    void addToImage(std::size_t index, const NativeString &module)
    {
        ModuleList &modules = run_.images[index].modules;
        if (std::find(modules.begin(), modules.end(), module) == modules.end())
            modules.push_back(module);
    }

    WatchedRun &run_;
    HANDLE job_;
    std::vector<Member> members_;
    std::set<NativeString> all_;
    bool everRead_ = false;
};

} // namespace

// Windows keeps a child's exit code for as long as a handle to it is open.
void keepChildExitStatus() {}

ProcessId startProcess(const NativeString &program, const std::vector<NativeString> &arguments,
                       const std::vector<NativeString> &environment, std::string &errorText)
{
    try {
        std::wstring line;
        appendQuoted(line, program);
        for (const NativeString &a : arguments) {
            line += L' ';
            appendQuoted(line, a);
        }
        std::wstring block;
        for (const NativeString &e : environment) {
            block += e;
            block += L'\0';
        }
        block += L'\0';
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        // Suspended until it is in its job: nothing it starts escapes.
        if (!CreateProcessW(program.c_str(), &line[0], nullptr, nullptr, TRUE,
                            CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED, &block[0], nullptr,
                            &startup, &info)) {
            errorText = lastErrorText();
            return 0;
        }
        // The tree ends with this program: a build script that kills it
        // leaves nothing of the program behind.
        HANDLE job = CreateJobObjectW(nullptr, nullptr);
        if (job) {
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
            limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
            SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        }
        if (job && !AssignProcessToJobObject(job, info.hProcess)) {
            CloseHandle(job);
            job = nullptr;
        }
        ResumeThread(info.hThread);
        CloseHandle(info.hThread);
        startedProcesses()[ProcessId(info.dwProcessId)] = Started{info.hProcess, job, arguments};
        return ProcessId(info.dwProcessId);
    } catch (...) {
        errorText = "out of memory";
        return 0;
    }
}

bool watchProcess(ProcessId pid, bool ownChild, unsigned timeoutMs, WatchedRun &run,
                  const WatchProgress &progress)
{
    HANDLE process = nullptr;
    HANDLE job = nullptr;
    std::optional<std::vector<NativeString>> arguments;
    auto started = startedProcesses().find(pid);
    if (ownChild && started != startedProcesses().end()) {
        process = started->second.process;
        job = started->second.job;
        arguments = std::move(started->second.arguments);
        startedProcesses().erase(started);
    } else {
        process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE,
                              FALSE, pid);
    }
    if (!process) {
        if (job)
            CloseHandle(job);
        return false;
    }
    bool ok = true;
    try {
        TreeWatch tree(run, ownChild ? job : nullptr);
        tree.addRoot(pid, process, std::move(arguments));
        run.ready = !ownChild;
        run.childrenFollowed = true;
        const ULONGLONG begin = GetTickCount64();
        const ULONGLONG deadline = timeoutMs ? begin + timeoutMs : ~0ull;
        ULONGLONG lastGrowth = begin;
        for (;;) {
            ++run.checks;
            tree.findNewMembers();
            const ULONGLONG now = GetTickCount64();
            if (tree.readModules()) {
                lastGrowth = now;
                if (progress)
                    progress(run.modules.size(), run.ready);
            }
            // Ready: no new module for a while and, for a program with
            // windows where the system tells, idle waiting for input.
            if (!run.ready && tree.everRead() && now - lastGrowth >= kSettleMs
                && notBusyWithInput(process)) {
                run.ready = true;
                if (progress)
                    progress(run.modules.size(), true);
            }
            if (!tree.anyLive()) {
                // A last look for a process started just before the end.
                tree.findNewMembers();
                if (!tree.anyLive()) {
                    run.ended = true;
                    break;
                }
            }
            if (GetTickCount64() >= deadline) {
                run.timedOut = true;
                if (ownChild)
                    tree.endTree();
                break;
            }
            WaitForSingleObject(tree.firstLive(), kCheckMs);
        }
        DWORD code = 0;
        if (ownChild && GetExitCodeProcess(process, &code) && code != STILL_ACTIVE) {
            run.exitStatusKnown = true;
            run.exitCode = int(code);
        }
    } catch (...) {
        ok = false;
    }
    if (job)
        CloseHandle(job);
    return ok;
}
