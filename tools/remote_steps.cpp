/*
 * Carries out one step of the script through the client it is given, and turns a failure into
 * false with a message naming the step or the file. Listings and waiting both rest on listing
 * requests; fetching and sending share ExchangeSucceeded, which judges first the exchange itself
 * and then the program's status byte. Local files are checked before an image exchange starts, so
 * a bad path costs no time on the line.
 */
#include "tools/remote_steps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/posix/file_descriptor.h"
#include "tools/listing_screen.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Serves both as the time a probe waits for its first byte and as the least distance between the
// starts of two probes.
constexpr auto kProbeInterval = 1s;
constexpr auto kQuietAfterListing = 500ms;

ListingRequest ListingWithin(std::chrono::milliseconds firstByteTimeout) {
    ListingRequest request;
    request.firstByteTimeout = firstByteTimeout;
    return request;
}

RemoteName ImageName(const std::string& name) {
    // A name of the full length goes without its terminator, as the real client sends it.
    return RemoteName{name, name.size() < kMaxImageNameBytes};
}

std::string Hex(std::uint8_t b) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", b);
    return text;
}

// Control characters in a name would drive the terminal; show them as '?'.
std::string Printable(std::string line) {
    for (char& c : line) {
        // Where char is signed, a byte from 0x80 up would be negative and pass for a control
        // character without this cast.
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) {
            c = '?';
        }
    }
    // On a line of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
    // line is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
}

// The `fetching` flag changes only the wording for status 0x1E, which means something different in
// each direction.
bool ExchangeSucceeded(const ImageExchangeResult& result, const std::string& name, bool fetching,
                       std::string* error) {
    if (result.outcome != RemoteOutcome::kCompleted) {
        *error = name + ": " + result.error;
        return false;
    }
    // The status is read only after a completed exchange, so the client must have set it by then.
    switch (*result.status) {
        case 0x00:
            return true;
        case 0x1A:
            *error = name + ": the program cannot open the file";
            return false;
        case 0x1C:
            *error = name + ": the file already exists on the program's side";
            return false;
        case 0x1E:
            *error = name + (fetching ? ": the file is not a 143,360-byte disk image"
                                      : ": no room for the file on the program's side");
            return false;
        default:
            *error = name + ": the program answered with the unknown status " + Hex(*result.status);
            return false;
    }
}

// Every listing still on its way (from probes the program took late) is read to its end, so
// that none is left waiting at a page pause.
bool ReadLeftoverListings(RemoteClient& client, std::string* error) {
    for (;;) {
        // Half a second without a first byte counts as the end of the leftovers; a listing that
        // starts but does not complete is an error.
        const ListingResult leftover = client.ReadListing(ListingWithin(kQuietAfterListing));
        if (leftover.bytes.empty()) {
            return true;
        }
        if (leftover.outcome != RemoteOutcome::kCompleted) {
            *error = "wait: " + leftover.error;
            return false;
        }
    }
}

// Asks for a listing again and again until one completes. A probe that brought no bytes means no
// answer yet and is repeated; one that brought some bytes but did not complete ends the step with
// an error.
bool Wait(const RemoteScript& script, RemoteClient& client, std::ostream& notes,
          std::string* error) {
    notes << "orvendel-remote: waiting for the program to answer" << std::endl;
    const auto giveUp = Clock::now() + script.waitLimit;
    // The limit is tested only between probes, so a probe begun just before it may still finish,
    // and succeed, after it.
    while (Clock::now() < giveUp) {
        const auto started = Clock::now();
        const ListingResult probe = client.RequestListing(ListingWithin(kProbeInterval));
        if (probe.outcome == RemoteOutcome::kCompleted) {
            notes << "orvendel-remote: the program answered" << std::endl;
            // Earlier probes may still be answered, and the next step could take those bytes for
            // its own reply.
            return ReadLeftoverListings(client, error);
        }
        if (!probe.bytes.empty()) {
            *error = "wait: " + probe.error;
            return false;
        }
        // Sleeps only for what is left of the interval: a probe that failed after 300 ms is
        // followed by a 700 ms pause, one that used the full second by none.
        std::this_thread::sleep_until(started + kProbeInterval);
    }
    *error = "wait: the program did not answer within " + std::to_string(script.waitLimit.count()) +
             " seconds";
    return false;
}

bool List(RemoteClient& client, std::ostream& out, std::string* error) {
    const ListingResult listing = client.RequestListing();
    if (listing.outcome != RemoteOutcome::kCompleted) {
        *error = "list: " + listing.error;
        return false;
    }
    // Nothing is written to `out` before the listing has completed, so a failed step prints no
    // partial listing.
    for (const std::string& line : remote::ListingScreenLines(listing.bytes)) {
        out << Printable(line) << '\n';
    }
    out.flush();
    return true;
}

