#pragma once
// What a program without a window needs of its console: whether its output is a terminal, and
// the user's requests to stop it (SIGINT, SIGTERM and SIGHUP on Linux; Ctrl-C, Ctrl-Break and
// closing the console on Windows), handed to the program as a call it can turn into an event.

#include <functional>
#include <memory>
#include <mutex>

// True when standard output is a terminal (a console on Windows).
bool StandardOutputIsTerminal();

class CStopRequests {
public:
    // Construct it before any thread starts: on Linux the signals are blocked in the constructing
    // thread, threads started later inherit that, and one thread of its own waits for them.
    CStopRequests();
    // Lets a stop that is being handled end: the program has finished with its port.
    ~CStopRequests();
    CStopRequests(const CStopRequests&) = delete;
    CStopRequests& operator=(const CStopRequests&) = delete;

    // `onStop` is called once, from another thread, when a stop is asked for; at once when one
    // already was. Replacing it (with an empty one too) waits for a call in progress to end.
    void OnStop(std::function<void()> onStop);

private:
    class Watch;

    // Called by the system's watch when a stop is asked for.
    void Deliver();

    std::mutex m_mutex;
    std::function<void()> m_onStop;
    bool m_bRequested = false;
    std::unique_ptr<Watch> m_watch;
};
