/*
 * Passes text to one thread that does the writing, so a slow write does not hold up Put. Pieces
 * are queued with their time and written oldest first; those that outstay kLongestWait or exceed
 * kMostWaiting are dropped from the front and counted for a note in the next write. The thread
 * co-owns the shared state because it may outlive the writer.
 */
#include "serve/output_writer.h"

COutputWriter::COutputWriter(Write write, DroppedNote droppedNote,
                             std::function<Clock::time_point()> now)
    : m_shared(std::make_shared<Shared>()) {
    m_shared->write = std::move(write);
    m_shared->droppedNote = std::move(droppedNote);
    m_shared->now = std::move(now);
    m_thread = std::thread(Run, m_shared);
}

COutputWriter::~COutputWriter() {
    const bool bDrained = Drain(kLastWait);
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->ending = true;
    }
    m_shared->changed.notify_all();
    // After a failed drain the thread may be stuck in a write, and joining would wait for it
    // without limit.
    if (bDrained) {
        m_thread.join();
    } else {
        m_thread.detach();
    }
}

void COutputWriter::Put(std::string text) {
    {
        std::lock_guard lock(m_shared->mutex);
        const Clock::time_point now = m_shared->now();
        m_shared->DropStale(now);
        if (m_shared->waiting.size() == kMostWaiting) {
            m_shared->waiting.pop_front();
            ++m_shared->dropped;
        }
        m_shared->waiting.push_back({now, std::move(text)});
    }
    // Run and Drain sleep on the same condition variable, so notify_one could wake the one with
    // nothing to do.
    m_shared->changed.notify_all();
}

bool COutputWriter::Drain(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_shared->mutex);
    return m_shared->changed.wait_for(lock, limit, [this] { return m_shared->Drained(); });
}

void COutputWriter::Shared::DropStale(Clock::time_point now) {
    while (!waiting.empty() && now - waiting.front().put > kLongestWait) {
        waiting.pop_front();
        ++dropped;
    }
}

// Takes the oldest piece that has not waited too long, with the note of what was dropped before
// it, and writes them with the lock let go; the note alone when nothing else waits.
void COutputWriter::Run(const std::shared_ptr<Shared>& shared) {
    std::unique_lock lock(shared->mutex);
    for (;;) {
        shared->changed.wait(lock, [&] {
            return shared->ending || !shared->waiting.empty() || shared->dropped > 0;
        });
        // Tested before the queue, so pieces left when the last Drain timed out are abandoned.
        if (shared->ending) {
            return;
        }
        shared->DropStale(shared->now());
        std::string text;
        if (shared->dropped > 0) {
            text = shared->droppedNote(shared->dropped);
            shared->dropped = 0;
        }
        if (!shared->waiting.empty()) {
            text += shared->waiting.front().text;
            shared->waiting.pop_front();
        }
        // Marks a piece that has left the queue but is not yet written.
        shared->writing = true;
        lock.unlock();
        shared->write(text);
        lock.lock();
        shared->writing = false;
        shared->changed.notify_all();
    }
}
