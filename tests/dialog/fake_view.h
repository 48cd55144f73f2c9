#pragma once
// A window without a toolkit for the dialog logic's tests: it records what the logic has it
// draw, answers the folder question as the test says, and queues the port's and the engine's
// notifications until the test delivers them on its own thread, as a window's loop would.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dialog/dialog_view.h"
#include "dialog/settings_store.h"

class CTransferDialogLogic;

// Posts queue here from any thread; the test's thread takes them out in order.
class QueuedTarget : public NotifyTarget {
public:
    void Post(std::uint32_t msg, std::uintptr_t lParam) override;
    // Every queued notification, oldest first, and the queue emptied; waits up to `wait` for
    // the first one when none is queued.
    std::vector<std::pair<std::uint32_t, std::uintptr_t>> Take(std::chrono::milliseconds wait);

private:
    std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<std::pair<std::uint32_t, std::uintptr_t>> m_queue;
};

// Fits a text of at most `width` characters (Unicode code points), as a terminal would.
class CharacterRoom : public TextRoom {
public:
    bool Fits(const std::string& text) const override;
    std::size_t width = 200;
};

class FakeView : public DialogView {
public:
    void ShowPortAndSpeed(const std::string& port, const std::string& speed) override;
    void ShowStatus(const std::string& text) override;
    void ShowStatusTip(const std::string& tip) override { statusTip = tip; }
    void ShowTitle(const std::string& text) override { title = text; }
    void ShowBar(int k, int nPos) override;
    void ShowConnectionState(bool bConnected, const std::string& buttonText) override;
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    std::string ChooseFolder(const std::string& strFolder) override;
    std::optional<NetworkLineChoice> ChooseNetworkLine(const NetworkLineChoice& shown,
                                                       const NetworkLineWords& words) override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override { --waitCursors; }
    double RefreshRate() const override { return refreshRate; }
    int BarStepsPerChange() const override { return barStepsPerChange; }
    void RequestFrame(int nDelayMs) override { frameRequests.push_back(nDelayMs); }
    const TextRoom& StatusRoom() const override { return room; }
    NotifyTarget* Notifications() override { return &target; }
    void DestroyWindow() override { destroyed = true; }

    // Hands what is queued to the logic, the notifications it posts meanwhile included, then
    // the frame asked for, as a window's timer fires once its queue is empty; the first wait is
    // up to `wait`.
    void Deliver(CTransferDialogLogic& logic,
                 std::chrono::milliseconds wait = std::chrono::milliseconds(0));
    // Delivers until done() holds, for up to 10 s; whether it came to hold.
    bool DeliverUntil(CTransferDialogLogic& logic, const std::function<bool()>& done);

    std::string port, speed, status, statusTip, title, buttonText;
    // Every status text shown, in order, each once however often it is shown again.
    std::vector<std::string> statuses;
    int bars[6] = {-1, -1, -1, -1, -1, -1};  // 1..5; -1 until shown
    int barDraws = 0;                        // bars drawn so far, one a ShowBar
    double refreshRate = 60;
    int barStepsPerChange = 1;
    // The delays of the frames asked for, in order; those not yet handed to the logic from
    // framesHandedOver on.
    std::vector<int> frameRequests;
    std::size_t framesHandedOver = 0;
    bool connected = false;
    std::vector<std::string> messages;
    // The folder dialog's answer; it fails the test when it is asked without one.
    std::function<std::string(const std::string&)> chooseFolder;
    int waitCursors = 0;       // shown now
    int waitCursorsShown = 0;  // shown ever
    // The network line dialog's answers, in turn; each time it is shown, what it showed.
    std::deque<std::optional<NetworkLineChoice>> networkLineAnswers;
    std::vector<NetworkLineChoice> networkLineShown;
    std::string networkLineTitle;
    bool destroyed = false;
    CharacterRoom room;
    QueuedTarget target;
};

class FakeSettings : public SettingsStore {
public:
    RememberedSettings Load() const override { return remembered; }
    void Save(const RememberedSettings& settings) override {
        remembered = settings;
        ++saves;
    }
    RememberedSettings remembered;
    int saves = 0;
};
