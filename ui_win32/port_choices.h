#pragma once
// The port box's list on Windows: the ports 1 to 9 that Windows has (port n is COMn). An entry is
// the port's number, as the box shows it once chosen; the dropped list names the adapter behind
// it ("3: USB Serial Port (COM3)"), or its COM name when Windows knows none. The box still takes
// any number typed into it.

#include <string>
#include <vector>

struct PortChoice {
    std::string strPort;  // the port's number, as the dialog takes it
    std::string strText;  // what the dropped list shows
};

std::vector<PortChoice> PresentPortChoices();
