// Feeds arbitrary bytes, as if from a network line, to the telnet decoder, split where the first
// byte says, and stops on any broken promise: the outcome depends on the split, an answer is
// anything but whole negotiations, or more data comes out than went in. The bytes also go in
// again and again, as from a far end that repeats itself, to answers that are never sent: they
// must stay whole and never outgrow what came in, whatever state the repeats leave behind.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "net/telnet_codec.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Outcome {
    Bytes data;
    Bytes replies;
};

Outcome Decode(CTelnetCodec::Role role, const std::uint8_t* p, std::size_t n, std::size_t cut) {
    CTelnetCodec codec(role);
    codec.Start();
    Outcome out;
    codec.Decode(p, cut, &out.data, &out.replies);
    codec.Decode(p + cut, n - cut, &out.data, &out.replies);
    // What this end sends back must decode on the far end without an error.
    Bytes framed;
    codec.Encode(out.data.data(), out.data.size(), &framed);
    CTelnetCodec far;
    Outcome echoed;
    far.Decode(framed.data(), framed.size(), &echoed.data, &echoed.replies);
    if (far.SawInvalidSequence() || !echoed.replies.empty()) {
        std::abort();
    }
    return out;
}

bool WholeNegotiations(const Bytes& replies) {
    if (replies.size() % 3 != 0) {
        return false;
    }
    for (std::size_t i = 0; i < replies.size(); i += 3) {
        if (replies[i] != telnet::kIac || replies[i + 1] < telnet::kWill) {
            return false;
        }
    }
    return true;
}

// The same bytes, over and over, into one decoder whose answers pile up unsent.
void DecodeRepeatedly(CTelnetCodec::Role role, const std::uint8_t* p, std::size_t n) {
    constexpr int kRepeats = 8;
    CTelnetCodec codec(role);
    codec.Start();
    Bytes data;
    Bytes unsent;
    for (int i = 1; i <= kRepeats; ++i) {
        codec.Decode(p, n, &data, &unsent);
        const std::size_t fed = n * static_cast<std::size_t>(i);
        if (unsent.size() > fed || data.size() > fed || !WholeNegotiations(unsent)) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const auto role =
        (data[0] & 1) != 0 ? CTelnetCodec::Role::kComPortClient : CTelnetCodec::Role::kPeer;
    const std::uint8_t* line = data + 1;
    const std::size_t n = size - 1;
    const Outcome whole = Decode(role, line, n, 0);
    const Outcome split = Decode(role, line, n, std::min<std::size_t>(data[0] >> 1, n));
    if (whole.data != split.data || whole.replies != split.replies ||
        !WholeNegotiations(whole.replies) || whole.data.size() > n) {
        std::abort();
    }
    DecodeRepeatedly(role, line, n);
    return 0;
}
