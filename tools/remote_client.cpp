/*
 * Drives the remote side of the listing and image exchanges over a RemoteLine. Both image
 * exchanges start in OpenImageExchange, walk the positions of the transfer order through
 * ReceiveSector or SendSector, and end in FinishImageExchange. A helper that returns false has
 * already set the outcome, so its caller returns the result as it stands. ReadListing works alone
 * and finds its way by the 0x00 pairs in the byte stream. Progress lives in the result of each
 * call; the client itself keeps just the line and the time-out.
 */
#include "tools/remote_client.h"

#include <algorithm>
#include <cstdio>

#include "tools/remote_sector_codec.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Hex(std::uint8_t b) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", b);
    return text;
}

// Asked before the sector at `position` is handled, so `position` is also the number of sectors
// completed. A stop with sectors = 0 comes before the first packet; one with 560 is not met inside
// the loops, and the exchange runs on to its end.
bool ReachedStop(const RemoteStop& stop, RemoteStop::Point point, int position) {
    return stop.point == point && stop.sectors == position;
}

}  // namespace

RemoteClient::RemoteClient(RemoteLine& line, std::chrono::milliseconds timeout)
    : m_line(line), m_timeout(timeout) {}

void RemoteClient::SendBytes(std::span<const std::uint8_t> bytes) {
    m_line.Send(bytes.data(), bytes.size());
}

bool RemoteClient::ReadByte(std::uint8_t* pb) {
    return m_line.Receive(pb, m_timeout);
}

std::vector<std::uint8_t> RemoteClient::ReadBytes(std::size_t n) {
    std::vector<std::uint8_t> bytes;
    std::uint8_t b = 0;
    while (bytes.size() < n && ReadByte(&b)) {
        bytes.push_back(b);
    }
    return bytes;
}

std::vector<std::uint8_t> RemoteClient::Drain(std::chrono::milliseconds quiet) {
    // The wait of `quiet` starts afresh with each byte but the deadline stays put, so a program
    // that keeps sending cannot hold the loop for ever. The last wait may start just before the
    // deadline and overrun it by up to `quiet`.
    const auto deadline = Clock::now() + m_timeout;
    std::vector<std::uint8_t> bytes;
    std::uint8_t b = 0;
    while (Clock::now() < deadline && m_line.Receive(&b, quiet)) {
        bytes.push_back(b);
    }
    return bytes;
}

ListingResult RemoteClient::RequestListing(const ListingRequest& request) {
    SendByte(request.commandByte);
    return ReadListing(request);
}

ListingResult RemoteClient::ReadListing(const ListingRequest& request) {
    ListingResult result;
    for (;;) {
        std::uint8_t b = 0;
        // Each received byte is kept, so the list is empty only while the first byte is awaited;
        // firstByteTimeout applies to that wait alone.
        const bool first = result.bytes.empty();
        if (!m_line.Receive(&b, first ? request.firstByteTimeout.value_or(m_timeout) : m_timeout)) {
            // The outcome stays at its initial kTimedOut here and in the broken pair below.
            result.error = first ? "no listing came" : "the listing stopped before its end";
            return result;
        }
        result.bytes.push_back(b);
        // Nonzero bytes are kept without being interpreted. A 0x00 opens a pair whose second byte
        // decides: 0x00 ends the listing, 0x01 is a page pause, anything else is an error. The
        // bytes 41 00 01 42 00 00 give one pause, a normal end and six bytes in the result.
        if (b != 0x00) {
            continue;
        }
        if (!ReadByte(&b)) {
            result.error = "the listing stopped inside a 0x00 pair";
            return result;
        }
        result.bytes.push_back(b);
        if (b == 0x00) {
            result.ended = true;
            result.outcome = RemoteOutcome::kCompleted;
            return result;
        }
        if (b != 0x01) {
            result.outcome = RemoteOutcome::kProtocolError;
            result.error = "the listing sent 0x00 followed by " + Hex(b);
            return result;
        }
        // `pause` is the 0-based number of this pause and result.pauses the count including it:
        // with stopAtPause = 0 the result shows one pause and no reply has gone out.
        const int pause = result.pauses++;
        if (request.stopAtPause == pause) {
            result.outcome = RemoteOutcome::kStopped;
            return result;
        }
        const auto index = static_cast<std::size_t>(pause);
        // With two entries in pageReplies, pauses 0 and 1 take them and pause 2 takes the default.
        // A reply of 0x00 does not leave the loop, as the program's end pair is still awaited.
        SendByte(index < request.pageReplies.size() ? request.pageReplies[index]
                                                    : request.defaultPageReply);
    }
}

