#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/console.h"

bool StandardOutputIsTerminal() {
    return isatty(STDOUT_FILENO) != 0;
}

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

// A thread that takes the blocked stop signals one by one.
class CStopRequests::Watch {
public:
    explicit Watch(CStopRequests* pOwner) : m_thread([this, pOwner] { Run(pOwner); }) {}

    ~Watch() {
        m_bEnding = true;
        // The watched set holds SIGTERM, so this ends the wait whatever arrives meanwhile.
        pthread_kill(m_thread.native_handle(), SIGTERM);
        m_thread.join();
    }

private:
    void Run(CStopRequests* pOwner) {
        const sigset_t set = StopSet();
        for (;;) {
            int signal = 0;
            if (sigwait(&set, &signal) != 0 || m_bEnding) {
                return;
            }
            pOwner->Deliver();
        }
    }

    std::atomic<bool> m_bEnding{false};
    std::thread m_thread;
};

CStopRequests::CStopRequests() {
    const sigset_t set = StopSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // A reader of our output that has gone must not end the program.
    signal(SIGPIPE, SIG_IGN);
    m_watch = std::make_unique<Watch>(this);
}

CStopRequests::~CStopRequests() = default;
