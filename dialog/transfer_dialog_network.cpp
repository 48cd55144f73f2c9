/*
 * Turns the port box's text into a network line and back into words for the user. m_strPort is the
 * one record of the line: the dialog writes it, and the parse and the tooltip text are derived
 * from it afresh at each call. Only the live caller is kept beside it, updated from the queued
 * notes.
 */
#include "base/resource.h"
#include "base/string_table.h"
#include "dialog/network_line_choice.h"
#include "dialog/transfer_dialog_logic.h"

// A caller came, went or was refused, or the far end's telnet setting does not match: the status
// line says so in the server's words, and the tooltip names the live caller.
void CTransferDialogLogic::OnNetworkEvent(std::uintptr_t) {
    NetworkNote note;
    // One notification may find several notes; all are shown in turn, and the last text stays.
    while (m_notes.Take(&note)) {
        if (note.event == NetworkEvent::kCallAccepted) {
            m_strCaller = note.detail;
        } else if ((note.event == NetworkEvent::kCallEnded ||
                    note.event == NetworkEvent::kRepliesUnread) &&
                   note.detail == m_strCaller) {
            // Only the caller's own note clears the name: if B was accepted before A's end is
            // read, B stays.
            m_strCaller.clear();
        }
        // Comes after the caller is updated, because it also refreshes the tooltip.
        ShowStatus(note.text);
    }
}

void CTransferDialogLogic::OnNetworkLine() {
    NetworkLineChoice shown = SplitLineName(m_strPort);
    for (;;) {
        const std::optional<NetworkLineChoice> chosen =
            m_pView->ChooseNetworkLine(shown, NetworkLineDialogWords());
        if (!chosen) {
            return;
        }
        std::string error;
        const std::string name = BuildLineName(*chosen, &error);
        if (!name.empty()) {
            // An unchanged name leaves the connection alone.
            if (name != m_strPort) {
                m_strPort = name;
                Reconnect();
            }
            return;
        }
        m_pView->ShowMessage(error);
        shown = *chosen;
    }
}

std::optional<NetworkLineName> CTransferDialogLogic::NetworkLine() const {
    std::string reason;
    // The parse's reason is dropped here.
    return IsNetworkLineName(m_strPort) ? ParseNetworkLineName(m_strPort, &reason) : std::nullopt;
}

std::string CTransferDialogLogic::NetworkLineText() const {
    const std::optional<NetworkLineName> line = NetworkLine();
    if (!line || !m_port.m_bRunning) {
        return {};
    }
    if (line->kind != NetworkLineName::Kind::kListen) {
        return FormatString(IDS_LINE_TIP, m_strPort.c_str());
    }
    const std::string address = line->HostAndPort();
    return m_strCaller.empty()
               ? FormatString(IDS_LISTENING_TIP, address.c_str())
               : FormatString(IDS_LISTENING_CALL_TIP, address.c_str(), m_strCaller.c_str());
}
