// The window on a listening line while the remote machine's emulator fetches through it: a
// hang-up in the middle of the fetch ends it ABORTED, call after call, each hang-up news again;
// a caller that stops sending right after asking for the listing gets all of it, call after call.
// The emulator runs over a descriptor, so this is built where the line's ends are descriptors.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include "platform/working_directory.h"
#include "tests/dialog/dialog_fixture.h"
#include "tests/support/listing_over_memory.h"
#include "tests/support/loopback_tcp.h"
#include "tools/fd_remote_line.h"
#include "tools/remote_client.h"

namespace {

TEST_F(DialogLogicTest, EveryHangUpInTheMiddleOfAFetchEndsItAborted) {
    served.AddFile("GAME.DSK", 143360);
    const std::uint16_t tcp = loopback::FreePort();
    Start("listen://127.0.0.1:" + std::to_string(tcp));
    logic->OnConnect();
    ASSERT_TRUE(view.connected);
    for (int call = 1; call <= 3; ++call) {
        loopback::Socket socket = loopback::Connect(tcp);
        std::atomic<bool> bStopped{false};
        std::thread caller([&] {
            FdRemoteLine line(socket.Get());
            FetchRequest fetch;
            fetch.name = {"GAME.DSK"};
            fetch.stop = {RemoteStop::Point::kAfterSectors, 20, 0};
            bStopped = RemoteClient(line).FetchImage(fetch).outcome == RemoteOutcome::kStopped;
            socket.Close();
        });
        // The summary comes first; the call ends behind it.
        const bool bHungUp =
            view.DeliverUntil(*logic, [&] { return view.status == "127.0.0.1 hung up."; });
        caller.join();
        ASSERT_TRUE(bStopped) << "call " << call;
        ASSERT_TRUE(bHungUp) << "call " << call << ": " << view.status;
        EXPECT_TRUE(
            std::any_of(view.statuses.begin(), view.statuses.end(),
                        [](const auto& text) { return text.find("ABORTED") != std::string::npos; }))
            << "call " << call;
        view.status.clear();
        view.statuses.clear();
    }
}

TEST_F(DialogLogicTest, CallerThatStopsSendingAfterAskingForTheListingGetsAllOfIt) {
    served.AddFile("GAME.DSK", 143360);
    const std::uint16_t tcp = loopback::FreePort();
    Start("listen://127.0.0.1:" + std::to_string(tcp));
    logic->OnConnect();
    ASSERT_TRUE(view.connected);
    const std::vector<std::uint8_t> listing =
        ListingOverMemory(MakeSystemDirectory(served.Utf8()).get());
    for (int call = 1; call <= 2; ++call) {
        loopback::Socket socket = loopback::Connect(tcp);
        loopback::SendAll(socket.Get(), {'D'});
        loopback::StopSending(socket.Get());
        ASSERT_TRUE(view.DeliverUntil(*logic, [&] { return view.status == "127.0.0.1 hung up."; }))
            << "call " << call << ": " << view.status;
        EXPECT_EQ(loopback::Receive(socket.Get(), listing.size() + 1), listing) << "call " << call;
        view.status.clear();
    }
}

}  // namespace
