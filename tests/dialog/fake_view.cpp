/*
 * Carries notifications from whichever thread posts them to the logic on the test's thread, and
 * records what the logic then has the window show. Post fills the queue, Take empties it, and
 * Deliver passes each entry to the logic, whose calls come back into the Show methods. Only the
 * queue is under a lock; the recorded fields are plain.
 */
#include "tests/dialog/fake_view.h"

#include <gtest/gtest.h>

#include "dialog/transfer_dialog_logic.h"

void QueuedTarget::Post(std::uint32_t msg, std::uintptr_t lParam) {
    {
        const std::lock_guard lock(m_mutex);
        m_queue.emplace_back(msg, lParam);
    }
    // Notified after the lock is released, so the woken thread need not wait for the mutex.
    m_posted.notify_one();
}

std::vector<std::pair<std::uint32_t, std::uintptr_t>> QueuedTarget::Take(
    std::chrono::milliseconds wait) {
    std::unique_lock lock(m_mutex);
    // The predicate covers a post made before the wait and spurious wake-ups; on a timeout the
    // result is empty.
    m_posted.wait_for(lock, wait, [this] { return !m_queue.empty(); });
    std::vector<std::pair<std::uint32_t, std::uintptr_t>> taken(m_queue.begin(), m_queue.end());
    m_queue.clear();
    return taken;
}

bool CharacterRoom::Fits(const std::string& text) const {
    std::size_t characters = 0;
    for (const char c : text) {
        // Skips UTF-8 continuation bytes (10xxxxxx): C3 A9 counts as one character.
        characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return characters <= width;
}

void FakeView::ShowPortAndSpeed(const std::string& portText, const std::string& speedText) {
    port = portText;
    speed = speedText;
}

void FakeView::ShowStatus(const std::string& text) {
    // Drops only repeats in a row: A, A, B, A is kept as A, B, A.
    if (statuses.empty() || statuses.back() != text) {
        statuses.push_back(text);
    }
    status = text;
}

void FakeView::ShowBar(int k, int nPos) {
    // A failed ASSERT returns from this function only: the array is not written out of range, and
    // the caller runs on.
    ASSERT_GE(k, 1);
    ASSERT_LE(k, 5);
    bars[k] = nPos;
    ++barDraws;
}

void FakeView::ShowConnectionState(bool bConnected, const std::string& text) {
    connected = bConnected;
    buttonText = text;
}

std::string FakeView::ChooseFolder(const std::string& strFolder) {
    if (!chooseFolder) {
        ADD_FAILURE() << "the folder dialog was opened without an answer";
        return {};
    }
    return chooseFolder(strFolder);
}

std::optional<NetworkLineChoice> FakeView::ChooseNetworkLine(const NetworkLineChoice& shown,
                                                             const NetworkLineWords& words) {
    // Recorded before the answer is looked up, so a showing without an answer is kept too.
    networkLineShown.push_back(shown);
    networkLineTitle = words.title;
    if (networkLineAnswers.empty()) {
        ADD_FAILURE() << "the network line dialog was opened without an answer";
        return std::nullopt;
    }
    std::optional<NetworkLineChoice> answer = networkLineAnswers.front();
    networkLineAnswers.pop_front();
    return answer;
}

void FakeView::BeginWaitCursor() {
    ++waitCursors;
    // Never lowered, unlike waitCursors, so a test can tell a cursor shown and ended from none at
    // all.
    ++waitCursorsShown;
}

void FakeView::Deliver(CTransferDialogLogic& logic, std::chrono::milliseconds wait) {
    for (auto posted = target.Take(wait); !posted.empty();
         posted = target.Take(std::chrono::milliseconds(0))) {
        for (const auto& [msg, lParam] : posted) {
            logic.OnNotification(msg, lParam);
        }
    }
    if (framesHandedOver < frameRequests.size()) {
        // Marked before OnFrame, so a frame requested during that call waits for the next Deliver.
        // Several outstanding requests give one OnFrame, and their delays are not waited out.
        framesHandedOver = frameRequests.size();
        logic.OnFrame();
    }
}

bool FakeView::DeliverUntil(CTransferDialogLogic& logic, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Checked first, so a condition that already holds delivers nothing.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        Deliver(logic, std::chrono::milliseconds(20));
    }
    return true;
}
