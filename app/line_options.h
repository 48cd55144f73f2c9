#pragma once
// The window's options that name its line, read as orvendel-serve reads them: `--port PORT`
// (a port number, a device, socket://HOST:PORT or rfc2217://HOST:PORT) and `--listen
// [ADDRESS:]PORT` with `--telnet` and `--allow CIDR` (repeatable); each also as --option=VALUE.
// They are taken out of the arguments before the numbers are read, as the folder option is.

#include <string>
#include <vector>

// The arguments without these options (the program's name stays first). The line they name
// goes to *pPort, which is left as it was when they name none; *pError says why they do not
// fit, naming the value, and is left empty when they do.
std::vector<const char*> TakeLineOptions(int argc, const char* const* argv, std::string* pPort,
                                         std::string* pError);
