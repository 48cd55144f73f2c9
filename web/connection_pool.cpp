/*
 * Queues connections and runs them on threads started on demand. One mutex guards the queue, the
 * thread list, the idle count and the ended ids; a worker lets go of it only while it waits or
 * runs a connection. A worker cannot join itself, so it leaves its id in m_ended for the next
 * enqueue or shutdown to join.
 */
#include "web/connection_pool.h"

#include <algorithm>

namespace {

// A thread with no connection for this long ends.
constexpr std::chrono::seconds kIdleLife{10};

}  // namespace

void CConnectionPool::enqueue(std::function<void()> connection) {
    const std::lock_guard lock(m_mutex);
    JoinEnded();
    m_connections.push_back(std::move(connection));
    if (m_idle == 0 && m_threads.size() < m_mostThreads) {
        m_threads.emplace_back([this] { Work(); });
    }
    m_work.notify_one();
}

void CConnectionPool::Work() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        ++m_idle;
        m_work.wait_for(lock, kIdleLife, [this] { return m_shutdown || !m_connections.empty(); });
        --m_idle;
        // The queue is empty here only after the idle time or on shutdown, so connections still
        // queued at shutdown are served first.
        if (m_connections.empty()) {
            break;
        }
        std::function<void()> connection = std::move(m_connections.front());
        m_connections.pop_front();
        lock.unlock();
        connection();
        lock.lock();
    }
    m_ended.push_back(std::this_thread::get_id());
    m_threadEnded.notify_all();
}

// A thread that has said it ended has only its return left: the join is short.
void CConnectionPool::JoinEnded() {
    for (const std::thread::id id : m_ended) {
        const auto thread = std::find_if(m_threads.begin(), m_threads.end(),
                                         [id](const std::thread& t) { return t.get_id() == id; });
        thread->join();
        m_threads.erase(thread);
    }
    m_ended.clear();
}

void CConnectionPool::shutdown() {
    std::unique_lock lock(m_mutex);
    m_shutdown = true;
    m_work.notify_all();
    // The wait lets go of the mutex, which the workers need to finish and record their ids.
    m_threadEnded.wait(lock, [this] { return m_ended.size() == m_threads.size(); });
    JoinEnded();
}
