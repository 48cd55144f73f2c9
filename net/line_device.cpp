/*
 * Puts a serial device and a network device behind one SerialDevice, so that a port can use either
 * without knowing which it has. The two open calls set a pointer to one of them, and the other
 * operations pass through that pointer with their arguments and results unchanged. An open
 * therefore has to come before the calls meant for its line.
 */
#include "net/line_device.h"

#include "net/network_device.h"
#include "net/network_line_name.h"

namespace {

// Hands every operation to the device that the last Open chose. Open runs while no other
// operation does (the port opens before its reader starts), so the choice needs no lock.
class CLineDevice : public SerialDevice {
public:
    // Both devices are made here, so an open only switches between them. The serial one is chosen
    // at first, which gives a call made before any open a target.
    explicit CLineDevice(NetworkEvents* events)
        : m_serial(MakeSystemSerialDevice()),
          m_network(MakeNetworkDevice(events)),
          m_chosen(m_serial.get()) {}

    DeviceError Open(std::int32_t nPort) override {
        m_chosen = m_serial.get();
        return m_chosen->Open(nPort);
    }
    DeviceError OpenPath(const std::string& path) override {
        // The choice stands even if the open fails. The device chosen before is not closed here,
        // so Close must come first or it would reach only the new one.
        m_chosen = IsNetworkLineName(path) ? m_network.get() : m_serial.get();
        return m_chosen->OpenPath(path);
    }
    DeviceError Close() override { return m_chosen->Close(); }
    DeviceError GetLineSettings(LineSettings* pSettings) override {
        return m_chosen->GetLineSettings(pSettings);
    }
    DeviceError SetLineSettings(const LineSettings& settings) override {
        return m_chosen->SetLineSettings(settings);
    }
    DeviceError SetEventMask(std::uint32_t dwMask) override {
        return m_chosen->SetEventMask(dwMask);
    }
    DeviceError SetBufferSizes(std::uint32_t dwInput, std::uint32_t dwOutput) override {
        return m_chosen->SetBufferSizes(dwInput, dwOutput);
    }
    DeviceError Purge() override { return m_chosen->Purge(); }
    DeviceError PurgeInput() override { return m_chosen->PurgeInput(); }
    DeviceError SetTimeouts(const LineTimeouts& timeouts) override {
        return m_chosen->SetTimeouts(timeouts);
    }
    DeviceError SetDtr(bool bRaised) override { return m_chosen->SetDtr(bRaised); }
    DeviceError WaitEvent(std::uint32_t* pEvents, std::uint32_t dwTimeoutMs) override {
        return m_chosen->WaitEvent(pEvents, dwTimeoutMs);
    }
    DeviceError Pause(std::uint32_t dwMicroseconds) override {
        return m_chosen->Pause(dwMicroseconds);
    }
    DeviceError BytesWaiting(std::uint32_t* pCount) override {
        return m_chosen->BytesWaiting(pCount);
    }
    bool CountTellsAll() const override { return m_chosen->CountTellsAll(); }
    DeviceError Read(std::uint8_t* pBytes, std::uint32_t nCount, std::uint32_t* pRead) override {
        return m_chosen->Read(pBytes, nCount, pRead);
    }
    DeviceError Write(const std::uint8_t* pBytes, std::uint32_t nCount) override {
        return m_chosen->Write(pBytes, nCount);
    }
    DeviceError Drain() override { return m_chosen->Drain(); }
    DeviceError EndCall() override { return m_chosen->EndCall(); }
    std::optional<AdapterLatency> ReceiveLatency() const override {
        return m_chosen->ReceiveLatency();
    }

private:
    std::unique_ptr<SerialDevice> m_serial;
    std::unique_ptr<SerialDevice> m_network;
    // Not owned; points at one of the two above. It is declared after them because the constructor
    // sets it from m_serial, and members are initialised in declaration order.
    SerialDevice* m_chosen;
};

}  // namespace

std::unique_ptr<SerialDevice> MakeLineDevice(NetworkEvents* events) {
    return std::make_unique<CLineDevice>(events);
}
