#pragma once
// How long the USB serial adapter behind a device holds received bytes back before it passes
// them on: its latency timer, where its driver keeps one. Every packet of a transfer waits for
// one byte from the other side, so a long timer costs up to that long per packet.

#include <optional>
#include <string>

#include "platform/serial_device_names.h"

struct AdapterLatency {
    // The adapter as the system names it ("FTDI FT232R USB UART (ttyUSB0)", "FTDIBUS\...").
    std::string adapter;
    int nMilliseconds = 0;
};

// The latency timer of the adapter behind the device at devicePath; nullopt when it has none (a
// pseudo-terminal, an on-board UART, an adapter whose driver keeps no such setting).
// Linux: <ttyClassDir>/<name>/device/latency_timer, which the usb-serial drivers that have one
// show (ftdi_sio; also /sys/bus/usb-serial/devices/<name>/latency_timer). Windows: the FTDI
// driver's LatencyTimer in the key "Device Parameters" below
// HKLM\SYSTEM\CurrentControlSet\Enum\FTDIBUS\<device>\0000 of the device whose PortName
// is the COM port; the roots are not used.
std::optional<AdapterLatency> ReadAdapterLatency(const std::string& devicePath,
                                                 const SerialDeviceRoots& roots);

// The steps that set the adapter's latency timer to 1 ms on this system, one sentence.
std::string LowLatencySteps();
