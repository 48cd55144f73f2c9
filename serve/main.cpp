// orvendel-serve: serves the disk images of a folder over a serial line without a window.

#include <cstdio>
#include <iostream>

#include "platform/console.h"
#include "platform/standard_streams.h"
#include "serve/output_writer.h"
#include "serve/port_list.h"
#include "serve/serve_options.h"
#include "serve/server.h"

namespace {

constexpr int kExitUsage = 2;

}  // namespace

int main(int argc, char** argv) {
    if (!OpenMissingStandardStreams()) {
        return 1;
    }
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
    // Before the server starts any thread, so that no thread of its own is ended by a signal.
    CStopRequests stopRequests;
    const bool bTerminal = StandardOutputIsTerminal();
    COutputWriter writer(WriteStandardOutput,
                         [bTerminal](int count) { return DroppedLinesNote(count, bTerminal); });
    CServeOutput output(writer, stdout, bTerminal);
    CServer server(options, output, std::cerr);
    return server.Run(stopRequests);
}
