#pragma once
// A network line as a serial device: a TCP connection to a serial server (raw, or telnet with
// the far port's settings), or one accepted caller at a time on a listening address. The port
// drives it exactly as it drives a serial device; received bytes are the data alone, whatever
// telnet framing carried them. A connection whose far end stops sending is a device that has
// gone away, but it stays open for the answers still owed until the owner ends it. The same
// on every system: only the socket calls beneath (tcp_socket.h) are the system's.

#include <memory>
#include <string>

#include "platform/network_events.h"
#include "platform/serial_device.h"
#include "platform/shared_line.h"

class CNetworkDevice : public SerialDevice {
public:
    // Events go to `events` (may be null) from the thread that notices them.
    explicit CNetworkDevice(NetworkEvents* events = nullptr);
    ~CNetworkDevice() override;

    // A network device has no port numbers.
    DeviceError Open(std::int32_t nPort) override;
    // Connects or starts listening as the name says (see network_line_name.h).
    DeviceError OpenPath(const std::string& name) override;
    DeviceError Close() override;
    DeviceError GetLineSettings(LineSettings* pSettings) override;
    // On an rfc2217 line, sets the far port and checks the rate the server answers.
    DeviceError SetLineSettings(const LineSettings& settings) override;
    DeviceError SetEventMask(std::uint32_t dwMask) override;
    DeviceError SetBufferSizes(std::uint32_t dwInput, std::uint32_t dwOutput) override;
    DeviceError Purge() override;
    DeviceError PurgeInput() override;
    DeviceError SetTimeouts(const LineTimeouts& timeouts) override;
    DeviceError SetDtr(bool bRaised) override;
    DeviceError WaitEvent(std::uint32_t* pEvents, std::uint32_t dwTimeoutMs) override;
    DeviceError Pause(std::uint32_t dwMicroseconds) override;
    DeviceError BytesWaiting(std::uint32_t* pCount) override;
    DeviceError Read(std::uint8_t* pBytes, std::uint32_t nCount, std::uint32_t* pRead) override;
    // Without a caller the bytes go nowhere, as on a line with nothing at its far end.
    DeviceError Write(const std::uint8_t* pBytes, std::uint32_t nCount) override;
    // Bytes handed to the system have left: the network takes them from there.
    DeviceError Drain() override;
    // Lets go of a call whose caller has stopped sending; the line takes the next caller.
    DeviceError EndCall() override;

private:
    class OpenLine;

    NetworkEvents* m_events;
    CSharedLine<OpenLine> m_line;
};

std::unique_ptr<SerialDevice> MakeNetworkDevice(NetworkEvents* events);
