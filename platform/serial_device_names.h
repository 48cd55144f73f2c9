#pragma once
// Which device a port number names. Only ports 1 to 9 name a device.
// On Linux, ORVENDEL_COM<n> in the environment names it directly (any path: an adapter, a
// /dev/serial/by-id link, a pseudo-terminal); otherwise port n is the n-th serial port present:
// on-board UARTs with hardware behind them, then USB adapters (ttyUSB, then ttyACM), each kind in
// numeric order. On Windows port n is COMn, present when the system lists it (SERIALCOMM).

#include <cstdint>
#include <string>
#include <vector>

// Where the Linux kernel shows its devices; tests point them elsewhere. Windows has no use for
// them.
struct SerialDeviceRoots {
    std::string devDir = "/dev";
    // The kernel's view of every terminal: <ttyClassDir>/<name>/device/driver, .../type.
    std::string ttyClassDir = "/sys/class/tty";
};

// The serial ports present, as device paths, in port order.
std::vector<std::string> PresentSerialPorts(const SerialDeviceRoots& roots);

// The device path of the port, or an empty string when the number names no device.
std::string DevicePathForPort(std::int32_t nPort, const SerialDeviceRoots& roots);

// The name of the adapter behind the device as the kernel knows it (the USB device's
// manufacturer and product, "FTDI FT232R USB UART"); empty when it knows none (an on-board UART,
// a pseudo-terminal). A symbolic link (/dev/serial/by-id/...) is followed to its device.
std::string SerialAdapterName(const std::string& devicePath, const SerialDeviceRoots& roots);

// True when the text names a device itself rather than a port number: a path with a '/' on
// Linux; COMn or \\.\COMn (any case) on Windows.
bool NamesDevice(const std::string& text);

// How a device's name looks on this system, for messages: "a device path (a path has a '/')".
std::string DeviceNameForm();
