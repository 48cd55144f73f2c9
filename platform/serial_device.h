#pragma once
// The system operations the serial port relies on, one call each, behind a small interface so
// that tests can make any one of them fail. Every operation returns a DeviceError: success, a
// named code, or the system's own error number.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/adapter_latency.h"
#include "platform/serial_device_error.h"

// The one event the port waits for: a character has been received since the previous wait.
inline constexpr std::uint32_t kEventRxChar = 0x0001;
// A time-out that never passes.
inline constexpr std::uint32_t kWaitForever = 0xFFFFFFFF;

inline constexpr std::uint8_t kNoParity = 0;
inline constexpr std::uint8_t kOddParity = 1;
inline constexpr std::uint8_t kEvenParity = 2;
inline constexpr std::uint8_t kOneStopBit = 0;
inline constexpr std::uint8_t kTwoStopBits = 2;

struct LineSettings {
    std::uint32_t dwBaudRate = 0;
    std::uint8_t byteSize = 8;
    std::uint8_t parity = kNoParity;
    std::uint8_t stopBits = kOneStopBit;
};

// Times in milliseconds; kNoInterval in the read interval means reads return what is waiting.
struct LineTimeouts {
    static constexpr std::uint32_t kNoInterval = 0xFFFFFFFF;
    std::uint32_t readInterval = kNoInterval;
    std::uint32_t readTotalMultiplier = 0;
    std::uint32_t readTotalConstant = 0;
    std::uint32_t writeTotalMultiplier = 0;
    std::uint32_t writeTotalConstant = 0;
};

// True when the rate a device settled on is within 2% of the one asked for, as a real UART's
// divisor allows.
constexpr bool RateCloseEnough(std::uint32_t actual, std::uint32_t wanted) {
    const std::uint64_t difference = actual > wanted ? actual - wanted : wanted - actual;
    return difference * 50 <= wanted;
}

class SerialDevice {
public:
    virtual ~SerialDevice() = default;

    // Opens the device that the port number names, exclusively, for reading and writing.
    virtual DeviceError Open(std::int32_t nPort) = 0;
    // The same for a device named by its path (an adapter, a /dev/serial/by-id link, a
    // pseudo-terminal).
    virtual DeviceError OpenPath(const std::string& path) = 0;
    // Releases the device; afterwards every other operation fails.
    virtual DeviceError Close() = 0;
    virtual DeviceError GetLineSettings(LineSettings* pSettings) = 0;
    // Sets the rate and framing on a raw binary line without flow control.
    virtual DeviceError SetLineSettings(const LineSettings& settings) = 0;
    // kEventRxChar arms the receive wait; 0 ends a wait in progress and every later one until the
    // mask is armed again.
    virtual DeviceError SetEventMask(std::uint32_t dwMask) = 0;
    virtual DeviceError SetBufferSizes(std::uint32_t dwInput, std::uint32_t dwOutput) = 0;
    // Discards whatever waits in the driver in both directions.
    virtual DeviceError Purge() = 0;
    // Discards the received bytes waiting in the driver.
    virtual DeviceError PurgeInput() = 0;
    virtual DeviceError SetTimeouts(const LineTimeouts& timeouts) = 0;
    virtual DeviceError SetDtr(bool bRaised) = 0;
    // Blocks until a character arrives, the mask is cleared or the time-out passes; *pEvents
    // tells whether a character came. Fails with kErrorGenFailure once when the device reports a
    // hang-up or an error (it has gone away); every later wait then ends only when the mask is
    // cleared or the time passes.
    virtual DeviceError WaitEvent(std::uint32_t* pEvents, std::uint32_t dwTimeoutMs) = 0;
    // Sleeps for the given time without watching for characters, so that several can gather in
    // the driver meanwhile; ends early when the mask is cleared.
    virtual DeviceError Pause(std::uint32_t dwMicroseconds) = 0;
    // The number of received bytes waiting in the driver.
    virtual DeviceError BytesWaiting(std::uint32_t* pCount) = 0;
    // Whether a read of every byte BytesWaiting counted leaves nothing unannounced: whatever
    // comes after the count, bytes or the line's end, ends the next WaitEvent. The port then
    // looks no further after such a read; otherwise it looks once more (a network line learns
    // of its call's end only from a look after its last bytes were taken).
    virtual bool CountTellsAll() const { return false; }
    // Takes up to nCount waiting bytes without waiting; *pRead tells how many came.
    virtual DeviceError Read(std::uint8_t* pBytes, std::uint32_t nCount, std::uint32_t* pRead) = 0;
    // Sends the bytes within the write time-out; what has not gone by then is dropped and the
    // write still succeeds. Fails only when the device refuses the bytes at once.
    virtual DeviceError Write(const std::uint8_t* pBytes, std::uint32_t nCount) = 0;
    // Returns when every byte written so far has left the device.
    virtual DeviceError Drain() = 0;
    // Ends the call of a line that takes calls, whose caller has stopped sending, so that the
    // next caller is taken; a device without calls has none to end.
    virtual DeviceError EndCall() { return DeviceError::Success(); }
    // The latency timer of the USB adapter behind the open device, where its driver keeps one
    // (see adapter_latency.h); read as it is asked for.
    virtual std::optional<AdapterLatency> ReceiveLatency() const { return std::nullopt; }
};

// The device layer over the machine's serial ports.
std::unique_ptr<SerialDevice> MakeSystemSerialDevice();
