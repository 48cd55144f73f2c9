/*
 * Holds the state the page shows and hands each stream what changed since it last looked. Writers
 * take the mutex, change a part, raise that part's version and wake the waiters; WaitForEvents
 * compares the versions with the stream's Seen and renders the parts that differ as JSON. A
 * version tells only that a part differs, so a slow stream gets the latest line or transfer and
 * not each step between. The log is counted by lines instead, so that a stream gets the missed
 * ones that are still kept.
 */
#include "web/live_state.h"

#include <algorithm>

#include "base/notifications.h"
#include "base/protocol.h"
#include "base/resource.h"
#include "base/string_table.h"
#include "base/transfer_rate.h"
#include "web/json_text.h"

namespace {

constexpr std::chrono::milliseconds kProgressInterval{100};

const char* StateName(CLiveState::LineState state) {
    switch (state) {
        case CLiveState::LineState::kWaiting:
            return "waiting";
        case CLiveState::LineState::kServing:
            return "serving";
        case CLiveState::LineState::kCaller:
            return "caller";
        case CLiveState::LineState::kGone:
            break;
    }
    return "gone";
}

// A refusal of the engine in the server's words, the file's name to come.
int RefusalText(std::uint32_t msg) {
    switch (msg) {
        case WM_ENGINE_NOT_IMAGE:
            return IDS_NOT_IMAGE;
        case WM_ENGINE_FILE_EXISTS:
            return IDS_FILE_EXISTS;
        case WM_ENGINE_DISK_FULL:
            return IDS_DISK_FULL;
        default:
            return IDS_CANT_OPEN;
    }
}

std::string Event(const char* name, const std::string& json) {
    return std::string("event: ") + name + "\ndata: " + json + "\n\n";
}

}  // namespace

// Gives the part a version that no earlier change had; the caller holds the mutex. The parts start
// at 1 and the first change yields 2, while a new Seen holds 0, so a new stream is given the line,
// the transfer and the images at once.
void CLiveState::Changed(std::uint64_t* version) {
    *version = ++m_version + 1;
    m_changed.notify_all();
}

void CLiveState::SetLineState(LineState state, const std::string& caller) {
    const std::lock_guard lock(m_mutex);
    m_state = state;
    m_caller = caller;
    Changed(&m_lineVersion);
}

void CLiveState::AddLog(const std::string& line) {
    const std::lock_guard lock(m_mutex);
    m_log.push_back(line);
    if (m_log.size() > kLogLines) {
        m_log.pop_front();
    }
    // Counts on past the kept lines, so the log needs no version: the difference from Seen's count
    // is the number of lines a stream has missed.
    ++m_logCount;
    m_changed.notify_all();
}

bool CLiveState::Report(std::uint32_t msg, std::uintptr_t lParam, Clock::time_point now) {
    const std::lock_guard lock(m_mutex);
    switch (msg) {
        case WM_ENGINE_SENDING:
        case WM_ENGINE_RECEIVING:
            StartTransfer(NotifiedText(lParam), msg == WM_ENGINE_SENDING, now);
            return true;
        case WM_ENGINE_PROGRESS:
            // Progress is taken only between a start and an end, and only for a sector within the
            // image. Sectors are numbered from 0, so number 0 makes one sector done.
            if (!m_transfer.running || lParam >= std::uintptr_t{protocol::kImageSectors}) {
                return false;
            }
            m_transfer.sectors = static_cast<int>(lParam) + 1;
            m_transfer.elapsedMs =
                std::chrono::duration_cast<std::chrono::milliseconds>(now - m_transfer.start)
                    .count();
            Changed(&m_transferVersion);
            return true;
        case WM_ENGINE_CANT_OPEN:
        case WM_ENGINE_NOT_IMAGE:
        case WM_ENGINE_FILE_EXISTS:
        case WM_ENGINE_DISK_FULL:
            // The file's name comes from the last StartTransfer, as lParam is not read for these
            // refusals.
            EndTransfer(FormatString(RefusalText(msg), m_transfer.name.c_str()));
            return true;
        case WM_ENGINE_SEND_DONE:
        case WM_ENGINE_RECEIVE_DONE:
            EndTransfer(NotifiedText(lParam));
            // A finished receive has its images version raised too, which makes the pages load
            // their lists again.
            if (msg == WM_ENGINE_RECEIVE_DONE) {
                Changed(&m_imagesVersion);
            }
            return true;
        default:
            return false;
    }
}

