/*
 * Turns the command-line words into a RemoteScript, from left to right in one pass.
 * ParseRemoteScript hands a word that begins with '-' to ParseOption and any other to ParseStep,
 * and both take their operands from the same ArgumentReader, so that the loop goes on after them.
 * Options may stand before, between or after steps; the steps keep their order. The first failure
 * ends the parse with a message in *error, and *script then holds what was read up to there.
 */
#include "tools/remote_script.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "tools/remote_disk_layout.h"

namespace {

constexpr int kMaxRate = 4'000'000;
constexpr double kMaxSeconds = 24 * 3600;

// The test against `end` makes the whole text count: "9600x" fails although its digits parse. The
// result is written before the range is checked, so a refused "0" is left in *rate.
bool ParseRate(std::string_view text, int* rate) {
    const char* end = text.data() + text.size();
    const auto [last, error] = std::from_chars(text.data(), end, *rate);
    return error == std::errc() && last == end && *rate > 0 && *rate <= kMaxRate;
}

// Accepts 0 to 559; "-1" parses as a number and is then refused by the range.
bool ParseSector(std::string_view text, int* sector) {
    const char* end = text.data() + text.size();
    const auto [last, error] = std::from_chars(text.data(), end, *sector);
    return error == std::errc() && last == end && *sector >= 0 && *sector < remote::kSectorCount;
}

bool ParseSeconds(std::string_view text, double* seconds) {
    // strtod needs a terminating zero, which a string_view does not promise.
    const std::string copy(text);
    char* last = nullptr;
    *seconds = std::strtod(copy.c_str(), &last);
    // strtod stops at the first character it cannot use, so "1.5s" leaves `last` on the 's' and
    // fails. It also reads "inf" and "nan", which the isfinite test turns away.
    return !copy.empty() && *last == '\0' && std::isfinite(*seconds) && *seconds > 0 &&
           *seconds <= kMaxSeconds;
}

// A cursor over the words, shared by the main loop and the parsers. It holds views, so the words
// must outlive it.
class ArgumentReader {
public:
    ArgumentReader(std::span<const std::string_view> args, std::string* error)
        : m_args(args), m_error(error) {}

    bool AtEnd() const { return m_next >= m_args.size(); }
    // Has no bounds check: call it only while AtEnd() is false.
    std::string_view Next() { return m_args[m_next++]; }

    // The value after an option or the operand of a step; false with a message when missing.
    bool Take(std::string_view what, std::string_view forWhat, std::string* value) {
        // The next word is taken whatever it looks like, so a path or image name may begin with
        // '-'.
        if (AtEnd()) {
            *m_error = std::string(forWhat) + " needs " + std::string(what);
            return false;
        }
        *value = Next();
        return true;
    }

private:
    std::span<const std::string_view> m_args;
    std::size_t m_next = 0;
    std::string* m_error;
};

// When an option with a single value is repeated, the last one wins; the two sector options add to
// their lists instead.
bool ParseOption(std::string_view option, ArgumentReader& reader, RemoteScript* script,
                 std::string* error) {
    std::string value;
    if (option == "--help" || option == "-h") {
        // Parsing goes on after this, so a bad word later on is still an error.
        script->help = true;
        return true;
    }
    if (option == "--device") {
        return reader.Take("a path", option, &script->device);
    }
    if (option == "--link") {
        return reader.Take("a path", option, &script->link);
    }
    if (option == "--rate") {
        if (!reader.Take("a rate in bits per second", option, &value)) {
            return false;
        }
        if (!ParseRate(value, &script->rate)) {
            *error = "--rate wants a whole number of bits per second from 1 to " +
                     std::to_string(kMaxRate) + ", not '" + value + "'";
            return false;
        }
        return true;
    }
    if (option == "--nak-sector" || option == "--damage-sector") {
        int sector = 0;
        if (!reader.Take("a sector number", option, &value)) {
            return false;
        }
        if (!ParseSector(value, &sector)) {
            *error = std::string(option) +
                     " wants a sector number (track × 16 + sector) from 0 to " +
                     std::to_string(remote::kSectorCount - 1) + ", not '" + value + "'";
            return false;
        }
        (option == "--nak-sector" ? script->nakSectors : script->damagedSectors).push_back(sector);
        return true;
    }
    if (option == "--timeout" || option == "--wait-limit") {
        double seconds = 0;
        if (!reader.Take("a number of seconds", option, &value)) {
            return false;
        }
        if (!ParseSeconds(value, &seconds)) {
            *error =
                std::string(option) + " wants a positive number of seconds, not '" + value + "'";
            return false;
        }
        // Rounding up keeps a small positive value from becoming zero: 0.0004 s gives a time-out
        // of 1 ms, and a wait limit of 1.5 s becomes 2 s. The cap in ParseSeconds keeps the whole
        // numbers well within range.
        const auto duration = std::chrono::duration<double>(seconds);
        if (option == "--timeout") {
            script->timeout = std::chrono::ceil<std::chrono::milliseconds>(duration);
        } else {
            script->waitLimit = std::chrono::ceil<std::chrono::seconds>(duration);
        }
        return true;
    }
    *error = "unknown option '" + std::string(option) + "'";
    return false;
}

// The size is in bytes, so a letter that takes two bytes in UTF-8 counts twice.
bool CheckImageName(const std::string& name, std::string* error) {
    if (name.size() > kMaxImageNameBytes) {
        *error = "the image name '" + name + "' is longer than " +
                 std::to_string(kMaxImageNameBytes) + " characters";
        return false;
    }
    return true;
}

bool ParseStep(std::string_view word, ArgumentReader& reader, RemoteScript* script,
               std::string* error) {
    // Filled locally and added at the end, so that a step with a missing operand never reaches
    // script->steps.
    RemoteStep step;
    if (word == "wait") {
        step.kind = RemoteStep::Kind::kWait;
    } else if (word == "list") {
        step.kind = RemoteStep::Kind::kList;
    } else if (word == "fetch") {
        step.kind = RemoteStep::Kind::kFetch;
        // The first missing operand ends the chain, and its message names what is still needed:
        // "fetch" alone asks for both, "fetch GAME.DSK" for the output file.
        if (!reader.Take("an image name and an output file", word, &step.imageName) ||
            !reader.Take("an output file after the image name", word, &step.localPath) ||
            !CheckImageName(step.imageName, error)) {
            return false;
        }
    } else if (word == "send") {
        step.kind = RemoteStep::Kind::kSend;
        // The operands come in the opposite order to fetch, source first in both: here the local
        // file leads.
        if (!reader.Take("an input file and an image name", word, &step.localPath) ||
            !reader.Take("an image name after the input file", word, &step.imageName) ||
            !CheckImageName(step.imageName, error)) {
            return false;
        }
    } else {
        *error = "unknown step '" + std::string(word) + "'";
        return false;
    }
    script->steps.push_back(step);
    return true;
}

}  // namespace

