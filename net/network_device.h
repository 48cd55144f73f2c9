#pragma once
// A network line as a serial device: a TCP connection to a serial server (raw, or telnet with
// the far port's settings), or one accepted caller at a time on a listening address. The port
// drives it exactly as it drives a serial device; received bytes are the data alone, whatever
// telnet framing carried them. A connection whose far end stops sending is a device that has
// gone away, but it stays open for the answers still owed until the owner ends it. The same
// on every system: only the socket calls beneath (tcp_socket.h) are the system's.

#include <memory>
#include <string>

#include "net/network_events.h"
#include "platform/serial_device.h"
#include "platform/shared_line.h"

// One open network line (see network_device.cpp).
class CNetworkLine;
extern template class CSharedLineDevice<CNetworkLine>;

class CNetworkDevice : public CSharedLineDevice<CNetworkLine> {
public:
    // Events go to `events` (may be null) from the thread that notices them.
    explicit CNetworkDevice(NetworkEvents* events = nullptr);
    ~CNetworkDevice() override;

    // A network device has no port numbers.
    DeviceError Open(std::int32_t nPort) override;
    // Lets go of a call whose caller has stopped sending; the line takes the next caller.
    DeviceError EndCall() override;

private:
    // Connects or starts listening as the name says (see network_line_name.h).
    DeviceError OpenLine(const std::string& name, std::shared_ptr<CNetworkLine>* pLine) override;

    NetworkEvents* m_events;
};

std::unique_ptr<SerialDevice> MakeNetworkDevice(NetworkEvents* events);
