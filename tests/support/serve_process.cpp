/*
 * Runs a program as a child with its output and error on pipes. The constructor builds the
 * argument and environment arrays, spawns the child and hands the read ends to a collector thread,
 * which appends to two strings under a mutex and signals a condition variable that WaitForOutput
 * waits on. WaitExit polls waitpid and, once the child is reaped, joins the thread so that both
 * strings are final.
 */
#include "tests/support/serve_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "platform/posix/file_descriptor.h"
#include "tests/support/wait_until.h"

extern char** environ;

namespace {

// Both ends are close-on-exec; the copies that dup2 makes in the child do not inherit the flag, so
// they alone survive there.
struct Pipe {
    CFileDescriptor read;
    CFileDescriptor write;
    Pipe() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe2 failed");
        }
        read = CFileDescriptor(fds[0]);
        write = CFileDescriptor(fds[1]);
    }
};

// The pointers lead into the strings, so `texts` must stay alive and unchanged while they are
// used. The null pointer marks the end of the list for exec.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

// PATH "/a:/b" makes a text of 15 characters, in which `from` takes 0, 3 and 6. The last piece has
// no colon, so `end` is 15, `from` becomes 16 and the loop stops.
std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string directories = std::string(path != nullptr ? path : "/usr/bin") + ":/usr/sbin";
    std::size_t from = 0;
    while (from <= directories.size()) {
        const std::size_t end = std::min(directories.find(':', from), directories.size());
        const std::string candidate = directories.substr(from, end - from) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        from = end + 1;
    }
    return {};
}

std::vector<std::string> ServeCommand() {
    if (const char* program = std::getenv("ORVENDEL_SERVE_PROGRAM"); program != nullptr) {
        return {program};
    }
    return {ORVENDEL_SERVE_COMMAND};
}

ServeProcess::ServeProcess(const std::vector<std::string>& args,
                           const std::vector<std::string>& environment)
    : ServeProcess(ServeCommand(), args, environment) {}

ServeProcess::ServeProcess(const StandardStreams& streams, const std::vector<std::string>& args,
                           const std::vector<std::string>& environment)
    : ServeProcess(ServeCommand(), args, environment, streams) {}

ServeProcess::ServeProcess(std::vector<std::string> command, const std::vector<std::string>& args,
                           const std::vector<std::string>& environment,
                           const StandardStreams& streams) {
    std::vector<std::string> argv = std::move(command);
    argv.insert(argv.end(), args.begin(), args.end());
    // The entries given first: the C library takes the first of a name, so they win.
    std::vector<std::string> envp = environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        envp.emplace_back(*entry);
    }

    // These keep the write ends until the constructor returns; the collector can see end of file
    // only once this process has closed them too.
    Pipe out;
    Pipe err;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child carries out the actions in the order added, so a descriptor in `closed` is closed
    // after its redirection. With `streams.output` set the child has no use of the `out` pipe, and
    // Out() stays empty.
    posix_spawn_file_actions_adddup2(
        &actions, streams.output != -1 ? streams.output : out.write.Get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.write.Get(), STDERR_FILENO);
    for (const int fd : streams.closed) {
        posix_spawn_file_actions_addclose(&actions, fd);
    }
    // Nothing else of the test goes along: a pseudo-terminal end the child held open would
    // keep its line from hanging up when the test closes it.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    // The result is an error number, not -1 with errno.
    const int result = posix_spawnp(&m_pid, argv[0].c_str(), &actions, nullptr,
                                    Pointers(argv).data(), Pointers(envp).data());
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) {
        throw std::runtime_error("cannot start " + argv[0]);
    }
    m_collector = std::thread(
        [this, outFd = out.read.Release(), errFd = err.read.Release()] { Collect(outFd, errFd); });
}

// The kill must precede the join: the collector reads until the pipes close, so joining it first
// would block for as long as the program runs.
ServeProcess::~ServeProcess() {
    if (!m_bExited) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    if (m_collector.joinable()) {
        m_collector.join();
    }
}

void ServeProcess::Signal(int signal) const {
    kill(m_pid, signal);
}

// With WNOHANG waitpid gives 0 while the child runs and its pid when it is reaped. After a
// time-out m_bExited stays false, so the destructor still kills the child.
int ServeProcess::WaitExit(std::chrono::milliseconds limit) {
    int status = 0;
    const bool bExited =
        WaitUntil([&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; }, limit);
    if (!bExited) {
        return -1;
    }
    m_bExited = true;
    // The program's output is complete once the collector has read to the end of both pipes.
    m_collector.join();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Searches the whole output since the start, so text that came before the call counts, as does
// text split over two reads.
bool ServeProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    return m_cond.wait_for(lock, limit, [&] { return m_out.find(text) != std::string::npos; });
}

std::string ServeProcess::Out() const {
    std::lock_guard lock(m_mutex);
    return m_out;
}

std::string ServeProcess::Err() const {
    std::lock_guard lock(m_mutex);
    return m_err;
}

// Reads both outputs until the program has closed them (it exits, or is killed).
void ServeProcess::Collect(int outFd, int errFd) {
    CFileDescriptor out(outFd);
    CFileDescriptor err(errFd);
    pollfd fds[] = {{out.Get(), POLLIN, 0}, {err.Get(), POLLIN, 0}};
    std::string* sinks[] = {&m_out, &m_err};
    int open = 2;
    while (open > 0 && poll(fds, 2, -1) >= 0) {
        for (int i = 0; i < 2; ++i) {
            // poll reports a hang-up though only POLLIN was asked for, so a closed pipe gets past
            // this test and reads 0 bytes. Reading a pipe without events could block and hold up
            // the other one.
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got <= 0) {
                // poll ignores a negative descriptor, so the ended pipe no longer wakes the loop.
                fds[i].fd = -1;
                --open;
                continue;
            }
            {
                std::lock_guard lock(m_mutex);
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            }
            m_cond.notify_all();
        }
    }
}
