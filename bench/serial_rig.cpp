/*
 * Builds both ends of a serial line in one process and moves commands and replies between them.
 * The constructor opens the port, makes the TCP call if the carrier needs one, and then puts a
 * byte-counting line and the remote client on the other end. SendCommand carries a request from
 * that end through the port into the engine, and ReceiveUntil reads the reply. The environment
 * variable that OpenPort sets is process-wide and lasts until the rig is destroyed.
 */
#include "bench/serial_rig.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

#include "net/line_device.h"
#include "tests/support/loopback_tcp.h"

namespace fs = std::filesystem;

namespace {

// The network line's name for the carrier, on a port that was free a moment ago.
std::string ListenName(Carrier carrier, std::uint16_t* pTcp) {
    *pTcp = loopback::FreePort();
    // With port 40000, kTcpTelnet gives a name ending in ":40000?telnet", kTcpRaw one ending in
    // ":40000".
    return "listen://127.0.0.1:" + std::to_string(*pTcp) +
           (carrier == Carrier::kTcpTelnet ? "?telnet" : "");
}

}  // namespace

CountingLine::CountingLine(int fd, int bitsPerSecond, bool bTelnet) : m_fdLine(fd, bitsPerSecond) {
    if (bTelnet) {
        m_telnet.emplace(m_fdLine);
    }
}

void CountingLine::Send(const std::uint8_t* p, std::size_t n) {
    m_bytes += n;
    Data().Send(p, n);
}

bool CountingLine::Receive(std::uint8_t* pb, std::chrono::milliseconds timeout) {
    const bool got = Data().Receive(pb, timeout);
    // A timeout delivers no byte, so it adds nothing to the count.
    m_bytes += got ? 1 : 0;
    return got;
}

PseudoTerminal OpenRawPty() {
    std::string error;
    std::optional<PseudoTerminal> pty = PseudoTerminal::Open(&error);
    if (!pty) {
        throw std::runtime_error(error);
    }
    // *pty is an lvalue; without std::move the return would ask for a copy.
    return std::move(*pty);
}

// Members initialize in declaration order, and this relies on it: OpenPort, run for m_ready, fills
// m_socket, which must already be constructed, and RemoteFd then reads it for m_line.
SerialRig::SerialRig(int bitsPerSecond, Bytes image, Carrier carrier, AdapterDelay adapter)
    : m_pty(OpenRawPty()),
      m_relay(adapter ? std::make_unique<AdapterRelay>(m_pty.MasterFd(), *adapter) : nullptr),
      m_directory(m_dir.Path()),
      m_port(MakeLineDevice(nullptr)),
      m_engine(&m_port, &m_directory),
      m_ready(OpenPort(carrier, bitsPerSecond > 0 ? bitsPerSecond : 115200)),
      m_line(RemoteFd(carrier), bitsPerSecond, carrier == Carrier::kTcpTelnet),
      m_remote(m_line, std::chrono::seconds(10)),
      m_image(std::move(image)) {
    // Reads m_image, since the parameter has been moved from.
    m_dir.WriteFile("BENCH.DSK", m_image);
}

SerialRig::~SerialRig() {
    unsetenv("ORVENDEL_COM1");
}

void SerialRig::Remove(const std::string& name) {
    fs::remove(m_dir.PathOf(name));
}

void SerialRig::AddFile(const std::string& name) {
    m_dir.WriteFile(name, Bytes{1});
}

bool SerialRig::SendCommand(const Bytes& bytes) {
    m_line.Send(bytes.data(), bytes.size());
    std::uint8_t command = 0;
    if (!WaitUntil([&] { return m_port.ReadByte(&command); }, kRigWaitLimit)) {
        return false;
    }
    // Only the first byte is taken here; later ones are left to the port.
    return m_engine.OnCommandByte(command);
}

bool SerialRig::ReceiveUntil(std::uint8_t last) {
    std::uint8_t b = 0;
    // The ten seconds start again with each byte.
    while (m_line.Receive(&b, std::chrono::seconds(10))) {
        if (b == last) {
            return true;
        }
    }
    return false;
}

bool SerialRig::OpenPort(Carrier carrier, int bitsPerSecond) {
    setenv("ORVENDEL_COM1", m_pty.SlavePath().c_str(), 1);
    m_port.Init(32768);
    if (carrier == Carrier::kPty) {
        return m_port.Open(1, bitsPerSecond);
    }
    std::uint16_t tcp = 0;
    const bool bOpen = m_port.Open(ListenName(carrier, &tcp), bitsPerSecond);
    // The call can only succeed once the port listens, so Open comes first.
    m_socket = loopback::Connect(tcp);
    return bOpen && m_socket.IsValid();
}

int SerialRig::RemoteFd(Carrier carrier) const {
    if (carrier != Carrier::kPty) {
        return m_socket.Get();
    }
    return m_relay ? m_relay->RemoteFd() : m_pty.MasterFd();
}
