// --list-ports: each port number with the device it names and the adapter's name where the
// kernel knows it, over a fake /dev and sysfs.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "serve/port_list.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Builds a fake device tree in a temporary folder, sets one port override in the environment,
// prints the list once and compares the whole text. The nine expected lines cover a device with an
// adapter name, one without, an override and numbers with no device.
TEST(PortList, NamesEachNumbersDeviceAndAdapter) {
    TempDir root;
    SerialDeviceRoots roots;
    roots.devDir = root.PathOf("dev");
    roots.ttyClassDir = root.PathOf("sys/class/tty");
    const fs::path usbDevice = root.PathOf("sys/devices/usb1/1-1");
    // The adapter's name files lie two levels above the directory that the class entry's device
    // link leads to, so the link has to be followed before walking up.
    fs::create_directories(usbDevice / "1-1:1.0/ttyUSB0");
    std::ofstream(usbDevice / "manufacturer") << "FTDI\n";
    std::ofstream(usbDevice / "product") << "FT232R USB UART\n";
    fs::create_directories(fs::path(roots.ttyClassDir) / "ttyUSB0");
    fs::create_directory_symlink(usbDevice / "1-1:1.0/ttyUSB0",
                                 fs::path(roots.ttyClassDir) / "ttyUSB0/device");
    // Needed before the two device files: an ofstream does not create missing directories, and
    // nothing here would report the failure.
    fs::create_directories(roots.devDir);
    std::ofstream(root.PathOf("dev/ttyUSB0"));
    std::ofstream(root.PathOf("dev/ttyACM0"));
    // This path lies outside the fake tree, yet it is expected in the list exactly as set.
    setenv("ORVENDEL_COM3", "/dev/serial/by-id/elsewhere", 1);

    std::ostringstream out;
    PrintPortList(out, roots);
    unsetenv("ORVENDEL_COM3");

    const std::string dev = roots.devDir;
    const std::string expected = "1  " + dev + "/ttyUSB0  (FTDI FT232R USB UART)\n" +  //
                                 "2  " + dev + "/ttyACM0\n" +                          //
                                 "3  /dev/serial/by-id/elsewhere\n" +                  //
                                 "4  no device\n5  no device\n6  no device\n" +        //
                                 "7  no device\n8  no device\n9  no device\n";
    EXPECT_EQ(out.str(), expected);
}

}  // namespace
