/*
 * Reads a serial adapter's latency timer from the tty class tree and words the advice for keeping
 * it at 1 ms.
 */
#include "platform/adapter_latency.h"

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

std::optional<AdapterLatency> ReadAdapterLatency(const std::string& devicePath,
                                                 const SerialDeviceRoots& roots) {
    std::error_code error;
    // Links are followed because the class tree is looked up by the final name: a link to
    // /dev/ttyUSB0 must give ttyUSB0.
    const fs::path device = fs::canonical(devicePath, error);
    if (error) {
        return std::nullopt;
    }
    const std::string name = device.filename().string();
    std::ifstream timer(fs::path(roots.ttyClassDir) / name / "device" / "latency_timer");
    int nMilliseconds = 0;
    // A missing file ends here too, since extraction from an unopened stream fails.
    if (!(timer >> nMilliseconds) || nMilliseconds < 0) {
        return std::nullopt;
    }
    const std::string product = SerialAdapterName(devicePath, roots);
    return AdapterLatency{product.empty() ? name : product + " (" + name + ")", nMilliseconds};
}

std::string LowLatencySteps() {
    return "To make 1 ms stick, add the udev rule in the README's \"Fast transfers with USB "
           "adapters\" and plug the adapter in again.";
}
