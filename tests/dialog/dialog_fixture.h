#pragma once
// The dialog logic with a fake window and fake settings, and test folders beside it; with a real
// line too for the tests that connect.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dialog/transfer_dialog_logic.h"
#include "tests/dialog/fake_view.h"
#include "tests/dialog/line_end.h"

// A new empty folder under the system's temporary one, removed with what it holds.
class TestFolder {
public:
    explicit TestFolder(const std::string& name = "folder");
    ~TestFolder();
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    // The path as the logic holds one: absolute, UTF-8.
    std::string Utf8() const;
    // A file of that many bytes in the folder.
    void AddFile(const std::string& name, std::size_t size) const;

private:
    std::filesystem::path m_path;
};

// A path in UTF-8, as the logic holds paths, and back.
std::string Utf8(const std::filesystem::path& path);
std::filesystem::path PathOf(const std::string& utf8);

class DialogLogicTest : public testing::Test {
protected:
    // The window as the program starts it: port, speed and folder of the start-up; without a
    // folder it serves a new empty one of the test's (an empty one is the current directory).
    void Start(const std::string& port = "1", const std::string& speed = "19200",
               const std::optional<std::string>& folder = std::nullopt);
    void Deliver() { view.Deliver(*logic); }
    // What the status line's tooltip shows with this status text.
    std::string Tip(const std::string& status) const;

    TestFolder served{"served"};
    FakeView view;
    FakeSettings settings;
    std::optional<CTransferDialogLogic> logic;
};

// With a real line behind port 1; skipped, saying why, where none can be made.
class DialogLineTest : public DialogLogicTest {
protected:
    void SetUp() override;
    // Port n's line (1 or 2), made on first use; null where none can be made.
    LineEnd* Line(int portNumber = 1);
    // What the far end receives within the wait, the window's notifications delivered meanwhile.
    std::vector<std::uint8_t> ReceiveWhileDelivering(
        LineEnd* line, std::chrono::milliseconds wait = std::chrono::seconds(10));
    // Connected with the remote machine's 'S' of a new file: the receive job answers 0x00 and
    // then waits for a packet. False when the answer does not come or the window does not say
    // "Receiving".
    bool StartReceiveThatWaits(const std::string& name);
    // The remote machine's 'D': true when a listing comes back on that line.
    bool ListingComesBack(LineEnd* line);

    std::unique_ptr<LineEnd> m_lines[3];
    std::string m_whyNoLine;
};
