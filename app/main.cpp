// Orvendel: serves 140K disk images over an RS-232 line to a vintage computer.

#include <iostream>

#include "app/transfer_app.h"
#include "app/window_options.h"
#include "platform/standard_streams.h"

int main(int argc, char** argv) {
    if (!OpenMissingStandardStreams()) {
        return 1;
    }
    const WindowStart start = ReadWindowOptions(argc, argv, HasDisplay(), std::cout, std::cerr);
    if (start != WindowStart::kOpenWindow) {
        return WindowExitCode(start);
    }
    CTransferApp app(argc, argv);
    return app.Run();
}
