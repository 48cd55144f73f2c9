// Orvendel: serves 140K disk images over an RS-232 line to a vintage computer.

#include <iostream>

#include "app/transfer_app.h"
#include "app/window_options.h"

int main(int argc, char** argv) {
    const WindowStart start = ReadWindowOptions(argc, argv, HasDisplay(), std::cout, std::cerr);
    if (start != WindowStart::kOpenWindow) {
        return WindowExitCode(start);
    }
    CTransferApp app(argc, argv);
    return app.Run();
}
