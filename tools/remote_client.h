#pragma once
// RemoteClient plays the companion client of the remote machine over a RemoteLine: it drives the
// listing ('D'), image fetch ('R') and image send ('S') exchanges from the remote side, and can
// misbehave on demand (refusals, damaged packets, stray bytes, chosen page replies and transfer
// status, stopping part-way) so that tests can exercise every path of the program.
//
// Every wait for a byte is bounded by the client's time-out. A time-out ends the operation with
// RemoteOutcome::kTimedOut; nothing here waits forever.
//
// Fill the request structures by assigning their fields: designated initializers that leave
// fields out draw -Wmissing-field-initializers.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tools/remote_disk_layout.h"
#include "tools/remote_line.h"

// How an exchange ended, as the remote side saw it.
enum class RemoteOutcome {
    kCompleted,  // the exchange ran to its end (for 'R'/'S', also when the status byte refused it)
    kStopped,    // the caller's stop point was reached; the program is left waiting
    kTimedOut,   // an expected byte did not come within the time-out
    kProtocolError,  // the program sent something the client cannot accept (see `error`)
};

// Where an image exchange stops early, leaving the program waiting. Positions count sectors in
// the transfer order (0 to 559).
struct RemoteStop {
    enum class Point {
        kNever,
        kBeforeAck,             // after the status byte 0x00 (and any stray bytes): no ACK is sent
        kAfterSectors,          // after `sectors` completed sectors: 'R' leaves the next packet
                                // unanswered, 'S' sends nothing more
        kInsideSector,          // 'S' only: after `sectors` completed sectors, send the first
                                // `packetBytes` bytes of the next packet and stop
        kBeforeTransferStatus,  // after all 560 sectors: no transfer status byte is sent
    };
    Point point = Point::kNever;
    int sectors = 0;
    std::size_t packetBytes = 0;
};

// The file name as sent after 'R' or 'S': the raw bytes (any, including '/', top-bit-set bytes or
// none), then a 0x00 when `terminated`. The program takes at most 14 name bytes: a name of 14
// bytes may go with or without its 0x00; a shorter one needs it.
struct RemoteName {
    std::string bytes;
    bool terminated = true;
};

// --- Listing ('D') ---

struct ListingRequest {
    std::uint8_t commandByte = 'D';  // e.g. 0xC4 selects the listing too
    // Reply to page pause k is pageReplies[k]; past the end of the list, defaultPageReply.
    // A reply of 0x00 asks the program to stop the listing.
    std::vector<std::uint8_t> pageReplies;
    std::uint8_t defaultPageReply = ' ';
    // When set, the client stops at this page pause (0-based) without replying.
    std::optional<int> stopAtPause;
    // How long to wait for the listing's first byte; unset: the client's time-out.
    std::optional<std::chrono::milliseconds> firstByteTimeout;
};

struct ListingResult {
    RemoteOutcome outcome = RemoteOutcome::kTimedOut;
    std::vector<std::uint8_t> bytes;  // every byte received, page pauses and end pair included
    bool ended = false;               // the end pair 0x00 0x00 arrived
    int pauses = 0;                   // page pauses seen
    std::string error;
};

// What both image exchanges report.
struct ImageExchangeResult {
    RemoteOutcome outcome = RemoteOutcome::kTimedOut;
    std::optional<std::uint8_t> status;  // the program's status byte, once it came
    std::string error;                   // what went wrong, for kTimedOut and kProtocolError
};

// --- Fetching an image ('R') ---

// Answer `answer` instead of ACK to the packet of sector `sector` (a sector number, track × 16 +
// sector) the `attempt`-th time it arrives (0 = the first packet of that sector).
struct RemoteRefusal {
    int sector = 0;
    int attempt = 0;
    std::uint8_t answer = remote::kNak;
};

struct FetchRequest {
    std::uint8_t commandByte = 'R';
    RemoteName name;
    std::vector<std::uint8_t> strayBytes;  // sent after the status byte 0x00, before the ACK
    std::vector<RemoteRefusal> refusals;
    std::uint8_t transferStatus = 0x00;
    RemoteStop stop;
};

struct FetchResult : ImageExchangeResult {
    // The assembled image: sector s of track t at t × 4096 + s × 256; sectors not received are 0.
    std::vector<std::uint8_t> image;
    int sectorsReceived = 0;      // sectors accepted with ACK
    int refusalsMade = 0;         // forced non-ACK answers sent
    int badPackets = 0;           // packets whose check bytes disagreed (answered with NAK)
    int nonCanonicalPackets = 0;  // good packets not coded the one way the coding allows
};

// --- Sending an image ('S') ---

struct SendRequest {
    std::uint8_t commandByte = 'S';
    RemoteName name;
    std::vector<std::uint8_t> image;       // kImageBytes bytes
    std::vector<std::uint8_t> strayBytes;  // sent after the status byte 0x00, before the ACK
    // Sector numbers (track × 16 + sector) whose first packet goes out with damaged check bytes;
    // the client expects NAK and then sends the packet again intact.
    std::vector<int> corruptSectors;
    std::uint8_t transferStatus = 0x00;
    RemoteStop stop;
};

struct SendResult : ImageExchangeResult {
    int sectorsSent = 0;  // sectors the program accepted with ACK
    int naksReceived = 0;
    std::vector<std::uint8_t> answers;  // every answer byte to a packet, in order
};

class RemoteClient {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{5000};

    explicit RemoteClient(RemoteLine& line, std::chrono::milliseconds timeout = kDefaultTimeout);

    void SetTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }
    std::chrono::milliseconds Timeout() const { return m_timeout; }

    // Sends the command byte and reads the listing up to the end pair, answering page pauses.
    ListingResult RequestListing(const ListingRequest& request = {});
    // Reads a listing whose command byte has already gone (request.commandByte is not sent).
    ListingResult ReadListing(const ListingRequest& request = {});
    // Sends 'R' and the name, and receives the image if the status byte is 0x00.
    FetchResult FetchImage(const FetchRequest& request);
    // Sends 'S' and the name, and sends the image if the status byte is 0x00.
    SendResult SendImage(const SendRequest& request);

    // Raw helpers for tests.
    void SendBytes(std::span<const std::uint8_t> bytes);
    // Reads one byte within the time-out; false when none came.
    bool ReadByte(std::uint8_t* pb);
    // Reads up to n bytes, each within the time-out; fewer when the line fell silent.
    std::vector<std::uint8_t> ReadBytes(std::size_t n);
    // Reads until no byte has come for `quiet`, or until the time-out has passed in all;
    // returns what came.
    std::vector<std::uint8_t> Drain(std::chrono::milliseconds quiet);

    // A packet of one sector is sent or taken at most this many times before the client gives
    // up with kProtocolError.
    static constexpr int kMaxAttempts = 16;

private:
    bool OpenImageExchange(std::uint8_t commandByte, const RemoteName& name,
                           const std::vector<std::uint8_t>& strayBytes, const RemoteStop& stop,
                           ImageExchangeResult& result);
    bool ReceiveSector(int sector, const std::vector<RemoteRefusal>& refusals, FetchResult& result);
    bool SendSector(int sector, std::span<const std::uint8_t, remote::kSectorBytes> data,
                    bool corruptFirst, SendResult& result);
    static bool Fail(ImageExchangeResult& result, RemoteOutcome outcome, std::string error);
    void FinishImageExchange(std::uint8_t transferStatus, const RemoteStop& stop,
                             ImageExchangeResult& result);
    void SendByte(std::uint8_t b) { SendBytes({&b, 1}); }

    RemoteLine& m_line;
    std::chrono::milliseconds m_timeout;
};
