/*
 * Finds the latency timer of the FTDI adapter behind a COM port by searching the driver's registry
 * keys. The search walks the adapter keys in index order, reads the port name stored under each
 * and stops at the first that equals the wanted port, both names having gone through the same
 * normalisation. No answer comes back when the driver's key cannot be opened, no adapter matches,
 * or the matching one has no readable timer value.
 */
#include "platform/adapter_latency.h"

#include <windows.h>

#include "platform/win32/text.h"

namespace {

// Where the FTDI driver keeps one key for each adapter it has seen.
constexpr wchar_t kFtdiDevices[] = L"SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS";

// A registry key opened for reading, closed with the object.
class CRegistryKey {
public:
    // A failed open leaves the handle null, so the destructor closes nothing and value reads on
    // the object simply yield no value.
    CRegistryKey(HKEY parent, const std::wstring& path) {
        if (RegOpenKeyExW(parent, path.c_str(), 0, KEY_READ, &m_key) != ERROR_SUCCESS) {
            m_key = nullptr;
        }
    }
    ~CRegistryKey() {
        if (m_key != nullptr) {
            RegCloseKey(m_key);
        }
    }
    CRegistryKey(const CRegistryKey&) = delete;
    CRegistryKey& operator=(const CRegistryKey&) = delete;

    HKEY Get() const { return m_key; }

    // The name of the index-th subkey; empty past the last.
    std::wstring SubkeyName(DWORD index) const {
        // Registry key names have at most 255 characters, so 256 leaves room for the terminator.
        wchar_t name[256];
        DWORD length = ARRAYSIZE(name);
        return RegEnumKeyExW(m_key, index, name, &length, nullptr, nullptr, nullptr, nullptr) ==
                       ERROR_SUCCESS
                   ? std::wstring(name, length)
                   : std::wstring();
    }

    std::optional<std::wstring> Text(const wchar_t* value) const {
        wchar_t text[64] = {};
        // The buffer is 128 bytes and 126 are offered, so the last zeroed character always ends
        // the text; a longer value fails the query and yields nothing.
        DWORD size = sizeof text - sizeof text[0];  // room for the terminator it may lack
        DWORD type = 0;
        if (RegQueryValueExW(m_key, value, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) !=
                ERROR_SUCCESS ||
            type != REG_SZ) {
            return std::nullopt;
        }
        return std::wstring(text);
    }

    std::optional<DWORD> Number(const wchar_t* value) const {
        DWORD number = 0;
        DWORD size = sizeof number;
        DWORD type = 0;
        if (RegQueryValueExW(m_key, value, nullptr, &type, reinterpret_cast<BYTE*>(&number),
                             &size) != ERROR_SUCCESS ||
            type != REG_DWORD) {
            return std::nullopt;
        }
        return number;
    }

private:
    HKEY m_key = nullptr;
};

// "COM3" of "COM3", "\\.\COM3" or "com3".
std::wstring PortName(const std::string& devicePath) {
    std::wstring name = Utf8ToWide(devicePath);
    // For "\\.\COM3" the last backslash is at index 3, so four characters go and "COM3" remains.
    const std::size_t slash = name.find_last_of(L'\\');
    if (slash != std::wstring::npos) {
        name.erase(0, slash + 1);
    }
    CharUpperW(name.data());
    return name;
}

}  // namespace

std::optional<AdapterLatency> ReadAdapterLatency(const std::string& devicePath,
                                                 const SerialDeviceRoots&) {
    const CRegistryKey devices(HKEY_LOCAL_MACHINE, kFtdiDevices);
    if (devices.Get() == nullptr) {
        return std::nullopt;
    }
    const std::wstring port = PortName(devicePath);
    for (DWORD index = 0;; ++index) {
        const std::wstring device = devices.SubkeyName(index);
        if (device.empty()) {
            return std::nullopt;
        }
        // An adapter without this subkey gives no port name below and is skipped, so one
        // incomplete entry does not end the search.
        const CRegistryKey parameters(devices.Get(), device + L"\\0000\\Device Parameters");
        const std::optional<std::wstring> portName = parameters.Text(L"PortName");
        if (!portName || PortName(WideToUtf8(*portName)) != port) {
            continue;
        }
        const std::optional<DWORD> latency = parameters.Number(L"LatencyTimer");
        if (!latency) {
            return std::nullopt;
        }
        return AdapterLatency{"FTDIBUS\\" + WideToUtf8(device), static_cast<int>(*latency)};
    }
}

std::string LowLatencySteps() {
    return "To set 1 ms (an administrator): Device Manager, Ports (COM & LPT), the port's "
           "Properties, Port Settings, Advanced, Latency Timer (msec) 1, OK; then Connect again.";
}
