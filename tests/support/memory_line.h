#pragma once
// An in-memory serial line: the program's end is a BytePort for the engine, the remote end a
// RemoteLine for the emulator of the remote client. Bytes cross in order, one queue each way.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "engine/byte_port.h"
#include "tools/remote_line.h"

class MemoryLine {
public:
    MemoryLine();
    MemoryLine(const MemoryLine&) = delete;
    MemoryLine& operator=(const MemoryLine&) = delete;

    BytePort& ProgramEnd() { return m_programEnd; }
    RemoteLine& RemoteEnd() { return m_remoteEnd; }

    // Bytes the remote end has sent that the program has not taken yet.
    std::size_t PendingForProgram() const;

    // The speed in bit/s the line tells the engine it runs at; 0, none, unless a test sets one.
    std::int32_t m_nLineRate = 0;

private:
    class ProgramEndImpl : public BytePort {
    public:
        explicit ProgramEndImpl(MemoryLine& line) : m_line(line) {}
        bool ReadByte(std::uint8_t* pb) override;
        void WaitForInput(std::stop_token stop) override;
        bool Write(const std::uint8_t* pBytes, std::uint32_t nCount) override;
        bool Flush() override { return true; }
        std::int32_t LineRate() const override { return m_line.m_nLineRate; }

    private:
        MemoryLine& m_line;
    };

    class RemoteEndImpl : public RemoteLine {
    public:
        explicit RemoteEndImpl(MemoryLine& line) : m_line(line) {}
        void Send(const std::uint8_t* p, std::size_t n) override;
        bool Receive(std::uint8_t* pb, std::chrono::milliseconds timeout) override;

    private:
        MemoryLine& m_line;
    };

    mutable std::mutex m_mutex;
    std::condition_variable_any m_toProgramReady;
    std::condition_variable m_toRemoteReady;
    std::deque<std::uint8_t> m_toProgram;
    std::deque<std::uint8_t> m_toRemote;
    ProgramEndImpl m_programEnd;
    RemoteEndImpl m_remoteEnd;
};
