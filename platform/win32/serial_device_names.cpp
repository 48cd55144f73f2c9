/*
 * Finds the COM ports Windows reports as present, describes their adapters, and turns the
 * spellings of a port name into one form, \\.\COMn. Present ports come from the registry's
 * SERIALCOMM map; an adapter's description comes from the setup API, by matching the PortName
 * value of a present device. Names pass through one parser, ComName, so they can be compared as
 * plain strings whatever their case or prefix. Nothing is cached: a query reads the system again.
 */
#include <windows.h>
// After windows.h, which they build on.
#include <devguid.h>
#include <setupapi.h>

#include <algorithm>
#include <cwctype>

#include "platform/serial_device_names.h"
#include "platform/win32/serial_device.h"
#include "platform/win32/text.h"

namespace {

constexpr std::int32_t kFirstPort = 1;
// Bounds only the choice by number in DevicePathForPort. A higher port such as COM12 still passes
// ComName and is opened by its name.
constexpr std::int32_t kLastPort = 9;
const std::string kDevicePrefix = "\\\\.\\";

// Changes ASCII letters only, so the result does not depend on the locale and the bytes of other
// UTF-8 characters stay as they are.
std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
    return text;
}

// "COM3" from "COM3", "com3" or "\\.\COM3"; empty for anything else.
std::string ComName(const std::string& text) {
    std::string name = Upper(text);
    if (name.compare(0, kDevicePrefix.size(), kDevicePrefix) == 0) {
        name.erase(0, kDevicePrefix.size());
    }
    // Four to six characters leave one to three digits: COM1 to COM999 pass, while COM, COM03 and
    // COM1000 do not. The length test comes first because the later ones index past the third
    // character.
    const bool numbered =
        name.size() > 3 && name.size() <= 6 && name.compare(0, 3, "COM") == 0 &&
        std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
        name[3] != '0';
    return numbered ? name : std::string();
}

// A string value of an open key; empty when it is missing or not a string.
std::wstring StringValue(HKEY key, const wchar_t* valueName) {
    wchar_t value[256] = {};
    // The last element is kept out of the size, so the zeroed array stays terminated even when the
    // registry's string is not. A value that does not fit makes the query fail and comes back
    // empty.
    DWORD size = sizeof value - sizeof(wchar_t);
    DWORD type = 0;
    if (RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ) {
        return {};
    }
    return value;
}

}  // namespace

std::vector<std::string> PresentSerialPorts(const SerialDeviceRoots&) {
    std::vector<std::string> names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
        return names;
    }
    for (DWORD index = 0;; ++index) {
        wchar_t valueName[256];
        DWORD nameLength = 256;
        wchar_t data[64] = {};
        DWORD size = sizeof data - sizeof(wchar_t);
        DWORD type = 0;
        if (RegEnumValueW(key, index, valueName, &nameLength, nullptr, &type,
                          reinterpret_cast<BYTE*>(data), &size) != ERROR_SUCCESS) {
            break;
        }
        if (const std::string name = ComName(WideToUtf8(data)); type == REG_SZ && !name.empty()) {
            names.push_back(kDevicePrefix + name);
        }
    }
    RegCloseKey(key);
    // In port order: COM2 before COM10.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        // The names differ only in their digits and none begins with a zero, so the shorter name
        // has the smaller number; at equal length the text order is the number order.
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return names;
}

std::string DevicePathForPort(std::int32_t nPort, const SerialDeviceRoots& roots) {
    if (nPort < kFirstPort || nPort > kLastPort) {
        return {};
    }
    const std::string path = kDevicePrefix + "COM" + std::to_string(nPort);
    const std::vector<std::string> present = PresentSerialPorts(roots);
    // PresentSerialPorts builds its names with the same prefix and capitals, so an exact
    // comparison is enough.
    return std::find(present.begin(), present.end(), path) != present.end() ? path : std::string();
}

std::string SerialAdapterName(const std::string& devicePath, const SerialDeviceRoots&) {
    const std::wstring wanted = Utf8ToWide(ComName(devicePath));
    HDEVINFO devices = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (wanted.empty() || devices == INVALID_HANDLE_VALUE) {
        return {};
    }
    std::string adapter;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    // Ends at the first matching device that has a friendly name, or when the enumeration runs
    // out.
    for (DWORD index = 0; adapter.empty() && SetupDiEnumDeviceInfo(devices, index, &device);
         ++index) {
        HKEY key = SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        // SetupDiOpenDevRegKey reports failure with this value, not with null. One unreadable
        // device does not end the search.
        if (key == INVALID_HANDLE_VALUE) {
            continue;
        }
        const bool same = _wcsicmp(StringValue(key, L"PortName").c_str(), wanted.c_str()) == 0;
        RegCloseKey(key);
        wchar_t friendly[256] = {};
        if (same && SetupDiGetDeviceRegistryPropertyW(devices, &device, SPDRP_FRIENDLYNAME, nullptr,
                                                      reinterpret_cast<BYTE*>(friendly),
                                                      sizeof friendly - sizeof(wchar_t), nullptr)) {
            adapter = WideToUtf8(friendly);
        }
    }
    SetupDiDestroyDeviceInfoList(devices);
    return adapter;
}

bool NamesDevice(const std::string& text) {
    return !ComName(text).empty();
}

// For example, com12 becomes \\.\COM12, while a path that is no COM name goes through unchanged.
std::string SystemDevicePath(const std::string& name) {
    const std::string com = ComName(name);
    return com.empty() ? name : kDevicePrefix + com;
}

std::string DeviceNameForm() {
    return "a COM port name (COM3 or \\\\.\\COM3)";
}
