// orvendel-serve: serves the disk images of a folder over a serial line without a window.

#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "serve/port_list.h"
#include "serve/serve_options.h"
#include "serve/server.h"
#include "serve/stop_signals.h"

namespace {

constexpr int kExitUsage = 2;

}  // namespace

int main(int argc, char** argv) {
    ServeOptions options;
    switch (ParseServeOptions(argc, argv, &options, std::cout, std::cerr)) {
        case ParseOutcome::kDone:
            return 0;
        case ParseOutcome::kBadUsage:
            return kExitUsage;
        case ParseOutcome::kServe:
            break;
    }
    if (options.listPorts) {
        PrintPortList(std::cout);
        return 0;
    }
    // Before the server starts any thread, so that only the main loop sees the signals.
    CStopSignals signals;
    CServeOutput output(stdout, isatty(STDOUT_FILENO) != 0);
    CServer server(options, output, std::cerr);
    return server.Run(signals);
}
