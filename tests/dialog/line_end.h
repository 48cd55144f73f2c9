#pragma once
// The far end of a real line that the dialog logic opens as port n: a pseudo-terminal on Linux,
// the slave named by ORVENDEL_COM<n>. A Windows program cannot make one, so there Open says why
// not and the tests that need a line are skipped.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class LineEnd {
public:
    virtual ~LineEnd() = default;
    // A new line that the port number names from now on; null, saying why, where none can be
    // made (no pseudo-terminals, or terminals without the rate-exact calls).
    static std::unique_ptr<LineEnd> Open(int portNumber, std::string* whyNot);

    virtual void Send(const std::string& bytes) = 0;
    // What has arrived within the wait; empty when nothing did.
    virtual std::vector<std::uint8_t> Receive(std::chrono::milliseconds wait) = 0;
    // The rate the program set the line to; -1 when it cannot be read.
    virtual int Rate() = 0;
    // The far end goes away, as an unplugged adapter does.
    virtual void Hangup() = 0;
};
