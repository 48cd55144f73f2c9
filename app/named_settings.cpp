/*
 * Takes the folder out first, then lets the number parser fill the same record from what remains.
 */
#include "app/named_settings.h"

#include <vector>

#include "app/folder_option.h"
#include "app/port_command_line_info.h"

RememberedSettings NamedSettings(int argc, const char* const* argv) {
    CPortCommandLineInfo info;
    // Otherwise the defaults "1" and "19200" would pass for values the user typed.
    info.m_strPort.clear();
    info.m_strSpeed.clear();
    const std::vector<const char*> numbers = TakeFolderOption(argc, argv, &info.m_strFolder);
    ParseCommandLine(static_cast<int>(numbers.size()), numbers.data(), info);
    return {info.m_strPort, info.m_strSpeed, info.m_strFolder};
}
