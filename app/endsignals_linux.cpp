// SIGTERM, SIGHUP and SIGINT on Linux: the handler only writes a byte into a
// socket pair; the event loop reads it and closes the window there, where
// closing is safe.

#include "endsignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QWidget>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The handler writes into the first end, the event loop reads the second.
int requests[2] = {-1, -1};

void onEndSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    // A full pair already holds a request: this one adds nothing.
    [[maybe_unused]] const ssize_t written = write(requests[0], &byte, 1);
    errno = saved;
}

} // namespace

void closeOnEndRequests(QWidget *window)
{
    if (requests[0] >= 0 || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, requests) != 0)
        return;
    fcntl(requests[0], F_SETFL, fcntl(requests[0], F_GETFL) | O_NONBLOCK);
    fcntl(requests[1], F_SETFL, fcntl(requests[1], F_GETFL) | O_NONBLOCK);
    auto *notifier = new QSocketNotifier(requests[1], QSocketNotifier::Read, window);
    QObject::connect(notifier, &QSocketNotifier::activated, window, [window] {
        char bytes[16];
        while (read(requests[1], bytes, sizeof bytes) > 0) {
        }
        window->close();
        // Ends a dialog's loop as well, should one be open.
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGHUP, SIGINT})
        sigaction(signal, &action, nullptr);
}