// Returns false in every case, so that a bool helper can record the failure and leave in one
// statement.
bool RemoteClient::Fail(ImageExchangeResult& result, RemoteOutcome outcome, std::string error) {
    result.outcome = outcome;
    result.error = std::move(error);
    return false;
}

// Sends the command byte and the name, reads the status byte and, when it is 0x00, sends the
// stray bytes and the ACK. True when the sectors should follow.
bool RemoteClient::OpenImageExchange(std::uint8_t commandByte, const RemoteName& name,
                                     const std::vector<std::uint8_t>& strayBytes,
                                     const RemoteStop& stop, ImageExchangeResult& result) {
    std::vector<std::uint8_t> request{commandByte};
    request.insert(request.end(), name.bytes.begin(), name.bytes.end());
    if (name.terminated) {
        request.push_back(0x00);
    }
    SendBytes(request);

    std::uint8_t status = 0;
    if (!ReadByte(&status)) {
        return Fail(result, RemoteOutcome::kTimedOut, "no status byte came");
    }
    result.status = status;
    // A refusal by the program is a normal end: the outcome is kCompleted, the status is nonzero
    // and no ACK goes out. False tells the caller to skip the sectors, not that something went
    // wrong.
    if (status != 0x00) {
        result.outcome = RemoteOutcome::kCompleted;
        return false;
    }
    SendBytes(strayBytes);
    if (stop.point == RemoteStop::Point::kBeforeAck) {
        result.outcome = RemoteOutcome::kStopped;
        return false;
    }
    SendByte(remote::kAck);
    return true;
}

// Any transfer status counts as completed, a nonzero one too, and no answer to it is read.
void RemoteClient::FinishImageExchange(std::uint8_t transferStatus, const RemoteStop& stop,
                                       ImageExchangeResult& result) {
    if (stop.point == RemoteStop::Point::kBeforeTransferStatus) {
        result.outcome = RemoteOutcome::kStopped;
        return;
    }
    SendByte(transferStatus);
    result.outcome = RemoteOutcome::kCompleted;
}

FetchResult RemoteClient::FetchImage(const FetchRequest& request) {
    FetchResult result;
    // Sized in full before anything can fail, because ReceiveSector copies to an offset and never
    // grows the image.
    result.image.assign(remote::kImageBytes, 0);
    if (!OpenImageExchange(request.commandByte, request.name, request.strayBytes, request.stop,
                           result)) {
        return result;
    }
    for (int position = 0; position < remote::kSectorCount; ++position) {
        if (ReachedStop(request.stop, RemoteStop::Point::kAfterSectors, position)) {
            result.outcome = RemoteOutcome::kStopped;
            return result;
        }
        // Position 0 is sector 15, stored at offset 3840; position 15 is sector 0; position 16 is
        // sector 31, the last of track 1.
        if (!ReceiveSector(remote::SectorAtPosition(position), request.refusals, result)) {
            return result;
        }
    }
    FinishImageExchange(request.transferStatus, request.stop, result);
    return result;
}

// Takes packets of one sector until one is good and not to be refused, answering each.
bool RemoteClient::ReceiveSector(int sector, const std::vector<RemoteRefusal>& refusals,
                                 FetchResult& result) {
    // The decoder pulls its bytes through ReadByte, so the time-out applies to each byte and not
    // to the packet as a whole.
    const remote::ByteSource next = [this](std::uint8_t* pb) { return ReadByte(pb); };
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        const remote::DecodedPacket packet = remote::DecodeSectorPacket(next);
        if (packet.status == remote::PacketStatus::kIncomplete) {
            return Fail(result, RemoteOutcome::kTimedOut,
                        "the packet of sector " + std::to_string(sector) + " stopped part-way");
        }
        // A damaged packet uses up an attempt before the refusals are looked at. If the first
        // packet of a sector is damaged, a refusal set for attempt 0 is passed over and the next
        // packet is attempt 1.
        if (packet.status == remote::PacketStatus::kBadCheck) {
            ++result.badPackets;
            SendByte(remote::kNak);
            continue;
        }
        // Each entry covers one attempt: refusing a sector twice takes entries for attempts 0 and
        // 1.
        const auto refusal = std::find_if(refusals.begin(), refusals.end(), [&](const auto& r) {
            return r.sector == sector && r.attempt == attempt;
        });
        if (refusal != refusals.end()) {
            ++result.refusalsMade;
            SendByte(refusal->answer);
            continue;
        }
        // Unusual coding is counted but does not stop the sector from being accepted.
        if (!packet.IsCanonical()) {
            ++result.nonCanonicalPackets;
        }
        std::copy(packet.sector.begin(), packet.sector.end(),
                  result.image.begin() + static_cast<std::ptrdiff_t>(remote::ImageOffset(sector)));
        SendByte(remote::kAck);
        ++result.sectorsReceived;
        return true;
    }
    return Fail(result, RemoteOutcome::kProtocolError,
                "sector " + std::to_string(sector) + " did not come through in " +
                    std::to_string(kMaxAttempts) + " packets");
}

