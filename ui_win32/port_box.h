#pragma once
// The port box: an editable combo box whose entries are port numbers and whose dropped list,
// drawn by the window, names the adapter behind each port (port_choices.h). Typed text stands
// in the edit field as typed.

#include <string>
#include <vector>

#include "ui_win32/port_choices.h"
#include "ui_win32/win32_api.h"

class CPortBox {
public:
    // Lists the ports Windows has in the box of the dialog.
    void Fill(HWND hBox);
    // The box's text: a chosen entry's port number, or what was typed.
    std::string Text() const;
    // The port number of the entry chosen in the list; empty when none is.
    std::string ChosenPort() const;
    // Chooses the entry of that port, or puts the text in the edit field when none is listed.
    void Show(const std::string& port);

    // Each entry is one line of the dialog's font. Sent while the dialog is being created.
    static void MeasureItem(HWND hDialog, MEASUREITEMSTRUCT* pItem);
    void DrawItem(const DRAWITEMSTRUCT& item) const;

private:
    HWND m_hBox = nullptr;
    std::vector<PortChoice> m_ports;
};
