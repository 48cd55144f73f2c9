#pragma once
// The "Network line…" dialog's fields and rules, for every toolkit that draws it: connect to a
// serial server by its URL, or listen for a modem's call on an address, with the telnet choice
// and the allowed callers. The fields are split from the line name the port box holds, and built
// back into one; the port box then opens it as it opens any line it is given.

#include <string>

struct NetworkLineChoice {
    bool bListen = false;
    std::string url;      // socket://HOST:PORT or rfc2217://HOST:PORT
    std::string address;  // [ADDRESS:]PORT to listen on; the loopback interface without ADDRESS
    bool bTelnet = false;
    std::string allow;  // address ranges, separated by spaces or commas; empty: anyone
};

// The fields for the line the port box names; for a serial port, empty fields.
NetworkLineChoice SplitLineName(const std::string& portText);

// The port box's line name for the fields; else "" and *pError says what does not fit, naming
// the value.
std::string BuildLineName(const NetworkLineChoice& choice, std::string* pError);

// The dialog's words, in the order it shows them.
struct NetworkLineWords {
    std::string title;
    std::string connect;
    std::string url;
    std::string listen;
    std::string address;
    std::string telnet;
    std::string allow;
};
NetworkLineWords NetworkLineDialogWords();
