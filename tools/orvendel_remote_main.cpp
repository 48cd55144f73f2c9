// orvendel-remote: plays the remote machine's transfer client on a pseudo-terminal or a serial
// device, running the steps given on the command line (see RemoteUsage).

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tools/fd_remote_line.h"
#include "tools/line_link.h"
#include "tools/pseudo_terminal.h"
#include "tools/remote_client.h"
#include "tools/remote_script.h"
#include "tools/remote_steps.h"
#include "tools/serial_device.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// A pseudo-terminal discards what its far end has not read yet when this end closes, so the
// line stays open a moment after the last step: the program then still gets the last byte
// (a transfer status byte, say) sent just before.
constexpr std::chrono::seconds kLingerAfterSteps{1};

int Fail(const std::string& message) {
    std::cerr << "orvendel-remote: " << message << std::endl;
    return kExitFailure;
}

// Ctrl-C or a kill ends the command at once; the link goes with it.
const LineLink* g_link = nullptr;

void OnInterrupt(int signal) {
    if (g_link != nullptr) {
        g_link->RemoveIfOurs();
    }
    ::_exit(128 + signal);
}

void CatchInterrupts(const LineLink& link) {
    g_link = &link;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
}

int RunSteps(const RemoteScript& script, int fd) {
    FdRemoteLine line(fd, script.rate);
    RemoteClient client(line, script.timeout);
    for (const RemoteStep& step : script.steps) {
        std::string error;
        if (!RunRemoteStep(step, script, client, std::cout, std::cerr, &error)) {
            return Fail(error);
        }
        if (line.Failed()) {
            return Fail(line.LastError());
        }
    }
    std::this_thread::sleep_for(kLingerAfterSteps);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    RemoteScript script;
    std::string error;
    if (!ParseRemoteScript(args, &script, &error)) {
        std::cerr << "orvendel-remote: " << error << "\n"
                  << "Try 'orvendel-remote --help' for more information." << std::endl;
        return kExitUsage;
    }
    if (script.help) {
        std::cout << RemoteUsage();
        return 0;
    }
    if (!script.device.empty()) {
        const std::optional<CFileDescriptor> device =
            OpenSerialDevice(script.device, script.rate, &error);
        return device ? RunSteps(script, device->Get()) : Fail(error);
    }
    const std::optional<PseudoTerminal> terminal = PseudoTerminal::Open(&error);
    if (!terminal) {
        return Fail(error);
    }
    LineLink link;
    if (!script.link.empty() && !link.Create(script.link, terminal->SlavePath(), &error)) {
        return Fail(error);
    }
    CatchInterrupts(link);
    // The far end's path alone on the first line of the output, for scripts to read.
    std::cout << terminal->SlavePath() << std::endl;
    return RunSteps(script, terminal->MasterFd());
}
