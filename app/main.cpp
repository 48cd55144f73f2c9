// Orvendel: serves 140K disk images over an RS-232 line to a vintage computer.

#include "app/transfer_app.h"

int main(int argc, char** argv) {
    CTransferApp app(argc, argv);
    return app.Run();
}
