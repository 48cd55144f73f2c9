#include "app/startup_settings.h"

#include <vector>

#include "app/folder_option.h"
#include "app/line_options.h"
#include "app/port_command_line_info.h"

RememberedSettings ReadStartupSettings(int argc, const char* const* argv,
                                       const SettingsStore& store) {
    // Emptied first, the record shows what the command line names: the rest is left to the
    // remembered settings and the defaults.
    CPortCommandLineInfo named;
    named.m_strPort.clear();
    named.m_strSpeed.clear();
    std::string line;
    std::string reason;  // said before the window opens (window_options.h)
    const std::vector<const char*> rest = TakeLineOptions(argc, argv, &line, &reason);
    const std::vector<const char*> numbers =
        TakeFolderOption(static_cast<int>(rest.size()), rest.data(), &named.m_strFolder);
    ParseCommandLine(static_cast<int>(numbers.size()), numbers.data(), named);
    // A line named by an option wins over a port number.
    if (!line.empty()) {
        named.m_strPort = line;
    }
    return StartupSettings(store.Load(), {named.m_strPort, named.m_strSpeed, named.m_strFolder});
}
