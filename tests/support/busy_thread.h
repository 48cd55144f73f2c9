#pragma once
// A thread that keeps one core busy for as long as it lives, as other programs do on a user's
// machine: timing-sensitive paths are tested with the cores loaded.

#include <atomic>
#include <thread>

class BusyThread {
public:
    BusyThread()
        : m_thread([this] {
              while (!m_stop.load(std::memory_order_relaxed)) {
                  m_spins.fetch_add(1, std::memory_order_relaxed);
              }
          }) {}
    ~BusyThread() {
        m_stop = true;
        m_thread.join();
    }
    BusyThread(const BusyThread&) = delete;
    BusyThread& operator=(const BusyThread&) = delete;

private:
    std::atomic<bool> m_stop{false};
    std::atomic<unsigned long> m_spins{0};
    std::thread m_thread;
};
