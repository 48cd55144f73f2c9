/*
 * Checks the listening settings a user gives and joins them into one listening line name. The
 * functions return an empty string when all is well, otherwise the message to show.
 */
#include "net/network_line_options.h"

#include <optional>

#include "net/network_line_name.h"

std::string CheckListenAddress(const std::string& text) {
    std::string reason;
    return ParseListenAddress(text, &reason) ? std::string() : reason;
}

std::string CheckAddressRange(const std::string& text) {
    return AddressRange::Parse(text)
               ? std::string()
               : "'" + text + "' is not an address range such as 192.168.1.0/24";
}

std::string ListenLine(const std::string& listen, bool telnet,
                       const std::vector<std::string>& allow, bool bPortGiven, std::string* pPort) {
    // Without a listening address *pPort stays as it was, and an empty result means there is
    // nothing to do.
    if (listen.empty()) {
        return telnet || !allow.empty() ? "--telnet and --allow need --listen" : std::string();
    }
    if (bPortGiven) {
        return "--listen and --port name two lines; give one of them";
    }
    std::string reason;
    std::optional<NetworkLineName> name = ParseListenAddress(listen, &reason);
    if (!name) {
        return reason;
    }
    name->telnet = telnet;
    if (reason = AddAllowedRanges(allow, &*name); !reason.empty()) {
        return reason;
    }
    *pPort = name->Text();
    return {};
}

std::string AddAllowedRanges(const std::vector<std::string>& allow, NetworkLineName* pName) {
    for (const std::string& text : allow) {
        const std::optional<AddressRange> range = AddressRange::Parse(text);
        if (!range) {
            // Parses the failed text again just to reuse its message.
            return CheckAddressRange(text);
        }
        pName->allowed.push_back(*range);
    }
    return {};
}
