#pragma once
// What the page shows live: the line, the transfer under way, the last 200 lines of the log and
// news that the images changed. The server's thread puts each change in and never waits for a
// page; each page's event stream waits for changes on its own thread and takes them as
// Server-Sent Events.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

class CLiveState {
public:
    using Clock = std::chrono::steady_clock;
    enum class LineState { kWaiting, kServing, kCaller, kGone };

    // The lines of the log a page is given at most.
    static constexpr std::size_t kLogLines = 200;

    // The line as orvendel-serve was told it: the port or URL, and the speed in bit/s.
    CLiveState(std::string port, std::int32_t speed) : m_port(std::move(port)), m_speed(speed) {}

    // From the server's thread.
    void SetLineState(LineState state, const std::string& caller = {});
    void AddLog(const std::string& line);
    // An engine notification; false when it is none that the page shows.
    bool Report(std::uint32_t msg, std::uintptr_t lParam, Clock::time_point now = Clock::now());
    void ImagesChanged();
    // Ends every page's stream.
    void Stop();

    // What one page's stream has taken.
    struct Seen {
        std::uint64_t line = 0;
        std::uint64_t transfer = 0;
        std::uint64_t images = 0;
        std::uint64_t log = 0;
        Clock::time_point transferSent{};
    };
    // Waits until something changed since `seen`, or the deadline, and gives the changes as
    // events (none at the deadline). The transfer's progress is given at most every 100 ms.
    // False once stopped.
    bool WaitForEvents(Seen* seen, Clock::time_point deadline, std::string* events);

private:
    struct Transfer {
        std::string name;
        bool send = true;
        bool running = false;
        int sectors = 0;
        Clock::time_point start{};
        std::int64_t elapsedMs = 0;
        std::string summary;
    };
    bool ChangedSince(const Seen& seen) const;
    void Changed(std::uint64_t* version);
    std::string LineJson() const;
    std::string TransferJson() const;
    std::string LogJson(std::uint64_t after) const;
    void StartTransfer(const std::string& name, bool send, Clock::time_point now);
    void EndTransfer(const std::string& summary);

    const std::string m_port;
    const std::int32_t m_speed;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stopped = false;
    std::uint64_t m_version = 0;  // every change counts up from here
    std::uint64_t m_lineVersion = 1;
    std::uint64_t m_transferVersion = 1;
    std::uint64_t m_imagesVersion = 1;
    LineState m_state = LineState::kWaiting;
    std::string m_caller;
    Transfer m_transfer;
    std::deque<std::string> m_log;
    std::uint64_t m_logCount = 0;  // lines ever added
};
