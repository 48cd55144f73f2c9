#include "platform/serial_device_names.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr std::int32_t kFirstPort = 1;
constexpr std::int32_t kLastPort = 9;

// The number after the prefix when the name is the prefix and digits only, else -1.
long DeviceNumber(const std::string& name, const std::string& prefix) {
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) {
        return -1;
    }
    const std::string digits = name.substr(prefix.size());
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        digits.size() > 6) {
        return -1;
    }
    return std::strtol(digits.c_str(), nullptr, 10);
}

// The names in the device folder that are the prefix and a number, in numeric order.
std::vector<std::string> NumberedDevices(const SerialDeviceRoots& roots,
                                         const std::string& prefix) {
    std::vector<std::pair<long, std::string>> found;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(roots.devDir, error)) {
        const std::string name = entry.path().filename().string();
        const long number = DeviceNumber(name, prefix);
        if (number >= 0) {
            found.emplace_back(number, name);
        }
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    for (const auto& [number, name] : found) {
        names.push_back(name);
    }
    return names;
}

// An on-board UART has a driver bound and a UART type the driver recognised (0 is unknown: the
// port slot exists but no chip answered).
bool HasUartHardware(const SerialDeviceRoots& roots, const std::string& name) {
    const fs::path tty = fs::path(roots.ttyClassDir) / name;
    std::error_code error;
    if (!fs::exists(tty / "device" / "driver", error)) {
        return false;
    }
    std::ifstream typeFile(tty / "type");
    int type = 0;
    return static_cast<bool>(typeFile >> type) && type != 0;
}

// The first line of a sysfs attribute file; empty when there is none.
std::string ReadAttribute(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// How far above the terminal's device the USB device with its names sits: ttyUSB ports hang
// below the interface, which hangs below the device; ttyACM ports are the interface itself.
constexpr int kLevelsToUsbDevice = 3;

}  // namespace

std::vector<std::string> PresentSerialPorts(const SerialDeviceRoots& roots) {
    std::vector<std::string> paths;
    const auto add = [&](const std::string& name) {
        paths.push_back((fs::path(roots.devDir) / name).string());
    };
    for (const std::string& name : NumberedDevices(roots, "ttyS")) {
        if (HasUartHardware(roots, name)) {
            add(name);
        }
    }
    for (const char* prefix : {"ttyUSB", "ttyACM"}) {
        for (const std::string& name : NumberedDevices(roots, prefix)) {
            add(name);
        }
    }
    return paths;
}

std::string DevicePathForPort(std::int32_t nPort, const SerialDeviceRoots& roots) {
    if (nPort < kFirstPort || nPort > kLastPort) {
        return {};
    }
    const std::string variable = "ORVENDEL_COM" + std::to_string(nPort);
    if (const char* path = std::getenv(variable.c_str()); path != nullptr && *path != '\0') {
        return path;
    }
    const std::vector<std::string> present = PresentSerialPorts(roots);
    const auto index = static_cast<std::size_t>(nPort - kFirstPort);
    return index < present.size() ? present[index] : std::string();
}

std::string SerialAdapterName(const std::string& devicePath, const SerialDeviceRoots& roots) {
    std::error_code error;
    const fs::path device = fs::canonical(devicePath, error);
    if (error) {
        return {};
    }
    fs::path node =
        fs::canonical(fs::path(roots.ttyClassDir) / device.filename() / "device", error);
    for (int level = 0; !error && level < kLevelsToUsbDevice; ++level, node = node.parent_path()) {
        const std::string product = ReadAttribute(node / "product");
        if (product.empty()) {
            continue;
        }
        const std::string manufacturer = ReadAttribute(node / "manufacturer");
        return manufacturer.empty() || product.find(manufacturer) != std::string::npos
                   ? product
                   : manufacturer + " " + product;
    }
    return {};
}

bool NamesDevice(const std::string& text) {
    return text.find('/') != std::string::npos;
}

std::string DeviceNameForm() {
    return "a device path (a path has a '/')";
}