void CLiveState::StartTransfer(const std::string& name, bool send, Clock::time_point now) {
    // Replaces the whole record, so no sector count or summary of the transfer before carries
    // over.
    m_transfer = Transfer{name, send, true, 0, now, 0, {}};
    Changed(&m_transferVersion);
}

void CLiveState::EndTransfer(const std::string& summary) {
    // The name and the sector count stay, so the page can still show how far the transfer came.
    m_transfer.running = false;
    m_transfer.summary = summary;
    Changed(&m_transferVersion);
}

void CLiveState::ImagesChanged() {
    const std::lock_guard lock(m_mutex);
    Changed(&m_imagesVersion);
}

void CLiveState::Stop() {
    const std::lock_guard lock(m_mutex);
    m_stopped = true;
    m_changed.notify_all();
}

bool CLiveState::ChangedSince(const Seen& seen) const {
    return seen.line != m_lineVersion || seen.transfer != m_transferVersion ||
           seen.images != m_imagesVersion || seen.log != m_logCount;
}

bool CLiveState::WaitForEvents(Seen* seen, Clock::time_point deadline, std::string* events) {
    std::unique_lock lock(m_mutex);
    m_changed.wait_until(lock, deadline, [&] { return m_stopped || ChangedSince(*seen); });
    // Progress comes often: what came within the interval goes as one event.
    if (!m_stopped && seen->transfer != m_transferVersion && m_transfer.running) {
        // Only a stop ends this wait early; further progress is gathered meanwhile. With the last
        // transfer event sent at 1000 ms, progress at 1030 ms goes out at 1100 ms, or at the
        // deadline if that is sooner. Other changes wait along with it, while a transfer already
        // ended is not held back.
        m_changed.wait_until(lock, std::min(deadline, seen->transferSent + kProgressInterval),
                             [&] { return m_stopped; });
    }
    if (m_stopped) {
        return false;
    }
    // At the deadline with nothing new the text stays empty and the result is still true: false
    // means stopped.
    events->clear();
    if (seen->line != m_lineVersion) {
        *events += Event("line", LineJson());
        seen->line = m_lineVersion;
    }
    if (seen->transfer != m_transferVersion) {
        *events += Event("transfer", TransferJson());
        seen->transfer = m_transferVersion;
        seen->transferSent = Clock::now();
    }
    if (seen->log != m_logCount) {
        *events += Event("log", LogJson(seen->log));
        seen->log = m_logCount;
    }
    if (seen->images != m_imagesVersion) {
        *events += Event("images", "{}");
        seen->images = m_imagesVersion;
    }
    return true;
}

std::string CLiveState::LineJson() const {
    return "{\"port\":" + JsonString(m_port) + ",\"speed\":" + std::to_string(m_speed) +
           ",\"state\":\"" + StateName(m_state) + "\",\"caller\":" + JsonString(m_caller) + "}";
}

// The rate and the time left as the terminal's progress line has them.
std::string CLiveState::TransferJson() const {
    const Transfer& t = m_transfer;
    const std::int64_t bytes = std::int64_t{t.sectors} * protocol::kSectorBytes;
    // The rate is 0 until a sector is done, and the time left is then given as 0 to avoid dividing
    // by it.
    const std::int64_t rate = t.sectors > 0 ? TransferRate(bytes, t.elapsedMs, m_speed) : 0;
    const std::int64_t secondsLeft = rate > 0 ? (protocol::kImageBytes - bytes) / rate : 0;
    return "{\"name\":" + JsonString(t.name) + ",\"direction\":\"" + (t.send ? "send" : "receive") +
           "\",\"running\":" + (t.running ? "true" : "false") +
           ",\"sectors\":" + std::to_string(t.sectors) + ",\"rate\":" + std::to_string(rate) +
           ",\"secondsLeft\":" + std::to_string(secondsLeft) +
           ",\"summary\":" + JsonString(t.summary) + "}";
}

// The lines added after the first `after`, as many as are kept.
std::string CLiveState::LogJson(std::uint64_t after) const {
    // The number of the oldest line kept. After 250 lines with 200 kept it is 50: a stream that
    // took 30 starts at 50 and misses 20, and one that took 240 gets the last 10.
    const std::uint64_t first = m_logCount - m_log.size();
    std::string json = "{\"lines\":[";
    for (std::uint64_t i = std::max(after, first); i < m_logCount; ++i) {
        json += (i > std::max(after, first) ? "," : "") + JsonString(m_log[i - first]);
    }
    return json + "]}";
}
