/*
 * Prints one line for each port number in order, worded by whether a device and then an adapter's
 * name were found.
 */
#include "serve/port_list.h"

#include <ostream>

#include "base/resource.h"
#include "base/string_table.h"

namespace {

constexpr int kFirstPort = 1;
constexpr int kLastPort = 9;

}  // namespace

void PrintPortList(std::ostream& out, const SerialDeviceRoots& roots) {
    for (int nPort = kFirstPort; nPort <= kLastPort; ++nPort) {
        const std::string path = DevicePathForPort(nPort, roots);
        // No adapter is looked up for an empty path; the path is tested first below, so the two
        // cases stay apart.
        const std::string adapter = path.empty() ? std::string() : SerialAdapterName(path, roots);
        if (path.empty()) {
            out << FormatString(IDS_PORT_NO_DEVICE, nPort) << "\n";
        } else if (adapter.empty()) {
            out << FormatString(IDS_PORT_DEVICE, nPort, path.c_str()) << "\n";
        } else {
            out << FormatString(IDS_PORT_ADAPTER, nPort, path.c_str(), adapter.c_str()) << "\n";
        }
    }
}
