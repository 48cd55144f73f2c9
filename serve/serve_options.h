#pragma once
// The command line of orvendel-serve: which port or network line, at what speed, serving which
// folder.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

#include "web/web_options.h"

struct ServeOptions {
    // A port number 1 to 9, a device path (it has a '/'), or a network line: socket://,
    // rfc2217:// or, made from --listen, --telnet and --allow, listen://.
    std::string port = "1";
    std::int32_t speed = 19200;
    std::string dir = ".";
    bool listPorts = false;
    bool wait = false;
    // The web page, from --web, --web-allow and --web-secret-file; none without --web.
    std::optional<WebOptions> web;
};

enum class ParseOutcome {
    kServe,     // the options are complete: serve with them
    kDone,      // help or version printed: exit 0
    kBadUsage,  // a reason and the usage printed: exit 2
};

// Reads the arguments (argv[0] is the program). Help and version go to `out`; a refused
// argument's reason, naming the bad value, and the usage go to `err`.
ParseOutcome ParseServeOptions(int argc, const char* const* argv, ServeOptions* options,
                               std::ostream& out, std::ostream& err);
