// Linux: the record of the files a traced run opens for reading. Internal to
// the platform layer.
#pragma once

#include "platform.h"

#include <string>
#include <unordered_set>
#include <vector>

#include <sys/types.h>

// Installs, in the calling process, the filter that stops it (and every
// process it starts) for its tracer at each call that opens a file for
// reading; every other system call goes on without a stop. Sets
// no-new-privileges first, as a filter needs without privileges. Only for a
// traced process: untraced, those calls would fail. Makes only system calls,
// so that a child may call it between fork and exec.
bool installOpenFilter() noexcept;

// The open calls of a traced run, seen at their seccomp stops.
class OpenCallRecord
{
public:
    // At the seccomp stop of thread tid: notes the file the call names.
    void record(pid_t tid);
    // The files named, resolved, that are regular files now, once each, in
    // the order first named.
    std::vector<NativeString> openedFiles() const;

private:
    std::unordered_set<std::string> m_seen; // the names given, once each
    std::vector<std::string> m_names;       // in the order first given
};
