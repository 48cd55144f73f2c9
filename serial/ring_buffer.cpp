#include "serial/ring_buffer.h"

#include <new>

// Each side loads its own index relaxed (only it writes it) and the other side's with acquire,
// so the bytes the other side handed over are visible; each commit publishes with release.

CRingBuffer::~CRingBuffer() {
    delete[] m_pData;
}

bool CRingBuffer::Allocate(std::int32_t nCapacity) {
    m_nHead.store(0, std::memory_order_relaxed);
    m_nTail.store(0, std::memory_order_relaxed);
    delete[] m_pData;
    m_pData = nullptr;
    m_nSize = 0;
    if (nCapacity <= 0) {
        return false;
    }
    m_pData = new (std::nothrow) std::uint8_t[nCapacity];
    if (m_pData == nullptr) {
        return false;
    }
    m_nSize = nCapacity;
    return true;
}

// Clips *pLength to the run from nIndex up to (not including) nLimit, where a limit below the
// index means the run goes on past the end of the storage and stops there.
static void ClipToRun(std::uint32_t* pLength, std::int32_t nIndex, std::int32_t nLimit,
                      std::int32_t nSize) {
    if (nIndex > nLimit) {
        nLimit += nSize;
    }
    if (nLimit > nSize) {
        nLimit = nSize;
    }
    const std::int32_t nAvailable = nLimit - nIndex;
    if (*pLength > static_cast<std::uint32_t>(nAvailable)) {
        *pLength = static_cast<std::uint32_t>(nAvailable);
    }
}

std::uint8_t* CRingBuffer::GetWriteRegion(std::uint32_t* pLength) {
    const std::int32_t nHead = m_nHead.load(std::memory_order_relaxed);
    // The byte just before the tail always stays free.
    const std::int32_t nLimit = m_nTail.load(std::memory_order_acquire) - 1;
    ClipToRun(pLength, nHead, nLimit, m_nSize);
    return m_pData + nHead;
}

// Moves an index past the committed bytes. A region never crosses the end of the storage, so an
// index that reaches the end stands exactly there and wraps to 0.
static void Advance(std::atomic<std::int32_t>& index, std::uint32_t nCount, std::int32_t nSize) {
    std::int32_t nNext = index.load(std::memory_order_relaxed) + static_cast<std::int32_t>(nCount);
    if (nNext >= nSize) {
        nNext = 0;
    }
    index.store(nNext, std::memory_order_release);
}

void CRingBuffer::CommitWrite(std::uint32_t nCount) {
    Advance(m_nHead, nCount, m_nSize);
}

std::uint8_t* CRingBuffer::GetReadRegion(std::uint32_t* pLength) {
    const std::int32_t nTail = m_nTail.load(std::memory_order_relaxed);
    const std::int32_t nLimit = m_nHead.load(std::memory_order_acquire);
    ClipToRun(pLength, nTail, nLimit, m_nSize);
    return m_pData + nTail;
}

void CRingBuffer::CommitRead(std::uint32_t nCount) {
    Advance(m_nTail, nCount, m_nSize);
}

std::int32_t CRingBuffer::FreeBytes() const {
    const std::int32_t nHeld = (m_nHead.load(std::memory_order_acquire) -
                                m_nTail.load(std::memory_order_acquire) + m_nSize) %
                               m_nSize;
    return m_nSize - 1 - nHeld;
}
