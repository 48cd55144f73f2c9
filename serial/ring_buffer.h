#pragma once
// The fixed-capacity byte ring between the serial reader thread (the one writer) and the code
// that consumes received bytes (one consumer at a time). Callers work in place on contiguous
// regions and then commit what they wrote or read; one byte always stays free, so a full ring
// never looks empty. No lock: each index has one writer and is published with release order.

#include <atomic>
#include <cstdint>

class CRingBuffer {
public:
    CRingBuffer() = default;
    ~CRingBuffer();
    CRingBuffer(const CRingBuffer&) = delete;
    CRingBuffer& operator=(const CRingBuffer&) = delete;

    // Empties the ring and gives it fresh storage of the capacity; false when none can be had.
    bool Allocate(std::int32_t nCapacity);
    // In: the length the caller would like to write; out: the contiguous length it may write.
    std::uint8_t* GetWriteRegion(std::uint32_t* pLength);
    void CommitWrite(std::uint32_t nCount);
    // In: the length the caller would like to read; out: the contiguous length it may read.
    std::uint8_t* GetReadRegion(std::uint32_t* pLength);
    void CommitRead(std::uint32_t nCount);
    // The bytes that may still be written (one slot always stays free).
    std::int32_t FreeBytes() const;

    std::uint8_t* m_pData = nullptr;
    std::atomic<std::int32_t> m_nHead{0};
    std::atomic<std::int32_t> m_nTail{0};
    std::int32_t m_nSize = 0;
};