// With lstat a symbolic link counts as existing even when its target does not. Other lstat errors
// give false and are left for the later open to report.
bool Exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Creates the file (never over an existing one) and writes all of it, or leaves nothing.
bool WriteNewFile(const std::string& path, const std::vector<std::uint8_t>& bytes,
                  std::string* error) {
    // O_EXCL joins the check and the creation in one step, so a file that appeared during the
    // transfer is not overwritten. It also means that the unlink below concerns a file created
    // here.
    CFileDescriptor fd(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd.IsValid()) {
        *error = path + ": cannot create: " + std::strerror(errno);
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        // One call may write fewer bytes than asked, so the loop goes on from `done`; an
        // interrupted call is simply repeated.
        const ssize_t written = ::write(fd.Get(), bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            break;
        }
        done += static_cast<std::size_t>(written);
    }
    // Some write errors show up only when the data is forced to the device, so fsync counts as
    // part of writing.
    if (done < bytes.size() || ::fsync(fd.Get()) != 0) {
        *error = path + ": cannot write: " + std::strerror(errno);
        // The message is built before this, as closing and unlinking may change errno.
        fd.Close();
        ::unlink(path.c_str());
        return false;
    }
    fd.Close();
    return true;
}

bool Fetch(const RemoteStep& step, const RemoteScript& script, RemoteClient& client,
           std::ostream& notes, std::string* error) {
    // Tested before the exchange so that a whole transfer is not spent on a file that cannot be
    // created; WriteNewFile still guards against one that appears later.
    if (Exists(step.localPath)) {
        *error = step.localPath + ": already exists";
        return false;
    }
    FetchRequest request;
    request.name = ImageName(step.imageName);
    for (const int sector : script.nakSectors) {
        request.refusals.push_back(RemoteRefusal{sector, 0, remote::kNak});
    }
    const FetchResult result = client.FetchImage(request);
    // The order matters: the local file is created only after the exchange has succeeded, so a
    // failed one leaves no file behind.
    if (!ExchangeSucceeded(result, step.imageName, true, error) ||
        !WriteNewFile(step.localPath, result.image, error)) {
        return false;
    }
    notes << "orvendel-remote: fetched " << step.imageName << " into " << step.localPath << " ("
          << result.badPackets << " damaged packets, " << result.refusalsMade
          << " answered with NAK)" << std::endl;
    return true;
}

bool ReadImageFile(const std::string& path, std::vector<std::uint8_t>* image, std::string* error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        *error = path + ": cannot open: " + std::strerror(errno);
        return false;
    }
    // One byte more than an image is enough to tell a longer file.
    image->resize(remote::kImageBytes + 1);
    file.read(reinterpret_cast<char*>(image->data()), static_cast<std::streamsize>(image->size()));
    image->resize(static_cast<std::size_t>(file.gcount()));
    // Reading up to the end of the file sets failbit even for a file of the right size, so bad()
    // and the byte count decide instead. A proper image yields 143,360 of the 143,361 bytes asked
    // for; a longer file yields all 143,361 and is refused.
    if (file.bad() || image->size() != remote::kImageBytes) {
        *error = path + ": not a disk image of 143,360 bytes";
        return false;
    }
    return true;
}

bool Send(const RemoteStep& step, const RemoteScript& script, RemoteClient& client,
          std::ostream& notes, std::string* error) {
    SendRequest request;
    request.name = ImageName(step.imageName);
    request.corruptSectors = script.damagedSectors;
    // Reading comes before SendImage, so the program hears nothing of a send whose file is missing
    // or of the wrong size.
    if (!ReadImageFile(step.localPath, &request.image, error)) {
        return false;
    }
    const SendResult result = client.SendImage(request);
    if (!ExchangeSucceeded(result, step.imageName, false, error)) {
        return false;
    }
    notes << "orvendel-remote: sent " << step.localPath << " as " << step.imageName << " ("
          << result.naksReceived << " packets refused)" << std::endl;
    return true;
}

}  // namespace

bool RunRemoteStep(const RemoteStep& step, const RemoteScript& script, RemoteClient& client,
                   std::ostream& out, std::ostream& notes, std::string* error) {
    switch (step.kind) {
        case RemoteStep::Kind::kWait:
            return Wait(script, client, notes, error);
        case RemoteStep::Kind::kList:
            return List(client, out, error);
        case RemoteStep::Kind::kFetch:
            return Fetch(step, script, client, notes, error);
        case RemoteStep::Kind::kSend:
            return Send(step, script, client, notes, error);
    }
    // Reached only when `kind` holds a value outside the enumeration; *error is then left as it
    // was.
    return false;
}
