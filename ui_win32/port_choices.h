#pragma once
// The port box's list on Windows: the ports 1 to 9 that Windows has (port n is COMn), each
// shown with the name of the adapter behind it ("3: USB Serial Port (COM3)"), or its COM name
// when Windows knows none. The box still takes any number typed into it.

#include <string>
#include <vector>

struct PortChoice {
    std::string strPort;  // the port's number, as the dialog takes it
    std::string strText;  // what the list shows
};

std::vector<PortChoice> PresentPortChoices();

// The port number a box text stands for: the number of the entry shown with that text, else
// the text itself (typed by the user).
std::string PortOfText(const std::vector<PortChoice>& choices, const std::string& text);
