// The image jobs: 'R' sends an image file of the working directory to the remote machine, 'S'
// receives one into a new file. Both read the file name first, answer with a status byte, wait
// for the remote machine's ACK, move 560 sectors chunk by chunk and end with a summary line.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/transfer_rate.h"
#include "engine/transfer_engine.h"

namespace {

using protocol::kAck;
using protocol::kChunkBytes;
using protocol::kChunks;
using protocol::kImageBytes;
using protocol::kSectorsPerTrack;
using protocol::kStatusCantOpen;
using protocol::kStatusExists;
using protocol::kStatusGoAhead;
using protocol::kStatusNotImage;
using protocol::kTrackBytes;
using protocol::kTracksPerChunk;

constexpr int kMaxNameLength = 14;
constexpr int kPreallocationBlocks = 35;

struct SummaryFormats {
    const char* aborted;
    const char* withErrors;
    const char* success;
};

constexpr SummaryFormats kSendFormats{
    "%s send ABORTED after %d:%02d (%d cps).",
    "%s sent WITH ERRORS in %d:%02d (%d cps).",
    "%s sent successfully in %d:%02d (%d cps).",
};

constexpr SummaryFormats kReceiveFormats{
    "%s receive ABORTED after %d:%02d (%d cps).",
    "%s received WITH ERRORS in %d:%02d (%d cps).",
    "%s received successfully in %d:%02d (%d cps).",
};

std::uintptr_t AddressOf(const char* text) {
    return reinterpret_cast<std::uintptr_t>(text);
}

// A name from the line never creates a file whose name holds a control character.
bool HasControlCharacter(const char* name) {
    return std::any_of(name, name + std::strlen(name), [](char c) {
        const auto code = static_cast<unsigned char>(c);
        return code < 0x20 || code == 0x7F;
    });
}

}  // namespace

void CTransferEngine::ReadFileName(char* name) {
    for (int i = 0; i < kMaxNameLength; ++i) {
        name[i] = static_cast<char>(ReadByte() & 0x7F);
        if (name[i] == '\0') {
            return;
        }
    }
    // Fourteen characters: the byte after them is left for the job to read.
    name[kMaxNameLength] = '\0';
}

// A name of the full 14 characters may be the beginning of a longer one that the line cannot
// carry: it then stands for the one regular file whose name begins with it, and the job goes on
// with that file's whole name, so that the window and the summary name the file that is sent.
void CTransferEngine::CompleteFileName() {
    if (std::strlen(m_fileName) != kMaxNameLength) {
        return;
    }
    const std::string whole = m_pDirectory->CompleteName(m_fileName);
    if (!whole.empty() && whole.size() < sizeof m_fileName) {
        std::memcpy(m_fileName, whole.c_str(), whole.size() + 1);
    }
}

void CTransferEngine::RefuseTransfer(std::uint8_t status, std::uint32_t msg) {
    WriteByte(status);
    PostNotification(m_hWndNotify, msg, 0);
}

// Reads until the ACK; every other byte is reported as a stray one. False on a stop.
bool CTransferEngine::WaitForAck() {
    for (;;) {
        const std::uint8_t b = ReadByte();
        if (m_bRunning == 0) {
            return false;
        }
        if (b == kAck) {
            return true;
        }
        PostNotification(m_hWndNotify, WM_ENGINE_BAD_HEADER, 0);
    }
}

// Moves the chunk's sectors in the transfer order (tracks ascending, sectors descending),
// reporting each one's progress. False on a stop.
bool CTransferEngine::MoveChunk(int nChunk, SectorMover move) {
    for (int track = 0; track < kTracksPerChunk; ++track) {
        for (int sector = kSectorsPerTrack - 1; sector >= 0; --sector) {
            (this->*move)(m_trackBuffer, nChunk, track, sector);
            if (m_bRunning == 0) {
                return false;
            }
            ++m_nSectorsMoved;
            const int progress = protocol::ProgressValue(nChunk, track, sector);
            PostNotification(m_hWndNotify, WM_ENGINE_PROGRESS,
                             static_cast<std::uintptr_t>(progress));
        }
    }
    return true;
}

bool CTransferEngine::SendChunks(CImageFile& file, bool* pReadFailed) {
    for (int chunk = 0; chunk < kChunks; ++chunk) {
        const std::size_t got = file.Read(m_trackBuffer, kChunkBytes);
        if (got != static_cast<std::size_t>(kChunkBytes)) {
            // The file shrank after its length was checked: send zeros, not stale data.
            std::memset(m_trackBuffer + got, 0, kChunkBytes - got);
            *pReadFailed = true;
        }
        if (!MoveChunk(chunk, &CTransferEngine::SendSector)) {
            return false;
        }
    }
    return true;
}

// A stop leaves the chunk under way unwritten, so the file holds only completed chunks.
bool CTransferEngine::ReceiveChunks(CImageFile& file, bool* pWriteFailed) {
    m_nDensePackets = 0;  // nothing is known yet of how this image's packets run
    for (int chunk = 0; chunk < kChunks; ++chunk) {
        if (!MoveChunk(chunk, &CTransferEngine::ReceiveSector)) {
            return false;
        }
        // At the chunk's own offset, so that a short write of one chunk moves no other.
        if (file.WriteAt(m_trackBuffer, kChunkBytes, std::int64_t{chunk} * kChunkBytes) !=
            static_cast<std::size_t>(kChunkBytes)) {
            *pWriteFailed = true;
        }
    }
    return true;
}

