/*
 * Pulls the line options out of the arguments, checks port and listen values as they are read, and
 * has ListenLine judge the combination at the end. The first error ends the walk, so the list
 * returned with it lacks the later arguments. *pError must be empty on entry, because it is tested
 * after each argument, the program's name included.
 */
#include "app/line_options.h"

#include <string_view>

#include "net/network_line_name.h"
#include "net/network_line_options.h"

namespace {

// The value of `--name VALUE` or `--name=VALUE` at argv[*pIndex], moving past it; false when
// the argument is not that option.
bool TakeValue(std::string_view name, int argc, const char* const* argv, int* pIndex,
               std::string* pValue, std::string* pError) {
    const std::string_view arg = argv[*pIndex];
    // The '=' must follow the name directly, so "--portable" is not "--port", while "--port="
    // matches with an empty value.
    if (arg.starts_with(name) && arg.size() > name.size() && arg[name.size()] == '=') {
        *pValue = arg.substr(name.size() + 1);
        return true;
    }
    if (arg != name) {
        return false;
    }
    if (*pIndex + 1 < argc) {
        *pValue = argv[++*pIndex];
    } else {
        *pError = std::string(name) + " needs a value";
    }
    // True even without a value: the argument was this option, and *pError carries the failure.
    return true;
}

// Only a network line name is parsed here; any other text passes without a reason.
std::string CheckPort(const std::string& port) {
    std::string reason;
    return !IsNetworkLineName(port) || ParseNetworkLineName(port, &reason) ? std::string() : reason;
}

}  // namespace

std::vector<const char*> TakeLineOptions(int argc, const char* const* argv, std::string* pPort,
                                         std::string* pError) {
    std::vector<const char*> rest;
    std::string port;
    std::string listen;
    std::string range;
    std::vector<std::string> allow;
    bool telnet = false;
    for (int i = 0; i < argc; ++i) {
        if (i == 0) {
            rest.push_back(argv[i]);
        } else if (TakeValue("--port", argc, argv, &i, &port, pError)) {
            *pError = pError->empty() ? CheckPort(port) : *pError;
        } else if (TakeValue("--listen", argc, argv, &i, &listen, pError)) {
            *pError = pError->empty() ? CheckListenAddress(listen) : *pError;
        } else if (TakeValue("--allow", argc, argv, &i, &range, pError)) {
            // After a missing value this adds a stale range, but the error test below returns
            // before the list is used.
            allow.push_back(range);
        } else if (std::string_view(argv[i]) == "--telnet") {
            telnet = true;
        } else {
            rest.push_back(argv[i]);
        }
        if (!pError->empty()) {
            return rest;
        }
    }
    *pError = ListenLine(listen, telnet, allow, !port.empty(), &port);
    if (pError->empty() && !port.empty()) {
        *pPort = port;
    }
    return rest;
}
