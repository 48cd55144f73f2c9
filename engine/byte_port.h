#pragma once
// What the transfer engine needs of the line it works over. The serial port provides it; tests
// provide an in-memory line.

#include <cstdint>
#include <stop_token>

// A stream of bytes sent back to back (the rest of a packet) that the caller needs whole, not
// one by one: nBytes of them, unless a byte equal to earlyEndMark comes, after which the stream
// may end as soon as nTailAfterMark more have come. With bMayGather the bytes may also wait in
// the driver between the port's looks at the line; the caller allows it when the stream is
// unlikely to end early. No bytes means nothing is expected.
struct ExpectedStream {
    std::uint32_t nBytes = 0;
    std::uint8_t earlyEndMark = 0;
    std::uint32_t nTailAfterMark = 0;
    bool bMayGather = false;
};

class BytePort {
public:
    virtual ~BytePort() = default;
    // Takes one received byte into *pb and returns true; returns false at once, leaving *pb
    // untouched, when no byte is waiting. Never waits.
    virtual bool ReadByte(std::uint8_t* pb) = 0;
    // Sleeps until a received byte is waiting, the input has ended or a stop is requested on
    // `stop`; returns at once when one already holds. A byte that arrives while the caller is about
    // to sleep still ends the wait. It may also return early for no reason: callers look again and
    // loop.
    virtual void WaitForInput(std::stop_token stop) = 0;
    // Tells the port what the caller expects to come next (see ExpectedStream). A port may then
    // gather the bytes and wake the caller less often. It is a hint: fewer bytes may come, or
    // more. A line that hands each byte over as it comes has nothing to gather.
    virtual void ExpectInput(const ExpectedStream& stream) { static_cast<void>(stream); }
    void WithdrawExpectation() { ExpectInput(ExpectedStream{}); }
    // The caller is about to read for a while (a job): until it hands the line back, the port
    // may let it take bytes from the device itself inside WaitForInput, with no other thread
    // between. Called by the one consumer, in pairs.
    virtual void TakeOverLine() {}
    virtual void HandBackLine() {}
    // True once the line has ended for good: no byte comes after those already waiting. It
    // ends WaitForInput as a byte does.
    virtual bool InputEnded() const { return false; }
    // Sends the bytes, in one piece where the line allows.
    virtual bool Write(const std::uint8_t* pBytes, std::uint32_t nCount) = 0;
    // Returns once every byte written so far has left the port.
    virtual bool Flush() = 0;
    // The line's speed in bit/s, which bounds the rates a transfer shows; 0 for a line without
    // one (in memory).
    virtual std::int32_t LineRate() const { return 0; }
};