bool ParseRemoteScript(std::span<const std::string_view> args, RemoteScript* script,
                       std::string* error) {
    ArgumentReader reader(args, error);
    while (!reader.AtEnd()) {
        const std::string_view word = reader.Next();
        // Operands never reach this test, as the parsers have already consumed them. A lone "-"
        // counts as an option and is refused as unknown.
        const bool parsed = word.starts_with("-") ? ParseOption(word, reader, script, error)
                                                  : ParseStep(word, reader, script, error);
        if (!parsed) {
            return false;
        }
    }
    // Asking for help lifts the need for a step, but not the check below.
    if (!script->help && script->steps.empty()) {
        *error = "no steps given";
        return false;
    }
    // Made after the last word, so the order of the two options does not matter.
    if (!script->device.empty() && !script->link.empty()) {
        *error = "--link names a new pseudo-terminal and cannot go with --device";
        return false;
    }
    return true;
}

std::string RemoteUsage() {
    // The limits and defaults in this text are written out by hand and must be changed along with
    // the constants and initial values they describe, such as remote::kSectorCount and
    // kMaxImageNameBytes. Being a raw string, it prints its spaces and line breaks as they stand.
    return R"(Usage: orvendel-remote [OPTION]... STEP...
Plays the remote machine's transfer client on a serial line, for demonstrations and tests.
Without --device it opens a new pseudo-terminal, prints the path of its far end (start the
program on it with ORVENDEL_COM1=PATH), and runs the steps on it in order.

Options:
  --device PATH      use this serial device (put in raw mode) instead of a pseudo-terminal
  --link PATH        also make PATH a symbolic link to the pseudo-terminal's far end; an old
                     symbolic link there is replaced, any other file is an error
  --rate N           pass bytes no faster than N bit/s, ten bits a byte
  --timeout S        seconds to wait for each expected byte (default 5)
  --wait-limit S     seconds the wait step tries before it gives up (default 300)
  --nak-sector N     fetch: answer the first packet of sector N (track × 16 + sector, 0 to
                     559) with NAK, so that it comes again; may be given more than once
  --damage-sector N  send: send the first packet of sector N with a damaged check, which the
                     program must refuse with NAK before it takes the packet again intact;
                     may be given more than once
  -h, --help         show this text

Steps:
  wait               send 'D' every second until the program answers with a listing
  list               print the listing of the program's directory as the 40-column screen
                     shows it
  fetch NAME OUT     fetch the disk image NAME ('R') and save it as the new file OUT
  send IN NAME       send the 143,360-byte disk image file IN ('S') to be stored as NAME

An image name has at most 14 characters. The exit status is 0 only when every step succeeded.

Example:
  orvendel-remote --link /tmp/orv-com1 wait list fetch GAME.DSK out.dsk send in.dsk NEW.DSK
)";
}
