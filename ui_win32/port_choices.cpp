/*
 * Builds the port list by trying each number in turn and keeping those with a device path, so the
 * result is in ascending order and may be empty.
 */
#include "ui_win32/port_choices.h"

#include "platform/serial_device_names.h"

namespace {

constexpr int kFirstPort = 1;
constexpr int kLastPort = 9;

}  // namespace

std::vector<PortChoice> PresentPortChoices() {
    const SerialDeviceRoots roots;
    std::vector<PortChoice> choices;
    for (int nPort = kFirstPort; nPort <= kLastPort; ++nPort) {
        const std::string path = DevicePathForPort(nPort, roots);
        if (path.empty()) {
            continue;
        }
        std::string adapter = SerialAdapterName(path, roots);
        if (adapter.empty()) {
            adapter = "COM" + std::to_string(nPort);
        }
        // Port 3 without an adapter name becomes the entry "3" with the text "3: COM3".
        choices.push_back({std::to_string(nPort), std::to_string(nPort) + ": " + adapter});
    }
    return choices;
}
