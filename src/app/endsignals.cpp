/*
 * Carries signals from the handler to the event loop through a non-blocking pipe, one byte per
 * signal. OnSignal writes the byte, and the notifier calls Drain, which hands the number to the
 * callback. The pipe and the saved actions are global because a handler receives no object.
 */
#include "app/endsignals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace app {

namespace {

int g_pipe[2] = {-1, -1};
struct sigaction g_before[std::size(EndSignals::kSignals)];

void OnSignal(int signal) {
    // write may change errno, which the interrupted code may be about to read.
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

EndSignals::EndSignals(std::function<void(int signal)> onEnd) : m_onEnd(std::move(onEnd)) {
    // An open pipe means another object is active; this one then stays invalid and changes no
    // handler.
    if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { Drain(); });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &action, &g_before[i]);
}

EndSignals::~EndSignals() {
    if (!m_notifier)
        return;
    // The old handling returns before the pipe closes, or a late signal would write to a closed
    // descriptor.
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &g_before[i], nullptr);
    m_notifier.reset();
    for (int& fd : g_pipe) {
        ::close(fd);
        fd = -1;
    }
}

void EndSignals::Drain() {
    unsigned char bytes[16];
    ssize_t n;
    // Reads until the empty pipe gives -1; a blocking pipe would hang the event loop here.
    while ((n = ::read(g_pipe[0], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
            if (m_received == 0)
                m_received = bytes[i];
            if (m_onEnd)
                m_onEnd(bytes[i]);
        }
    }
}

const char* SignalName(int signal) {
    switch (signal) {
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "signal";
    }
}

} // namespace app
