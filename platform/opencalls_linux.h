// Linux: the record of the files a started run opens for reading. Internal
// to the platform layer.
#pragma once

#include "platform.h"
#include "watch.h"

#include <cstdint>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include <sys/types.h>

// Installs, in the calling process, the filter that holds each of its calls
// that open a file or a folder for reading (and those of every process it starts) until
// the listener it returns has let it go on; every other system call goes on
// unseen. Sets no-new-privileges first, as a filter needs without
// privileges. Returns the listener (close-on-exec), -1 when the system has
// no such filter. Makes only system calls, so that a child may call it
// between fork and exec. A held call fails once no listener is left, so the
// listener must be served for as long as any process of the run lives.
int installOpenFilter() noexcept;

// Sends the listener to the other end of a socket (between fork and exec),
// and receives it there. Only system calls.
bool sendListener(int socket, int listener) noexcept;
int receiveListener(int socket) noexcept;

// The open calls of a run, served by a thread of their own: each call the
// filter holds is noted and let go on at once, so the program never waits
// for the watch's other work. With the kernel's synchronous wake-up (where
// it has one) a call costs the program a few microseconds.
class OpenCallRecord
{
public:
    OpenCallRecord() = default;
    ~OpenCallRecord();
    OpenCallRecord(const OpenCallRecord &) = delete;
    OpenCallRecord &operator=(const OpenCallRecord &) = delete;

    // Starts serving the listener, which it takes. False (the listener
    // closed) when the thread can not be had.
    bool start(int listener);
    // Stops serving, once the run's processes have ended (or are ending).
    void stop();
    // After stop: the files named, resolved, that are regular files now,
    // once each, in the order first named.
    std::vector<NativeString> openedFiles() const;
    // After stop: the folders named that are folders now (opened to be
    // listed, as opendir opens them), resolved, once each, in the order
    // first named.
    std::vector<NativeString> listedFolders() const;
    // After stop: the names among those that are a link, in the file's own
    // folder, to a file of another name, each with that file (resolved).
    std::vector<WatchedRun::OpenedLink> openedLinks() const;
    // After stop: the threads whose open calls named a file that the system
    // refused to let us read (a non-dumpable process), once each.
    std::vector<pid_t> refusedCallers() const { return m_refused; }

private:
    void serve();
    std::vector<NativeString> openedOfKind(bool folders) const;
    void record(std::uint64_t id, pid_t tid, int call, const std::uint64_t *args);

    int m_listener = -1;
    int m_stop = -1; // an eventfd that ends the thread
    std::thread m_thread;
    std::unordered_set<std::string> m_seen; // the names given, once each
    std::vector<std::string> m_names;       // in the order first given
    std::vector<pid_t> m_refused;           // once each

};
