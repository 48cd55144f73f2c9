/*
 * Picks the port, speed and folder separately, so a named port can go with a remembered speed and
 * the built-in folder.
 */
#include "dialog/settings_store.h"

namespace {

// Returns a reference to one of its arguments, which must outlive its use; StartupSettings copies
// it at once.
const std::string& FirstGiven(const std::string& named, const std::string& remembered,
                              const std::string& builtIn) {
    if (!named.empty()) {
        return named;
    }
    return remembered.empty() ? builtIn : remembered;
}

}  // namespace

RememberedSettings StartupSettings(const RememberedSettings& remembered,
                                   const RememberedSettings& named) {
    static const std::string kPort = "1";
    static const std::string kSpeed = "19200";
    static const std::string kCurrentDirectory;
    return {FirstGiven(named.strPort, remembered.strPort, kPort),
            FirstGiven(named.strSpeed, remembered.strSpeed, kSpeed),
            FirstGiven(named.strFolder, remembered.strFolder, kCurrentDirectory)};
}
