#pragma once
// The port the server serves, as given on its command line: a port number 1 to 9, mapped to a
// device as the window maps it each time it is opened, a device's own name, or a network line.

#include <cstdint>
#include <optional>
#include <string>

#include "net/network_line_name.h"

class CSerialPort;

class CPortChoice {
public:
    // `text` is a port number 1 to 9, a device's name or a network line (the options have
    // checked it).
    explicit CPortChoice(std::string text);

    // The device the choice names right now; empty for a number that names no device.
    std::string DevicePath() const;
    // The device path, or "port <n>" for a number that names no device now.
    std::string Describe() const;
    // Opens the named device on the port at that speed.
    bool Open(CSerialPort& port, std::int32_t nSpeed) const;
    // The network line the choice names, or null for a serial device.
    const NetworkLineName* Network() const { return m_network ? &*m_network : nullptr; }

private:
    std::string m_text;
    std::int32_t m_nPort = 0;  // 0: a device's name
    std::optional<NetworkLineName> m_network;
};
