/*
 * Blocks the three stop signals and reads them back through a signalfd, so no handler runs for
 * them.
 */
#include "serve/stop_signals.h"

#include <signal.h>
#include <sys/signalfd.h>

#include <cerrno>
#include <system_error>

namespace {

sigset_t StopSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

}  // namespace

CStopSignals::CStopSignals() {
    const sigset_t set = StopSet();
    // While blocked, a stop signal stays pending for the descriptor; unblocked, its default action
    // would end the process.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // A reader of our output that has gone must not end the server.
    signal(SIGPIPE, SIG_IGN);
    m_fd = CFileDescriptor(signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
    if (!m_fd.IsValid()) {
        throw std::system_error(errno, std::generic_category(), "signalfd");
    }
}

bool CStopSignals::Take() {
    signalfd_siginfo info{};
    return read(m_fd.Get(), &info, sizeof info) == sizeof info;
}
