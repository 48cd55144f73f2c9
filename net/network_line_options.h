#pragma once
// The command-line options that name a listening network line, read the same by both programs:
// --listen [ADDRESS:]PORT, --telnet and --allow CIDR (repeatable). Each check returns why the
// value does not fit, naming it, or "" when it does.

#include <string>
#include <vector>

#include "net/network_line_name.h"

std::string CheckListenAddress(const std::string& text);
std::string CheckAddressRange(const std::string& text);

// Each --allow range added to the name's allowed ones; else why one does not fit.
std::string AddAllowedRanges(const std::vector<std::string>& allow, NetworkLineName* pName);

// The options made into the line's name in *pPort; else why they do not fit together. Without
// --listen *pPort is left alone. bPortGiven: another option names the port already.
std::string ListenLine(const std::string& listen, bool telnet,
                       const std::vector<std::string>& allow, bool bPortGiven, std::string* pPort);
