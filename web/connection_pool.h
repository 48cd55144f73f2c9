#pragma once
// The threads that serve the page's connections: made as connections come, at most a fixed
// number, each going again after a while without work, so that an idle server holds none. A
// connection waits for a free thread in order of arrival.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

class CConnectionPool : public httplib::TaskQueue {
public:
    explicit CConnectionPool(std::size_t mostThreads) : m_mostThreads(mostThreads) {}
    ~CConnectionPool() override { shutdown(); }
    CConnectionPool(const CConnectionPool&) = delete;
    CConnectionPool& operator=(const CConnectionPool&) = delete;

    void enqueue(std::function<void()> connection) override;
    // Serves what has come, then ends every thread.
    void shutdown() override;

private:
    void Work();
    // Joins the threads that have ended; the lock is held.
    void JoinEnded();

    const std::size_t m_mostThreads;
    std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_threadEnded;
    std::deque<std::function<void()>> m_connections;
    std::list<std::thread> m_threads;
    std::vector<std::thread::id> m_ended;
    std::size_t m_idle = 0;
    bool m_shutdown = false;
};
