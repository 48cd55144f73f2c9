#include "app/startup_settings.h"

#include <QFile>
#include <vector>

#include "app/folder_option.h"
#include "ui/remembered_settings.h"

CPortCommandLineInfo ReadStartupSettings(int argc, const char* const* argv) {
    CPortCommandLineInfo info;
    const RememberedSettings remembered = LoadRememberedSettings();
    if (!remembered.strPort.isEmpty()) {
        info.m_strPort = remembered.strPort.toStdString();
    }
    if (!remembered.strSpeed.isEmpty()) {
        info.m_strSpeed = remembered.strSpeed.toStdString();
    }
    info.m_strFolder = QFile::encodeName(remembered.strFolder).toStdString();

    // The command line goes over them: it sets only what it names.
    const std::vector<const char*> numbers = TakeFolderOption(argc, argv, &info.m_strFolder);
    ParseCommandLine(static_cast<int>(numbers.size()), numbers.data(), info);
    return info;
}
