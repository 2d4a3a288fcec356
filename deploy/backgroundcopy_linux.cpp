#include "backgroundcopy_linux.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include <sys/resource.h>

struct PendingCopy
{
    std::function<bool()> work;
    bool done = false; // under the runner's mutex
    bool ok = false;
};

namespace backgroundcopy {

namespace {

// Copies pending at most: each holds the source's and the copy's
// descriptors until it ends, beside those a deployment holds for the locks
// of its temporaries (three quarters of the process's limit at most), so a
// small share of the limit; none (every copy made at once) under a limit
// too low to spare them.
std::size_t pendingAllowed()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    if (limit.rlim_cur == RLIM_INFINITY)
        return 32;
    return std::size_t(std::min<rlim_t>(32, limit.rlim_cur / 128));
}

// The threads take the copies in the order given and end when none is
// left; a new copy starts one again. Never destroyed: a thread that ends as
// the process exits may still hold its mutex.
class Runner
{
public:
    std::shared_ptr<PendingCopy> start(std::function<bool()> work)
    {
        auto copy = std::make_shared<PendingCopy>();
        copy->work = std::move(work);
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return pending_ < mostPending_; });
        queue_.push_back(copy);
        ++pending_;
        if (running_ >= threads_)
            return copy; // a running thread takes it before it ends
        ++running_;
        bool started = true;
        try {
            std::thread([this] { serve(); }).detach();
        } catch (const std::system_error &) {
            started = false; // no thread to be had now: the copies run here
        }
        if (!started) {
            --running_;
            if (running_ == 0) {
                ++running_;
                lock.unlock();
                serve();
            }
        }
        return copy;
    }

    bool available() const { return mostPending_ > 0; }

    bool wait(PendingCopy &copy)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return copy.done; });
        return copy.ok;
    }

private:
    // Runs the copies queued until none is left, counted in running_.
    void serve()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!queue_.empty()) {
            const std::shared_ptr<PendingCopy> copy = queue_.front();
            queue_.pop_front();
            lock.unlock();
            const bool ok = copy->work();
            copy->work = nullptr; // what it held goes now
            lock.lock();
            copy->ok = ok;
            copy->done = true;
            --pending_;
            changed_.notify_all();
        }
        --running_;
    }

    // A few: the copies share the disk and the cores with the rest of the
    // machine, and the caller's thread goes on staging beside them.
    const unsigned threads_ = std::max(1u, std::min(4u, std::thread::hardware_concurrency() / 2));
    const std::size_t mostPending_ = pendingAllowed();
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<PendingCopy>> queue_;
    std::size_t pending_ = 0; // queued or copying
    unsigned running_ = 0;
};

Runner &runner()
{
    static Runner *const instance = new Runner;
    return *instance;
}

} // namespace

bool available()
{
    return runner().available();
}

std::shared_ptr<PendingCopy> start(std::function<bool()> work)
{
    return runner().start(std::move(work));
}

bool wait(PendingCopy &copy)
{
    return runner().wait(copy);
}

} // namespace backgroundcopy
