#include "base/string_table.h"

#include <map>

#include "base/resource.h"

std::string LoadString(int nID) {
    static const std::map<int, const char*> kTable{
        {IDS_ABOUTBOX, "&About ORV..."},
        {IDS_CONNECT, "&Connect"},
        {IDS_DISCONNECT, "Dis&connect"},
        {IDS_PORT_IN_USE, "COM port is in use by another application."},
        {IDS_NO_SUCH_PORT, "No such COM port on this system."},
        {IDS_APP_TITLE, "Orvendel"},
        {IDS_SENDING, "Sending %s"},
        {IDS_CANT_OPEN, "ERROR: %s can't be opened."},
        {IDS_NOT_IMAGE, "ERROR: %s is not a 140K disk image."},
        {IDS_BAD_HEADER, "ERROR: Bad header byte received."},
        {IDS_BAD_CRC, "Track $%02X, sector $%01X: bad CRC"},
        {IDS_RECEIVING, "Receiving %s"},
        {IDS_FILE_EXISTS, "ERROR: %s already exists."},
        {IDS_DISK_FULL, "ERROR: %s doesn't fit on disk."},
        {IDS_READY, "Ready."},
    };
    const auto it = kTable.find(nID);
    return it == kTable.end() ? std::string() : std::string(it->second);
}
