/*
 * Turns the command line into a ServeOptions in two stages. CLI11 first checks each value on its
 * own with the Check functions and stores it; then the bare numbers are sorted into port and
 * speed, and the listen and web settings, which depend on several options at once, are put
 * together. A refusal at either stage prints one reason and a hint and returns kBadUsage, so the
 * options are complete only after kServe.
 */
#include "serve/serve_options.h"

#include <CLI/CLI.hpp>

#include <ostream>
#include <string>
#include <vector>

#include "base/resource.h"
#include "base/string_table.h"
#include "base/version.h"
#include "net/network_line_name.h"
#include "net/network_line_options.h"
#include "platform/serial_device_names.h"
#include "serial/serial_port.h"
#include "serve/port_words.h"

namespace {

constexpr const char* kProgram = "orvendel-serve";

// One of the rates the line can be set to, written exactly; else why not, naming them.
std::string CheckRate(const std::string& text) {
    // Compares text, not values: 09600 matches no row, because to_string writes no leading zero.
    for (const RateEntry& row : g_rateTable) {
        if (text == std::to_string(row.nRate)) {
            return {};
        }
    }
    std::string rates;
    for (const RateEntry& row : g_rateTable) {
        rates += (rates.empty() ? "" : ", ") + std::to_string(row.nRate);
    }
    return "'" + text + "' is not a supported rate; use one of " + rates;
}

// A port number 1 to 9, a network line, or what names a device on this system.
std::string CheckPort(const std::string& text) {
    const bool bNumber = text.size() == 1 && text[0] >= '1' && text[0] <= '9';
    // Tested before NamesDevice, because a network line holds slashes too and could pass for a
    // device path without being parsed.
    if (text.find("://") != std::string::npos) {
        std::string reason;
        return ParseNetworkLineName(text, &reason) ? std::string() : reason;
    }
    if (bNumber || NamesDevice(text)) {
        return {};
    }
    return "'" + text + "' is neither a port number 1 to 9, " + DeviceNameForm() +
           ", socket://HOST:PORT nor rfc2217://HOST:PORT";
}

// As on the window's command line, a number below this is a port, any other a speed.
constexpr long kFirstSpeed = 10;

// A number of the window's form, written in decimal digits alone.
std::string CheckNumber(const std::string& text) {
    // Nine digits at most keep std::stol in range later: 999999999 still fits a 32-bit long.
    if (!text.empty() && text.size() <= 9 &&
        text.find_first_not_of("0123456789") == std::string::npos) {
        return {};
    }
    return "'" + text + "' is neither a port number 1 to 9 nor a supported rate";
}

// One line for the reason and one for where the usage is: the whole usage would bury the reason.
ParseOutcome Refuse(const std::string& reason, std::ostream& err) {
    err << kProgram << ": " << reason << "\n" << LoadString(IDS_USAGE_HINT) << "\n";
    return ParseOutcome::kBadUsage;
}

}  // namespace

ParseOutcome ParseServeOptions(int argc, const char* const* argv, ServeOptions* options,
                               std::ostream& out, std::ostream& err) {
    CLI::App app("Serves the disk images of a folder to a vintage computer over a serial line.",
                 kProgram);
    app.set_version_flag("--version", std::string(kProgram) + " " + kOrvendelVersion);
    // As with the window's command line, a later value wins.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);

    // Kept as text until the end, so that --speed and a bare number go through the same exact
    // comparison in CheckRate.
    std::string speed = std::to_string(options->speed);
    const PortOptionWords portWords = PortOptionWordsFor(kBuildSystem);
    // The empty validator descriptions here and below keep CLI11 from adding words of its own to
    // the value names in the help.
    CLI::Option* port = app.add_option("--port", options->port, portWords.help)
                            ->type_name(portWords.typeName)
                            ->check(CLI::Validator(CheckPort, ""))
                            ->capture_default_str();
    app.add_option("--speed", speed, "Line speed in bit/s, one of the supported rates")
        ->type_name("RATE")
        ->check(CLI::Validator(CheckRate, ""))
        ->capture_default_str();
    app.add_option("--dir", options->dir, "Folder whose images are served")
        ->type_name("DIR")
        ->check(CLI::Validator(CLI::ExistingDirectory).description(""))
        ->capture_default_str();
    std::vector<std::string> numbers;
    // Overrides the take-last default: a port and a speed may both stand here, and keeping the
    // last alone would lose one.
    app.add_option("numbers", numbers, "The window's form: below 10 a port, else a speed")
        ->type_name("N|RATE")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->check(CLI::Validator(CheckNumber, ""));
    app.add_flag("--list-ports", options->listPorts,
                 "Print what each port number names, then exit");
    app.add_flag("--wait", options->wait, "Wait for a missing device or serial server");
    std::string listen;
    bool telnet = false;
    std::vector<std::string> allow;
    app.add_option("--listen", listen, "Wait for a modem's call; loopback without ADDRESS")
        ->type_name("[ADDRESS:]PORT")
        ->check(CLI::Validator(CheckListenAddress, ""));
    app.add_flag("--telnet", telnet, "Calls speak telnet (the modem's telnet mode)");
    // Each --allow takes one value, so bare numbers after it stay bare: in --allow CIDR 2 9600 the
    // 2 and 9600 are still port and speed.
    app.add_option("--allow", allow, "Accept calls from this range only (repeatable)")
        ->type_name("CIDR")
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->check(CLI::Validator(CheckAddressRange, ""));
    std::string web;
    std::vector<std::string> webAllow;
    std::string webSecretFile;
    app.add_option("--web", web, "Serve the web page; loopback without ADDRESS")
        ->type_name("[ADDRESS:]PORT")
        ->check(CLI::Validator(CheckListenAddress, ""));
    app.add_option("--web-allow", webAllow, "Serve the page to this range only (repeatable)")
        ->type_name("CIDR")
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->check(CLI::Validator(CheckAddressRange, ""));
    app.add_option("--web-secret-file", webSecretFile, "Its first line is the page's secret")
        ->type_name("FILE")
        ->check(CLI::Validator(CLI::ExistingFile).description(""));

    // Help and version arrive as CLI::Success, which derives from ParseError, so it has to be
    // caught first or they would be refused as bad usage.
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        app.exit(e, out, err);
        return ParseOutcome::kDone;
    } catch (const CLI::ParseError& e) {
        return Refuse(e.what(), err);
    }
    // The count is zero when the port is just the default 1, which tells it apart from a --port 1
    // that was typed.
    bool bPortGiven = port->count() > 0;
    for (const std::string& number : numbers) {
        // Each kind keeps its last value: 3 9600 4 leaves port 4 at speed 9600. A 0 goes to
        // CheckPort too, which does not take it as a port number.
        const bool bPort = std::stol(number) < kFirstSpeed;
        bPortGiven = bPortGiven || bPort;
        if (const std::string reason = bPort ? CheckPort(number) : CheckRate(number);
            !reason.empty()) {
            return Refuse(reason, err);
        }
        (bPort ? options->port : speed) = number;
    }
    // Comes after the loop because a bare port number also counts as a port given.
    if (const std::string reason = ListenLine(listen, telnet, allow, bPortGiven, &options->port);
        !reason.empty()) {
        return Refuse(reason, err);
    }
    if (const std::string reason = ParseWebOptions(web, webAllow, webSecretFile, &options->web);
        !reason.empty()) {
        return Refuse(reason, err);
    }
    options->speed = std::stoi(speed);
    return ParseOutcome::kServe;
}
