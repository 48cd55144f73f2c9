#pragma once
// The real orvendel-serve as a child process (or another program that a test talks to: ser2net,
// socat): started with arguments and extra environment, its standard output and error
// collected as they come, signalled and waited for.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The path of an installed program found on PATH or in /usr/sbin; empty when it is missing.
std::string FindProgram(const std::string& name);

// The command that runs orvendel-serve: the program ORVENDEL_SERVE_PROGRAM names (an installed
// one, say, where this build's tests run on another machine), or else the one this build made
// (under the cross build's emulator).
std::vector<std::string> ServeCommand();

// What the program starts with as its standard streams: by default its output and error are
// collected; `closed` names descriptors (0, 1, 2) it starts without, and `output`, when not -1,
// is a descriptor of the test's that becomes its standard output instead.
struct StandardStreams {
    std::vector<int> closed;
    int output = -1;
};

class ServeProcess {
public:
    // Starts the program; `environment` entries ("NAME=value") are added to this process's own,
    // and win over an entry of the same name there.
    explicit ServeProcess(const std::vector<std::string>& args,
                          const std::vector<std::string>& environment = {});
    // The same with standard streams of the test's choosing.
    ServeProcess(const StandardStreams& streams, const std::vector<std::string>& args,
                 const std::vector<std::string>& environment = {});
    // The same for another command that runs a server: its program and first arguments.
    ServeProcess(std::vector<std::string> command, const std::vector<std::string>& args,
                 const std::vector<std::string>& environment, const StandardStreams& streams = {});
    // Kills the program if it still runs.
    ~ServeProcess();
    ServeProcess(const ServeProcess&) = delete;
    ServeProcess& operator=(const ServeProcess&) = delete;

    pid_t Pid() const { return m_pid; }
    void Signal(int signal) const;
    // Waits for the program to exit; its exit code, or -1 when it did not exit in time or
    // ended by a signal.
    int WaitExit(std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Waits until standard output holds the text; false after the limit.
    bool WaitForOutput(const std::string& text,
                       std::chrono::milliseconds limit = std::chrono::seconds(30));

    std::string Out() const;
    std::string Err() const;

private:
    void Collect(int outFd, int errFd);

    pid_t m_pid = -1;
    bool m_bExited = false;
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    std::string m_out;
    std::string m_err;
    std::thread m_collector;
};
