/*
 * Turns a text's number into its wording through one table that lives inside LoadString. The first
 * call builds the table; that call and the later ones look the number up and hand back a copy of
 * the text. Some entries are finished sentences and others are printf formats, which FormatString
 * in the header fetches through LoadString and then fills with its arguments. The code does not
 * mark which entries are formats, so a text and the calls that use its number have to be changed
 * together.
 */
#include "base/string_table.h"

#include <map>

#include "base/resource.h"

// The result is a string of the caller's own, so changing it leaves the table as it was. Only the
// number decides what comes back, not the kind of constant it was passed as: the dialog numbers
// overlap the text numbers, so IDD_TRANSFER_DIALOG, which is 102 like IDS_CONNECT, would yield
// "&Connect" and not an empty string.
std::string LoadString(int nID) {
    // Being local and static, the table is built once, on the first call, even if several threads
    // make it together or it comes from another static object's constructor. The values are bare
    // pointers, so they must point to literals, which last as long as the program. Each number may
    // stand here once: a repeated one compiles, but just one of its texts is kept. FormatString's
    // arguments must match a format in count, order and type, as the compiler cannot check a
    // format fetched at run time. IDS_BAD_CRC with track 17 and sector 10 gives "Track $11, sector
    // $A: bad CRC".
    static const std::map<int, const char*> kTable{
        {IDS_ABOUTBOX, "&About Orvendel..."},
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
        {IDS_LINE_GONE,
         "The serial device stopped answering. Check the cable, then Disconnect and Connect."},
        {IDS_SERVING, "Serving %s on %s at %d bit/s."},
        {IDS_WAITING_FOR_DEVICE, "Waiting for %s ..."},
        {IDS_CANT_OPEN_PORT, "Can't open %s: %s"},
        {IDS_FIX_NO_SUCH_PORT,
         "Check the device path (or ORVENDEL_COM<n>) and plug the adapter in; --wait waits for "
         "it."},
        {IDS_FIX_PORT_IN_USE,
         "Close the program that holds it; a newly plugged adapter is often held for a while by "
         "ModemManager (sudo systemctl stop ModemManager) or brltty (sudo apt-get remove "
         "brltty)."},
        {IDS_FIX_PERMISSION,
         "Join the dialout group (sudo usermod -aG dialout $USER), then log in again."},
        {IDS_FIX_DEVICE_GONE, "The device stopped answering: plug it in again."},
        {IDS_PORT_DEVICE, "%d  %s"},
        {IDS_PORT_NO_DEVICE, "%d  no device"},
        {IDS_PROGRESS, "%3d%% %6d cps %d:%02d left"},
        {IDS_PORT_NUMBER, "port %d"},
        {IDS_PORT_ADAPTER, "%d  %s  (%s)"},
        {IDS_SERVE_LINE_GONE,
         "The serial device stopped answering: check the cable, or plug the adapter in again."},
        {IDS_FIX_NOT_SERIAL_DEVICE,
         "Name a serial device: --list-ports shows them, /dev/serial/by-id/ holds stable names."},
        {IDS_USAGE_HINT, "Run with --help for usage."},
        {IDS_FIX_NO_SUCH_COM_PORT,
         "Check the port number (--list-ports shows the COM ports Windows knows) and plug the "
         "adapter in; --wait waits for it."},
        {IDS_FIX_COM_PORT_IN_USE,
         "Close the program that holds it (a terminal program, another orvendel-serve); Windows "
         "gives the same answer when this account may not use the port."},
        {IDS_FIX_NOT_COM_PORT,
         "Name a COM port: --list-ports shows them, as does the Device Manager under Ports."},
        {IDS_FIX_DEVICE_NOT_SET_UP,
         "This process is in the device's group already, or the device is still root's alone: "
         "udev sets a newly plugged device up within moments; if this lasts, a udev rule gives "
         "it another owner or mode."},
        {IDS_FIX_SANDBOX,
         "Refused by a sandbox, not by the device's permissions: a service's device rules "
         "(DeviceAllow=) or a security module. A device class whose driver loaded after the "
         "service started is refused until the service starts again."},
        {IDS_LINE_REPEATED, "%s (and %d more times)"},
        {IDS_LINE_REPEATED_ONCE, "%s (and once more)"},
        {IDS_LINES_DROPPED, "%d lines were dropped: the output did not take them in time."},
        {IDS_LINE_DROPPED, "1 line was dropped: the output did not take it in time."},
        {IDS_NOT_SERIAL_DEVICE, "Not a serial device."},
        {IDS_SYSTEM_ERROR, "%s (%s, error %d)."},
        {IDS_SERVE_FOLDER, "Serve folder\u2026"},
        {IDS_SERVED_FOLDER, "Serving %s"},
        {IDS_FOLDER_BUSY,
         "The remote machine's request is still running. Choose the folder again once it has "
         "ended."},
        {IDS_NO_SUCH_FOLDER, "%s is not a folder that can be served. Serving %s instead."},
        {IDS_HOST_NOT_FOUND, "The host name cannot be resolved."},
        {IDS_CONNECTION_REFUSED, "The connection was refused: nothing listens on that port."},
        {IDS_NO_ANSWER, "The host does not answer."},
        {IDS_ADDRESS_IN_USE, "Another program already listens on that port."},
        {IDS_ADDRESS_NOT_AVAILABLE, "That address is not one of this machine's."},
        {IDS_COM_PORT_REFUSED,
         "The server does not let this program set its serial port (RFC 2217); use socket:// "
         "instead."},
        {IDS_RATE_REFUSED, "The server did not set its serial port to the speed asked for."},
        {IDS_CONNECTION_CLOSED, "The network connection closed."},
        {IDS_CALL_ACCEPTED, "Call from %s"},
        {IDS_CALL_ENDED, "%s hung up."},
        {IDS_REFUSED_BUSY, "Refused a call from %s: a call is already live."},
        {IDS_REFUSED_NOT_ALLOWED, "Refused a call from %s: not in an --allow range."},
        {IDS_TELNET_ON_RAW_LINE,
         "%s speaks telnet, but the line is raw: listen with --telnet, or switch the modem's "
         "telnet mode off."},
        {IDS_NOT_TELNET,
         "%s sends what is not telnet on a telnet line: listen without --telnet, or switch the "
         "modem's telnet mode on."},
        {IDS_REPLIES_UNREAD, "%s negotiates telnet without reading the answers: hung up."},
        {IDS_EXPOSED_FOLDER, "Anyone who can reach %s may read and add to %s."},
        {IDS_WEB_PAGE_AT, "The web page is at %s"},
        {IDS_WEB_SECRET_MADE,
         "The web page's secret for this run: %s (choose a lasting one with --web-secret-file)."},
        {IDS_LINE_TIP, "Line: %s"},
        {IDS_LISTENING_TIP, "Listening on %s"},
        {IDS_LISTENING_CALL_TIP, "Listening on %s, call from %s"},
        {IDS_NETWORK_LINE_MENU, "Network line\u2026"},
        {IDS_NETWORK_LINE_TITLE, "Network line"},
        {IDS_NETWORK_CONNECT, "Connect to a serial server"},
        {IDS_NETWORK_URL, "URL (socket://HOST:PORT or rfc2217://HOST:PORT):"},
        {IDS_NETWORK_LISTEN, "Listen for a modem's call"},
        {IDS_NETWORK_ADDRESS, "Address ([ADDRESS:]PORT; this machine alone without ADDRESS):"},
        {IDS_NETWORK_TELNET, "The modem speaks telnet"},
        {IDS_NETWORK_ALLOW, "Accept calls only from (address ranges such as 192.168.1.0/24):"},
        {IDS_NETWORK_URL_WRONG, "'%s' is neither a socket:// nor an rfc2217:// URL"},
        {IDS_NETWORK_ADDRESS_MISSING, "Give the port to listen on, as [ADDRESS:]PORT"},
    };
    // A find leaves an unknown number to be handled below, where at() would throw. Nothing writes
    // to the table once it is built, so threads can search it at the same time without a lock.
    const auto it = kTable.find(nID);
    // The comparison with end() has to come before it->second is read, as end() refers to no
    // entry. For a number such as 999 the empty string returned here passes through FormatString
    // too: snprintf measures a length of 0 and the result is empty again. No entry in the table is
    // itself empty, so an empty result means that the number is missing.
    return it == kTable.end() ? std::string() : std::string(it->second);
}