SendResult RemoteClient::SendImage(const SendRequest& request) {
    SendResult result;
    // Checked before any byte is sent, since the loop below views the image by offset and would
    // run past the end of a shorter one.
    if (request.image.size() != remote::kImageBytes) {
        Fail(result, RemoteOutcome::kProtocolError,
             "the image has " + std::to_string(request.image.size()) + " bytes, not " +
                 std::to_string(remote::kImageBytes));
        return result;
    }
    if (!OpenImageExchange(request.commandByte, request.name, request.strayBytes, request.stop,
                           result)) {
        return result;
    }
    for (int position = 0; position < remote::kSectorCount; ++position) {
        const int sector = remote::SectorAtPosition(position);
        const std::span<const std::uint8_t, remote::kSectorBytes> data(
            request.image.data() + remote::ImageOffset(sector), remote::kSectorBytes);
        if (ReachedStop(request.stop, RemoteStop::Point::kAfterSectors, position)) {
            result.outcome = RemoteOutcome::kStopped;
            return result;
        }
        if (ReachedStop(request.stop, RemoteStop::Point::kInsideSector, position)) {
            const std::vector<std::uint8_t> packet = remote::EncodeSectorPacket(data);
            // A packetBytes beyond the packet's length sends the whole packet, and 0 sends
            // nothing. No answer is read in either case.
            SendBytes(std::span(packet).first(std::min(request.stop.packetBytes, packet.size())));
            result.outcome = RemoteOutcome::kStopped;
            return result;
        }
        // The list holds sector numbers, not positions: an entry of 15 damages the very first
        // packet sent.
        const bool corrupt = std::find(request.corruptSectors.begin(), request.corruptSectors.end(),
                                       sector) != request.corruptSectors.end();
        if (!SendSector(sector, data, corrupt, result)) {
            return result;
        }
    }
    FinishImageExchange(request.transferStatus, request.stop, result);
    return result;
}

// Sends the packet of one sector until the program accepts it. A damaged packet must be refused
// with NAK; an intact one is sent again after each NAK.
bool RemoteClient::SendSector(int sector, std::span<const std::uint8_t, remote::kSectorBytes> data,
                              bool corruptFirst, SendResult& result) {
    const std::vector<std::uint8_t> packet = remote::EncodeSectorPacket(data);
    bool corrupt = corruptFirst;
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        // A fresh copy for each attempt keeps the damage out of `packet`, which must go out intact
        // after the NAK.
        std::vector<std::uint8_t> sent = packet;
        if (corrupt) {
            sent[sent.size() - 2] ^= 0xFF;  // the low check byte
        }
        SendBytes(sent);
        std::uint8_t answer = 0;
        if (!ReadByte(&answer)) {
            return Fail(result, RemoteOutcome::kTimedOut,
                        "no answer to the packet of sector " + std::to_string(sector));
        }
        result.answers.push_back(answer);
        // An ACK to a damaged packet is no success: it falls through to the next test and ends the
        // exchange as a protocol error, because the program missed the damage.
        if (answer == remote::kAck && !corrupt) {
            ++result.sectorsSent;
            return true;
        }
        if (answer != remote::kNak) {
            return Fail(result, RemoteOutcome::kProtocolError,
                        "the " + std::string(corrupt ? "damaged" : "intact") +
                            " packet of sector " + std::to_string(sector) + " was answered " +
                            Hex(answer));
        }
        // The NAK that a damaged packet is meant to draw is counted too, and that packet uses one
        // of the 16 attempts.
        ++result.naksReceived;
        corrupt = false;
    }
    return Fail(result, RemoteOutcome::kProtocolError,
                "sector " + std::to_string(sector) + " was refused " +
                    std::to_string(kMaxAttempts) + " times");
}
