#pragma once
// The page's options: --web [ADDRESS:]PORT (loopback alone without an address), --web-allow CIDR
// (repeatable, read as --allow is) and --web-secret-file FILE, and the secret they lead to.

#include <optional>
#include <string>
#include <vector>

#include "net/network_line_name.h"

struct WebOptions {
    NetworkLineName address;  // host, port and the allowed ranges
    std::string secretFile;

    // Beyond loopback a secret is asked for.
    bool NeedsSecret() const;
};

// The options made into *pOptions (nullopt without --web); else why they do not fit together.
std::string ParseWebOptions(const std::string& web, const std::vector<std::string>& allow,
                            const std::string& secretFile, std::optional<WebOptions>* pOptions);

// The secret: the first line of the secret file, else (with no file) a new random one, which
// *pMade says. "" when none is needed; *pReason says why the file would not do.
std::string WebSecret(const WebOptions& options, bool* pMade, std::string* pReason);
