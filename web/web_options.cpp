/*
 * Turns the page's command-line options into a WebOptions and settles the secret they call for.
 * ParseWebOptions reports failure by the text it returns and then leaves *pOptions untouched.
 * WebSecret reports it in *pReason, because its empty result can also mean that no secret is
 * needed.
 */
#include "web/web_options.h"

#include <fstream>

#include "net/network_line_options.h"
#include "platform/ip_address.h"
#include "web/web_access.h"

namespace {

// A secret shorter than this is too easily guessed.
constexpr std::size_t kShortestSecret = 8;
constexpr std::size_t kLongestSecret = 1024;

}  // namespace

bool WebOptions::NeedsSecret() const {
    const std::optional<IpAddress> ip = IpAddress::Parse(address.host);
    // A host that does not parse as an IP address, such as a name, counts as beyond loopback.
    return !ip || !ip->IsLoopback();
}

std::string ParseWebOptions(const std::string& web, const std::vector<std::string>& allow,
                            const std::string& secretFile, std::optional<WebOptions>* pOptions) {
    if (web.empty()) {
        return allow.empty() && secretFile.empty() ? std::string()
                                                   : "--web-allow and --web-secret-file need --web";
    }
    std::string reason;
    std::optional<NetworkLineName> address = ParseListenAddress(web, &reason);
    if (!address) {
        return reason;
    }
    if (reason = AddAllowedRanges(allow, &*address); !reason.empty()) {
        return reason;
    }
    *pOptions = WebOptions{*address, secretFile};
    return {};
}

std::string WebSecret(const WebOptions& options, bool* pMade, std::string* pReason) {
    *pMade = false;
    if (!options.NeedsSecret()) {
        return {};
    }
    if (options.secretFile.empty()) {
        *pMade = true;
        // Ten random bytes make 20 hexadecimal digits.
        return RandomToken(10);
    }
    std::ifstream file(options.secretFile);
    std::string secret;
    // An empty file fails here; an empty first line is left to the length check.
    if (!file || !std::getline(file, secret)) {
        *pReason = "the secret file " + options.secretFile + " cannot be read";
        return {};
    }
    // The \r of a CRLF line end is no part of the secret. It goes before the lengths are checked,
    // so seven characters and a \r are still too short.
    if (!secret.empty() && secret.back() == '\r') {
        secret.pop_back();
    }
    if (secret.size() < kShortestSecret || secret.size() > kLongestSecret) {
        *pReason = "the secret in " + options.secretFile + " must be 8 to 1024 characters";
        return {};
    }
    return secret;
}
