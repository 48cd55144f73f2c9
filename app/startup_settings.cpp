#include "app/startup_settings.h"

#include <vector>

#include "app/folder_option.h"
#include "app/port_command_line_info.h"

RememberedSettings ReadStartupSettings(int argc, const char* const* argv,
                                       const SettingsStore& store) {
    // Emptied first, the record shows what the command line names: the rest is left to the
    // remembered settings and the defaults.
    CPortCommandLineInfo named;
    named.m_strPort.clear();
    named.m_strSpeed.clear();
    const std::vector<const char*> numbers = TakeFolderOption(argc, argv, &named.m_strFolder);
    ParseCommandLine(static_cast<int>(numbers.size()), numbers.data(), named);
    return StartupSettings(store.Load(), {named.m_strPort, named.m_strSpeed, named.m_strFolder});
}
