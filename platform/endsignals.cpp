#include "platform/endsignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace qan {

namespace {

// The self-pipe: a handler may do little more than write(2).
int wakepipe[2] = {-1, -1};

extern "C" void wakeup(int) {
    const int saved = errno;
    const char byte = 0;
    // A full pipe holds a wake-up already.
    [[maybe_unused]] const auto written = ::write(wakepipe[1], &byte, 1);
    errno = saved;
}

void drain() {
    char bytes[64];
    while (::read(wakepipe[0], bytes, sizeof bytes) > 0) {
    }
}

}  // namespace

void openstandardstreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number, so `fd` itself while the ones below are open.
        const int null = ::open("/dev/null", O_RDWR);
        if (null == -1) return;
        if (null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
}

bool onendsignals(std::function<void()> stop) {
    std::signal(SIGPIPE, SIG_IGN);
    // Close-on-exec: a restart must not hand the pipe to the new run.
    if (wakepipe[0] == -1 && ::pipe2(wakepipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    auto* notifier = new QSocketNotifier(wakepipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [stop = std::move(stop)] {
        drain();
        stop();
    });
    struct sigaction action {};
    action.sa_handler = wakeup;
    sigemptyset(&action.sa_mask);
    // Reads and writes of the port and the files go on across a signal.
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGHUP, SIGINT})
        if (::sigaction(signal, &action, nullptr) != 0) return false;
    return true;
}

void onsessionend(std::function<void()>) {}

}  // namespace qan
