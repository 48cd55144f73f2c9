/*
 * Translates between the port box's line name and the dialog's fields. SplitLineName fills either
 * the URL or the listening fields, and BuildLineName checks them and composes a name again.
 */
#include "dialog/network_line_choice.h"

#include <optional>
#include <sstream>
#include <vector>

#include "base/resource.h"
#include "base/string_table.h"
#include "net/network_line_name.h"
#include "net/network_line_options.h"

namespace {

// Commas become spaces and extraction skips runs of them, so "a,, b" gives two ranges and blank
// text none.
std::vector<std::string> Ranges(std::string text) {
    for (char& c : text) {
        c = c == ',' ? ' ' : c;
    }
    std::istringstream words(text);
    std::vector<std::string> ranges;
    for (std::string range; words >> range;) {
        ranges.push_back(range);
    }
    return ranges;
}

}  // namespace

NetworkLineChoice SplitLineName(const std::string& portText) {
    NetworkLineChoice choice;
    std::string reason;
    const std::optional<NetworkLineName> line =
        IsNetworkLineName(portText) ? ParseNetworkLineName(portText, &reason) : std::nullopt;
    // A serial port and a malformed network name both end here; the parser's reason is dropped.
    if (!line) {
        return choice;
    }
    if (line->kind != NetworkLineName::Kind::kListen) {
        choice.url = portText;
        return choice;
    }
    choice.bListen = true;
    choice.address = line->HostAndPort();
    choice.bTelnet = line->telnet;
    for (const AddressRange& range : line->allowed) {
        choice.allow += (choice.allow.empty() ? "" : " ") + range.text;
    }
    return choice;
}

std::string BuildLineName(const NetworkLineChoice& choice, std::string* pError) {
    pError->clear();
    std::string name;
    if (choice.bListen) {
        *pError = ListenLine(choice.address, choice.bTelnet, Ranges(choice.allow), false, &name);
        // No error and no name means that there was no address to listen on.
        if (pError->empty() && name.empty()) {
            *pError = LoadString(IDS_NETWORK_ADDRESS_MISSING);
        }
        return pError->empty() ? name : std::string();
    }
    std::optional<NetworkLineName> line;
    if (IsNetworkLineName(choice.url)) {
        line = ParseNetworkLineName(choice.url, pError);
    }
    if (line && line->kind != NetworkLineName::Kind::kListen) {
        return line->Text();
    }
    // A listening name typed as a URL parses but is refused here, as is text that is no network
    // name. A parser's own reason is kept.
    if (line || pError->empty()) {
        *pError = FormatString(IDS_NETWORK_URL_WRONG, choice.url.c_str());
    }
    return {};
}

NetworkLineWords NetworkLineDialogWords() {
    // Filled by position, so the order must match the fields of NetworkLineWords.
    return {LoadString(IDS_NETWORK_LINE_TITLE), LoadString(IDS_NETWORK_CONNECT),
            LoadString(IDS_NETWORK_URL),        LoadString(IDS_NETWORK_LISTEN),
            LoadString(IDS_NETWORK_ADDRESS),    LoadString(IDS_NETWORK_TELNET),
            LoadString(IDS_NETWORK_ALLOW)};
}
