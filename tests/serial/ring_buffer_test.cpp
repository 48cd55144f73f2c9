/*
 * Checks the ring's index arithmetic from chosen states, then its use by one writer and one reader
 * at once. Both sides work in two steps: ask for a contiguous region, which may come back shorter
 * than requested, then commit the bytes used, which moves the head for a write or the tail for a
 * read. Equal indices mean empty, so the ring holds at most one byte less than its capacity. A
 * stretch that passes the end of the storage therefore takes two rounds.
 */
#include "serial/ring_buffer.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

struct Region {
    std::int32_t start;
    std::uint32_t length;
    bool operator==(const Region&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Region& r) {
    return out << "(" << r.start << ", " << r.length << ")";
}

// Sets the indices directly, so a test can start from any state without moving bytes. This has to
// follow Allocate, which puts both back to 0.
std::unique_ptr<CRingBuffer> MakeRing(std::int32_t capacity, std::int32_t head, std::int32_t tail) {
    auto ring = std::make_unique<CRingBuffer>();
    EXPECT_TRUE(ring->Allocate(capacity));
    ring->m_nHead = head;
    ring->m_nTail = tail;
    return ring;
}

// The default request is larger than any ring here, so the length that comes back is the whole
// contiguous region. The pointer is turned into an offset from the storage, which lets the
// examples state plain numbers.
Region WriteRegion(CRingBuffer& ring, std::uint32_t wanted = 0xFFFFFFFF) {
    const std::uint8_t* p = ring.GetWriteRegion(&wanted);
    return {static_cast<std::int32_t>(p - ring.m_pData), wanted};
}

Region ReadRegion(CRingBuffer& ring, std::uint32_t wanted = 0xFFFFFFFF) {
    const std::uint8_t* p = ring.GetReadRegion(&wanted);
    return {static_cast<std::int32_t>(p - ring.m_pData), wanted};
}

// One row of the worked examples: the regions for a head and tail, and the next region after
// committing the first one whole (when the first one ends at the end of the storage).
struct Example {
    std::int32_t head;
    std::int32_t tail;
    Region write;
    Region writeAfterCommit;
    Region read;
    Region readAfterCommit;
};

// No region starts at -1, so this value can mark an example that has no second region to check,
// while {0, 0} remains a real, empty result.
constexpr Region kNone{-1, 0};

// Checks one side's region for a head and tail, and, when given, the next region after
// committing the first one whole.
void CheckRegion(std::int32_t capacity, const Example& e,
                 Region (*region)(CRingBuffer&, std::uint32_t),
                 void (CRingBuffer::*commit)(std::uint32_t), Region expected, Region afterCommit) {
    // A new ring for each side keeps the commit made in the write check from changing what the
    // read check sees.
    const auto owner = MakeRing(capacity, e.head, e.tail);
    CRingBuffer& ring = *owner;
    const Region first = region(ring, 0xFFFFFFFF);
    EXPECT_EQ(first, expected);
    if (afterCommit != kNone) {
        (ring.*commit)(first.length);
        EXPECT_EQ(region(ring, 0xFFFFFFFF), afterCommit);
    }
}

void CheckExamples(std::int32_t capacity, const std::vector<Example>& examples) {
    for (const Example& e : examples) {
        SCOPED_TRACE(testing::Message()
                     << "capacity " << capacity << ", head " << e.head << ", tail " << e.tail);
        CheckRegion(capacity, e, WriteRegion, &CRingBuffer::CommitWrite, e.write,
                    e.writeAfterCommit);
        CheckRegion(capacity, e, ReadRegion, &CRingBuffer::CommitRead, e.read, e.readAfterCommit);
    }
}

TEST(RingBuffer, WorkedExamplesAtCapacityEight) {
    // With head 6 and tail 2, four bytes are held and 7 - 4 = 3 are free: two up to the end of the
    // storage, then one at offset 0. With head 5 and tail 6 the ring is full, so nothing can be
    // written and the seven bytes read as two at offset 6 and five at 0.
    CheckExamples(8, {
                         {0, 0, {0, 7}, kNone, {0, 0}, kNone},
                         {7, 7, {7, 1}, {0, 6}, {7, 0}, kNone},
                         {3, 0, {3, 4}, kNone, {0, 3}, kNone},
                         {7, 0, {7, 0}, kNone, {0, 7}, kNone},
                         {5, 6, {5, 0}, kNone, {6, 2}, {0, 5}},
                         {6, 2, {6, 2}, {0, 1}, {2, 4}, kNone},
                         {2, 6, {2, 3}, kNone, {6, 2}, {0, 2}},
                     });
}

TEST(RingBuffer, WorkedExamplesAtTheProgramsCapacity) {
    // For head 100 and tail 50, 32767 - 50 = 32717 bytes are free. The first region takes the
    // 32768 - 100 = 32668 up to the end, which leaves 49 at the start.
    CheckExamples(32768, {
                             {0, 0, {0, 32767}, kNone, {0, 0}, kNone},
                             {32767, 0, {32767, 0}, kNone, {0, 32767}, kNone},
                             {100, 50, {100, 32668}, {0, 49}, {50, 50}, kNone},
                             {2, 6, {2, 3}, kNone, {6, 32762}, {0, 2}},
                             {32767, 32767, {32767, 1}, {0, 32766}, {32767, 0}, kNone},
                         });
}

TEST(RingBuffer, SmallerRequestsAreGrantedUnchangedAndZeroGivesThePointerAtTheIndex) {
    const auto owner = MakeRing(32768, 100, 50);
    CRingBuffer& ring = *owner;
    EXPECT_EQ(WriteRegion(ring, 10), (Region{100, 10}));
    EXPECT_EQ(WriteRegion(ring, 0), (Region{100, 0}));
    EXPECT_EQ(ReadRegion(ring, 7), (Region{50, 7}));
    EXPECT_EQ(ReadRegion(ring, 0), (Region{50, 0}));
    // A commit of 0 changes nothing.
    ring.CommitWrite(0);
    ring.CommitRead(0);
    EXPECT_EQ(ring.m_nHead, 100);
    EXPECT_EQ(ring.m_nTail, 50);
}

TEST(RingBuffer, ARegionStopsAtTheEndAndItsCommitWrapsTheIndexToZero) {
    const auto owner = MakeRing(32768, 100, 50);
    CRingBuffer& ring = *owner;
    // The request exceeds both the free space and the distance to the end; the end is nearer, so
    // it sets the length. Committing all of it brings the head to 32768, which must be stored as
    // 0.
    EXPECT_EQ(WriteRegion(ring, 40000), (Region{100, 32668}));
    ring.CommitWrite(32668);
    EXPECT_EQ(ring.m_nHead, 0);
}

TEST(RingBuffer, FillingFromEmptyStopsOneShortAndAFullRingNeverReadsAsEmpty) {
    const auto owner = MakeRing(32768, 0, 0);
    CRingBuffer& ring = *owner;
    std::uint32_t total = 0;
    // The tail stays at 0 throughout, so 32 regions of 1000 are followed by one of 767, and the
    // next request is granted nothing. Filling that last slot would make the head equal the tail
    // and lose all the data.
    for (;;) {
        std::uint32_t length = 1000;
        ring.GetWriteRegion(&length);
        if (length == 0) {
            break;
        }
        ring.CommitWrite(length);
        total += length;
    }
    EXPECT_EQ(total, 32767u);
    EXPECT_EQ(ReadRegion(ring), (Region{0, 32767}));
}

// Head 6 and tail 2 stand for four held bytes, which the second Allocate drops even though the new
// storage is larger.
TEST(RingBuffer, AllocateEmptiesARingThatHoldsBytes) {
    const auto owner = MakeRing(8, 6, 2);
    CRingBuffer& ring = *owner;
    ASSERT_TRUE(ring.Allocate(16));
    EXPECT_EQ(ring.m_nHead, 0);
    EXPECT_EQ(ring.m_nTail, 0);
    EXPECT_EQ(ring.m_nSize, 16);
    EXPECT_EQ(ReadRegion(ring), (Region{0, 0}));
    EXPECT_EQ(WriteRegion(ring), (Region{0, 15}));
}

TEST(RingBuffer, AllocateRefusesACapacityThatCannotHoldAByte) {
    CRingBuffer ring;
    EXPECT_FALSE(ring.Allocate(0));
    EXPECT_FALSE(ring.Allocate(-8));
    EXPECT_EQ(ring.m_pData, nullptr);
}

// Writes `count` bytes of a counting pattern in regions of varying size and reads them back on
// another thread in regions of another size, as the reader thread and a consumer do.
void RunThroughRing(std::int32_t capacity, std::uint32_t count) {
    CRingBuffer ring;
    ASSERT_TRUE(ring.Allocate(capacity));
    std::thread writer([&] {
        std::uint32_t written = 0;
        std::uint32_t chunk = 1;
        while (written < count) {
            // The request is at least 1 while bytes remain, so a granted length of 0 can only mean
            // a full ring. The cap stops the writer at exactly count.
            std::uint32_t length = std::min(chunk, count - written);
            std::uint8_t* p = ring.GetWriteRegion(&length);
            for (std::uint32_t i = 0; i < length; ++i) {
                // The shifted term keeps the pattern from repeating every 256 bytes. Without it a
                // slip of 256 positions would go unseen, since 256 * 7 is 0 in a byte; with it,
                // such a slip changes the value by 1.
                p[i] = static_cast<std::uint8_t>((written + i) * 7 + ((written + i) >> 8));
            }
            // The commit comes after the fill because it hands the bytes to the reader, which may
            // look at them at once.
            ring.CommitWrite(length);
            written += length;
            // Sizes run from 1 to 97 here and from 1 to 61 in the reader, so the two sides' region
            // boundaries keep shifting against each other.
            chunk = chunk % 97 + 1;
            if (length == 0) {
                std::this_thread::yield();
            }
        }
    });
    std::uint32_t read = 0;
    std::uint32_t chunk = 1;
    std::uint32_t mismatches = 0;
    while (read < count) {
        std::uint32_t length = chunk;
        const std::uint8_t* p = ring.GetReadRegion(&length);
        for (std::uint32_t i = 0; i < length; ++i) {
            const auto expected = static_cast<std::uint8_t>((read + i) * 7 + ((read + i) >> 8));
            // Mismatches are counted and checked once at the end, so a broken ring gives one
            // failure instead of millions. The comparison precedes CommitRead, after which the
            // writer may overwrite these bytes.
            mismatches += p[i] != expected ? 1 : 0;
        }
        ring.CommitRead(length);
        read += length;
        chunk = chunk % 61 + 1;
        if (length == 0) {
            std::this_thread::yield();
        }
    }
    // The writer makes its last commit before its loop ends, so joining it first makes the plain
    // look at both indices below valid. Equal indices then show that nothing was left over.
    writer.join();
    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(ring.m_nHead, ring.m_nTail);
}

TEST(RingBuffer, MillionsOfBytesCrossBetweenTwoThreadsInOrder) {
    RunThroughRing(32768, 4'000'000);
    // A tiny ring wraps on almost every step and is full or empty most of the time.
    RunThroughRing(8, 1'000'000);
}

}  // namespace
