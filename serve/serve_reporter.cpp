#include "serve/serve_reporter.h"

#include "base/notifications.h"
#include "base/protocol.h"
#include "base/resource.h"
#include "base/string_table.h"

namespace {

constexpr int kSectors = protocol::kImageSectors;
constexpr int kBarWidth = 20;
// A terminal redraws the bar at most this often; the last sector always shows.
constexpr std::chrono::milliseconds kRedrawInterval{100};

// The engine's texts arrive by address and are copied at once.
std::string TextAt(std::uintptr_t lParam) {
    return lParam == 0 ? std::string() : std::string(reinterpret_cast<const char*>(lParam));
}

}  // namespace

std::string ProgressBarText(const std::string& fileName, int p,
                            std::chrono::steady_clock::duration elapsed) {
    const int sectorsDone = p + 1;
    const long bytesDone = static_cast<long>(sectorsDone) * protocol::kSectorBytes;
    const double seconds = std::chrono::duration<double>(elapsed).count();
    const long rate = seconds > 0 ? static_cast<long>(bytesDone / seconds) : 0;
    const long secondsLeft = rate > 0 ? (protocol::kImageBytes - bytesDone) / rate : 0;
    const int filled = sectorsDone * kBarWidth / kSectors;
    const std::string bar = std::string(filled, '#') + std::string(kBarWidth - filled, '-');
    return FormatString(IDS_PROGRESS, fileName.c_str(), bar.c_str(), sectorsDone * 100 / kSectors,
                        static_cast<int>(rate), static_cast<int>(secondsLeft / 60),
                        static_cast<int>(secondsLeft % 60));
}

bool CServeReporter::Report(std::uint32_t msg, std::uintptr_t lParam, Clock::time_point now) {
    switch (msg) {
        case WM_ENGINE_SENDING:
            StartTransfer(lParam, IDS_SENDING, now);
            return true;
        case WM_ENGINE_RECEIVING:
            StartTransfer(lParam, IDS_RECEIVING, now);
            return true;
        case WM_ENGINE_CANT_OPEN:
            ShowFileError(IDS_CANT_OPEN);
            return true;
        case WM_ENGINE_NOT_IMAGE:
            ShowFileError(IDS_NOT_IMAGE);
            return true;
        case WM_ENGINE_FILE_EXISTS:
            ShowFileError(IDS_FILE_EXISTS);
            return true;
        case WM_ENGINE_DISK_FULL:
            ShowFileError(IDS_DISK_FULL);
            return true;
        case WM_ENGINE_PROGRESS:
            ShowProgress(lParam, now);
            return true;
        case WM_ENGINE_SEND_DONE:
        case WM_ENGINE_RECEIVE_DONE:
            ShowSummary(lParam);
            return true;
        case WM_ENGINE_BAD_HEADER:
            m_output.Line(LoadString(IDS_BAD_HEADER));
            return true;
        case WM_ENGINE_BAD_CRC:
            m_output.Line(FormatString(IDS_BAD_CRC, protocol::TrackOfSectorNumber(lParam),
                                       protocol::SectorOfSectorNumber(lParam)));
            return true;
        default:
            return false;
    }
}

void CServeReporter::StartTransfer(std::uintptr_t lParam, int nStatusID, Clock::time_point now) {
    m_fileName = TextAt(lParam);
    m_start = now;
    m_lastDraw = Clock::time_point{};
    m_output.Line(FormatString(nStatusID, m_fileName.c_str()));
}

void CServeReporter::ShowFileError(int nStatusID) {
    m_output.Line(FormatString(nStatusID, m_fileName.c_str()));
}

// Values past the last sector name no place on the disk and are ignored.
void CServeReporter::ShowProgress(std::uintptr_t lParam, Clock::time_point now) {
    if (!m_output.IsTerminal() || lParam >= static_cast<std::uintptr_t>(kSectors)) {
        return;
    }
    const int p = static_cast<int>(lParam);
    if (now - m_lastDraw < kRedrawInterval && p != kSectors - 1) {
        return;
    }
    m_lastDraw = now;
    m_output.ShowProgress(ProgressBarText(m_fileName, p, now - m_start));
}

void CServeReporter::ShowSummary(std::uintptr_t lParam) {
    m_output.EndProgress();
    m_output.Line(TextAt(lParam));
}
