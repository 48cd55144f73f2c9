/*
 * Carries bytes between two ends through two queues that share one mutex, each with its own
 * condition variable. A write appends to the other end's queue and wakes its reader, so writers
 * never wait for room. Both ends refer back to the line and must not outlive it.
 */
#include "tests/support/memory_line.h"

MemoryLine::MemoryLine() : m_programEnd(*this), m_remoteEnd(*this) {}

std::size_t MemoryLine::PendingForProgram() const {
    std::lock_guard lock(m_mutex);
    return m_toProgram.size();
}

// Never waits: an empty queue gives false and leaves *pb as it was.
bool MemoryLine::ProgramEndImpl::ReadByte(std::uint8_t* pb) {
    std::lock_guard lock(m_line.m_mutex);
    if (m_line.m_toProgram.empty()) {
        return false;
    }
    *pb = m_line.m_toProgram.front();
    m_line.m_toProgram.pop_front();
    return true;
}

void MemoryLine::ProgramEndImpl::WaitForInput(std::stop_token stop) {
    std::unique_lock lock(m_line.m_mutex);
    // A stop request also ends the wait, with the queue still empty, so a return does not promise
    // a byte.
    m_line.m_toProgramReady.wait(lock, stop, [&] { return !m_line.m_toProgram.empty(); });
}

bool MemoryLine::ProgramEndImpl::Write(const std::uint8_t* pBytes, std::uint32_t nCount) {
    {
        std::lock_guard lock(m_line.m_mutex);
        m_line.m_toRemote.insert(m_line.m_toRemote.end(), pBytes, pBytes + nCount);
    }
    // Notifying after the lock is released spares the woken reader a wait for the mutex.
    m_line.m_toRemoteReady.notify_all();
    return true;
}

void MemoryLine::RemoteEndImpl::Send(const std::uint8_t* p, std::size_t n) {
    {
        std::lock_guard lock(m_line.m_mutex);
        m_line.m_toProgram.insert(m_line.m_toProgram.end(), p, p + n);
    }
    m_line.m_toProgramReady.notify_all();
}

bool MemoryLine::RemoteEndImpl::Receive(std::uint8_t* pb, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_line.m_mutex);
    if (!m_line.m_toRemoteReady.wait_for(lock, timeout,
                                         [&] { return !m_line.m_toRemote.empty(); })) {
        return false;
    }
    *pb = m_line.m_toRemote.front();
    m_line.m_toRemote.pop_front();
    return true;
}
