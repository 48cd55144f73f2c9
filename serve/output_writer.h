#pragma once
// Writes the server's output on a thread of its own, so that an output that takes nothing (a
// pipe nobody reads, a terminal stopped with Ctrl-S) never holds up the line or a stop request.
// A piece waits at most kLongestWait, and at most kMostWaiting pieces wait; beyond that the
// oldest are dropped and counted, and the next time the output takes text it is first told how
// many were dropped.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "serve/text_sink.h"

class COutputWriter : public TextSink {
public:
    using Clock = std::chrono::steady_clock;
    // Writes all the bytes, waiting as long as the output does; what the output refuses is lost.
    using Write = std::function<void(std::string_view)>;
    // The note that `count` pieces were dropped, as written to the output.
    using DroppedNote = std::function<std::string(int count)>;

    static constexpr std::chrono::seconds kLongestWait{2};
    static constexpr std::size_t kMostWaiting = 256;
    // How long the output is given to take what waits when the writer ends.
    static constexpr std::chrono::milliseconds kLastWait{200};

    // `now` tells the time (tests pass a clock of their own).
    COutputWriter(Write write, DroppedNote droppedNote,
                  std::function<Clock::time_point()> now = Clock::now);
    // Gives the output kLastWait to take what waits; an output that still takes nothing is left
    // with its thread, which ends with the process.
    ~COutputWriter() override;
    COutputWriter(const COutputWriter&) = delete;
    COutputWriter& operator=(const COutputWriter&) = delete;

    void Put(std::string text) override;
    // Waits until every piece put has been written or dropped and any note about them written,
    // or the limit has passed; true when so.
    bool Drain(std::chrono::milliseconds limit);

private:
    struct Piece {
        Clock::time_point put;
        std::string text;
    };
    // What the writing thread shares with the writer; the thread keeps it alive when it outlives
    // the writer.
    struct Shared {
        Write write;
        DroppedNote droppedNote;
        std::function<Clock::time_point()> now;
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<Piece> waiting;
        int dropped = 0;  // not yet told
        bool writing = false;
        bool ending = false;

        void DropStale(Clock::time_point now);
        bool Drained() const { return waiting.empty() && dropped == 0 && !writing; }
    };

    static void Run(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
};
