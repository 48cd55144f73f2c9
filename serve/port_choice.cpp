/*
 * Holds the port as a number or as a device's name, with m_nPort at 0 for a name, and looks up a
 * number's device anew on each call.
 */
#include "serve/port_choice.h"

#include "base/resource.h"
#include "base/string_table.h"
#include "platform/serial_device_names.h"
#include "serial/serial_port.h"

CPortChoice::CPortChoice(std::string text) : m_text(std::move(text)) {
    if (!NamesDevice(m_text)) {
        m_nPort = std::stoi(m_text);
    }
}

std::string CPortChoice::DevicePath() const {
    return m_nPort == 0 ? m_text : DevicePathForPort(m_nPort, SerialDeviceRoots{});
}

std::string CPortChoice::Describe() const {
    // Looked up once, so that the test and the text returned agree.
    const std::string path = DevicePath();
    return path.empty() ? FormatString(IDS_PORT_NUMBER, m_nPort) : path;
}

bool CPortChoice::Open(CSerialPort& port, std::int32_t nSpeed) const {
    return m_nPort == 0 ? port.Open(m_text, nSpeed) : port.Open(m_nPort, nSpeed);
}
