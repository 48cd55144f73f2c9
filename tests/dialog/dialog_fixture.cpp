/*
 * Makes the test folders, starts the logic on the fake window and settings, and plays the far end
 * of the line. Start must come before the helpers that deliver or build a tooltip, since they
 * dereference the logic it creates. The line helpers take turns delivering notifications and
 * reading, all on the test's thread.
 */
#include "tests/dialog/dialog_fixture.h"

#include <fstream>
#include <random>

namespace fs = std::filesystem;

fs::path PathOf(const std::string& utf8) {
    // A path built from a plain string would be read in the system's narrow encoding; char8_t
    // marks the bytes as UTF-8.
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

TestFolder::TestFolder(const std::string& name) {
    std::random_device random;
    // The random suffix keeps folders of the same name apart, also between test processes running
    // at once.
    m_path = fs::temp_directory_path() / PathOf(name + "-" + std::to_string(random()));
    fs::create_directories(m_path);
}

TestFolder::~TestFolder() {
    std::error_code ignored;
    // The error_code overload reports a failed removal without throwing, which in a destructor
    // would end the program.
    fs::remove_all(m_path, ignored);
}

std::string TestFolder::Utf8() const {
    return ::Utf8(fs::absolute(m_path).lexically_normal());
}

void TestFolder::AddFile(const std::string& name, std::size_t size) const {
    std::ofstream(m_path / PathOf(name), std::ios::binary) << std::string(size, '\0');
}

void DialogLogicTest::Start(const std::string& port, const std::string& speed,
                            const std::optional<std::string>& folder) {
    // A second Start replaces the logic, while the view and settings keep what they recorded.
    logic.emplace(&view, &settings);
    logic->OnInitDialog(port, speed, folder.value_or(served.Utf8()));
}

std::string DialogLogicTest::Tip(const std::string& status) const {
    return status + "\nServing " + logic->m_strFolder;
}

void DialogLineTest::SetUp() {
    if (Line(1) == nullptr) {
        GTEST_SKIP() << m_whyNoLine;
    }
}

LineEnd* DialogLineTest::Line(int portNumber) {
    if (!m_lines[portNumber]) {
        // A failed open leaves the slot null, so the next call tries again. Slot 0 stays unused.
        m_lines[portNumber] = LineEnd::Open(portNumber, &m_whyNoLine);
    }
    return m_lines[portNumber].get();
}

std::vector<std::uint8_t> DialogLineTest::ReceiveWhileDelivering(LineEnd* line,
                                                                 std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::vector<std::uint8_t> bytes;
    // Ends at the first bytes to arrive, which may be only part of a longer answer; an empty
    // result means the wait ran out.
    while (bytes.empty() && std::chrono::steady_clock::now() < deadline) {
        Deliver();
        bytes = line->Receive(std::chrono::milliseconds(10));
    }
    return bytes;
}

bool DialogLineTest::StartReceiveThatWaits(const std::string& name) {
    // The name goes out between 'S' and a NUL: "NEW.DSK" makes 9 bytes.
    Line(1)->Send("S" + name + std::string(1, '\0'));
    return ReceiveWhileDelivering(Line(1)) == std::vector<std::uint8_t>{0x00} &&
           view.DeliverUntil(*logic, [&] { return view.status == "Receiving " + name; });
}

bool DialogLineTest::ListingComesBack(LineEnd* line) {
    line->Send("D");
    return !ReceiveWhileDelivering(line).empty();
}
