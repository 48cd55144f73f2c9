#pragma once
// What the transfer dialog's logic asks of a window: each toolkit draws these in its own
// controls and forwards the user's actions to the logic (transfer_dialog_logic.h). Every call
// comes on the window's thread; none of them calls back into the logic.

#include <optional>
#include <string>

#include "base/fitted_name.h"
#include "base/message_owner.h"
#include "base/notifications.h"
#include "dialog/network_line_choice.h"

class DialogView : public MessageOwner {
public:
    ~DialogView() override = default;

    // The port box shows port: the list entry equal to it is selected, or, when none is, the
    // text stands in the box's edit field. The speed box selects the entry of speed, which is
    // always one of SpeedChoices() (transfer_dialog_logic.h).
    virtual void ShowPortAndSpeed(const std::string& port, const std::string& speed) = 0;

    // The status line's text, already fitted to StatusRoom().
    virtual void ShowStatus(const std::string& text) = 0;
    // The status line's tooltip: the whole status text, a line break, the folder being served.
    virtual void ShowStatusTip(const std::string& tip) = 0;
    virtual void ShowTitle(const std::string& title) = 0;
    // Bar k (1 to 5) at nPos (0 to CTransferDialogLogic::kBarRange - 1).
    virtual void ShowBar(int k, int nPos) = 0;
    // The Connect button reads buttonText. Connected, the window reaches down to bar 5;
    // disconnected, only the top row shows.
    virtual void ShowConnectionState(bool bConnected, const std::string& buttonText) = 0;

    // Inherited from MessageOwner: one modal message with an OK button; returns when closed.
    //   void ShowMessage(const std::string& text);

    // Asks the user for a folder, starting at strFolder; empty when the user cancels. Both are
    // UTF-8 paths.
    virtual std::string ChooseFolder(const std::string& strFolder) = 0;

    // The "Network line…" dialog in these words, its fields filled from `shown`: the fields as
    // the user leaves them on OK, nullopt on Cancel.
    virtual std::optional<NetworkLineChoice> ChooseNetworkLine(const NetworkLineChoice& shown,
                                                               const NetworkLineWords& words) = 0;

    // The wait cursor, shown between the two calls (while a port opens).
    virtual void BeginWaitCursor() = 0;
    virtual void EndWaitCursor() = 0;

    // The refresh rate of the screen the window is on, in frames per second; 0 when the system
    // does not say.
    virtual double RefreshRate() const = 0;
    // The fewest steps a bar's position must move for the bar to draw a change: 1 when every
    // step shows.
    virtual int BarStepsPerChange() const = 0;
    // Calls CTransferDialogLogic::OnFrame once, on the window's thread, nDelayMs from now.
    virtual void RequestFrame(int nDelayMs) = 0;

    // Where the status line measures a text, for the shortening of names.
    virtual const TextRoom& StatusRoom() const = 0;

    // Where the serial port and the engine post. The window delivers each posted notification,
    // in order, on its own thread, to CTransferDialogLogic::OnNotification. It must outlive
    // the logic.
    virtual NotifyTarget* Notifications() = 0;

    // The window goes now; the logic is not used after this call returns to the window's loop.
    virtual void DestroyWindow() = 0;
};