// Fills the new file with zeros to the full image length, one track at a time.
bool CTransferEngine::Preallocate(CImageFile& file) {
    for (int block = 0; block < kPreallocationBlocks; ++block) {
        if (file.WriteAt(m_trackBuffer, kTrackBytes, std::int64_t{block} * kTrackBytes) !=
            static_cast<std::size_t>(kTrackBytes)) {
            return false;
        }
    }
    return true;
}

void CTransferEngine::SendImage() {
    std::memset(m_trackBuffer, 0, sizeof m_trackBuffer);
    ReadFileName(m_fileName);
    if (m_bRunning == 0) {
        return;  // reset while the name arrived: nothing is opened, created or sent
    }
    CompleteFileName();
    PostNotification(m_hWndNotify, WM_ENGINE_SENDING, AddressOf(m_fileName));

    CImageFile file = m_pDirectory->OpenForReading(m_fileName);
    if (!file.IsOpen()) {
        RefuseTransfer(kStatusCantOpen, WM_ENGINE_CANT_OPEN);
        return;
    }
    if (file.Length() != kImageBytes) {
        RefuseTransfer(kStatusNotImage, WM_ENGINE_NOT_IMAGE);
        return;
    }

    WriteByte(kStatusGoAhead);
    m_nSectorsMoved = 0;
    const std::int64_t start = m_clock();
    bool readFailed = false;
    std::uint8_t transferStatus = 0;
    if (WaitForAck() && SendChunks(file, &readFailed)) {
        transferStatus = ReadByte();
    }
    file.Close();
    FinishTransfer(true, start, OutcomeOf(transferStatus != 0 || readFailed));
}

void CTransferEngine::ReceiveImage() {
    std::memset(m_trackBuffer, 0, sizeof m_trackBuffer);
    ReadFileName(m_fileName);
    if (m_bRunning == 0) {
        return;  // reset while the name arrived: nothing is opened, created or sent
    }
    PostNotification(m_hWndNotify, WM_ENGINE_RECEIVING, AddressOf(m_fileName));

    if (HasControlCharacter(m_fileName)) {
        RefuseTransfer(kStatusCantOpen, WM_ENGINE_CANT_OPEN);
        return;
    }
    // The common refusal, answered at once; the creation checks again where it is one step.
    if (m_pDirectory->Exists(m_fileName)) {
        RefuseTransfer(kStatusExists, WM_ENGINE_FILE_EXISTS);
        return;
    }
    CImageFile file;
    switch (m_pDirectory->CreateExclusive(m_fileName, &file)) {
        case WorkingDirectory::CreateResult::kCreated:
            break;
        case WorkingDirectory::CreateResult::kExists:
            // It appeared after the check above; it is left as it is.
            RefuseTransfer(kStatusExists, WM_ENGINE_FILE_EXISTS);
            return;
        case WorkingDirectory::CreateResult::kFailed:
            RefuseTransfer(kStatusCantOpen, WM_ENGINE_CANT_OPEN);
            return;
    }
    if (!Preallocate(file)) {
        m_pDirectory->Discard(m_fileName, &file);
        RefuseTransfer(kStatusNotImage, WM_ENGINE_DISK_FULL);
        return;
    }
    bool writeFailed = false;

    WriteByte(kStatusGoAhead);
    m_nSectorsMoved = 0;
    const std::int64_t start = m_clock();
    std::uint8_t transferStatus = 0;
    if (WaitForAck() && ReceiveChunks(file, &writeFailed)) {
        transferStatus = ReadByte();
    }
    // The data is on the disk before the summary says so, and the image gets its name only
    // when the summary says it was received successfully; otherwise nothing of it is left.
    const bool synced = file.Sync();
    Outcome outcome = OutcomeOf(transferStatus != 0 || writeFailed || !synced);
    if (outcome != Outcome::kSuccess) {
        m_pDirectory->Discard(m_fileName, &file);
    } else if (!m_pDirectory->Publish(m_fileName, &file)) {
        outcome = Outcome::kWithErrors;
    }
    FinishTransfer(false, start, outcome);
}

// Read once, so that what is done with the file and what the summary says agree.
CTransferEngine::Outcome CTransferEngine::OutcomeOf(bool bWithErrors) const {
    if (m_bRunning == 0) {
        return Outcome::kAborted;
    }
    return bWithErrors ? Outcome::kWithErrors : Outcome::kSuccess;
}

// The rate is what crossed the line (the whole image, or the sectors before an abort) over the
// time it took to the millisecond, never more than the line carries.
void CTransferEngine::FinishTransfer(bool bSend, std::int64_t start, Outcome outcome) {
    const std::int64_t elapsedMs = std::max<std::int64_t>(0, m_clock() - start);
    const std::int64_t elapsed = elapsedMs / 1000;
    const std::int64_t bytesMoved = std::int64_t{m_nSectorsMoved} * protocol::kSectorBytes;
    const auto rate = static_cast<int>(TransferRate(bytesMoved, elapsedMs, m_pPort->LineRate()));
    const SummaryFormats& formats = bSend ? kSendFormats : kReceiveFormats;
    const char* format = outcome == Outcome::kAborted      ? formats.aborted
                         : outcome == Outcome::kWithErrors ? formats.withErrors
                                                           : formats.success;
    std::snprintf(m_summary, sizeof m_summary, format, m_fileName, static_cast<int>(elapsed / 60),
                  static_cast<int>(elapsed % 60), rate);
    PostNotification(m_hWndNotify, bSend ? WM_ENGINE_SEND_DONE : WM_ENGINE_RECEIVE_DONE,
                     AddressOf(m_summary));
}
