#pragma once
// A RemoteClient on an in-memory line whose program end the test plays by hand: it queues what
// the program would send and reads back what the client sent.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "tests/support/memory_line.h"
#include "tools/remote_client.h"

class ClientFixture {
protected:
    using Bytes = std::vector<std::uint8_t>;

    void ProgramSends(const Bytes& bytes) {
        m_line.ProgramEnd().Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    }

    Bytes ProgramReceived() {
        Bytes bytes;
        std::uint8_t b = 0;
        while (m_line.ProgramEnd().ReadByte(&b)) {
            bytes.push_back(b);
        }
        return bytes;
    }

    MemoryLine m_line;
    RemoteClient m_client{m_line.RemoteEnd(), std::chrono::seconds(2)};
};

class ClientTest : public ClientFixture, public testing::Test {};

template <typename Case>
class ClientCaseTest : public ClientFixture, public testing::TestWithParam<Case> {};
