// What received files look like to the real orvendel-serve's users: a receive whose line goes
// leaves no file and its name free, and two servers on one folder never both accept names that
// differ only in case.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <future>
#include <latch>
#include <memory>
#include <utility>

#include "tests/serve/far_end.h"
#include "tests/support/busy_thread.h"
#include "tests/support/random_image.h"
#include "tests/support/serve_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

SendRequest Send(const std::string& name, unsigned seed) {
    SendRequest request;
    request.name = {name};
    request.image = RandomImage(seed);
    return request;
}

// The line goes after 150 of the 560 packets: the receive ends ABORTED and nothing of it is
// left, so the name can be neither fetched nor found taken; once the line is back, the same name
// is received.
TEST(ServeFiles, AReceiveWhoseLineGoesLeavesNoFileAndTheNameIsFreeAgain) {
    BusyThread busy;
    TempDir served;
    const TempDir lines;
    const std::string link = lines.PathOf("line");
    auto far = std::make_unique<FarEnd>(link);
    ServeProcess serve({"--port", link, "--dir", served.Path()});
    ASSERT_TRUE(serve.WaitForOutput("Serving")) << serve.Err();

    SendRequest cut = Send("NEW.DSK", 5);
    cut.stop = {RemoteStop::Point::kAfterSectors, 150, 0};
    ASSERT_EQ(far->Client().SendImage(cut).outcome, RemoteOutcome::kStopped);
    far.reset();
    fs::remove(link);
    ASSERT_TRUE(serve.WaitForOutput("NEW.DSK receive ABORTED after ")) << serve.Out();
    EXPECT_TRUE(served.Names().empty()) << "the aborted image was left as " << served.Names()[0];

    far = std::make_unique<FarEnd>(link);
    ASSERT_TRUE(WaitUntil([&] { return Count(serve.Out(), "Serving") == 2; }, 5s)) << serve.Out();
    EXPECT_EQ(far->Client().FetchImage(Fetch("NEW.DSK")).status, 0x1A);
    const SendRequest retry = Send("NEW.DSK", 6);
    const SendResult retried = far->Client().SendImage(retry);
    EXPECT_EQ(retried.status, 0x00);
    EXPECT_EQ(retried.outcome, RemoteOutcome::kCompleted) << retried.error;
    ASSERT_TRUE(serve.WaitForOutput("NEW.DSK received successfully")) << serve.Out();
    EXPECT_EQ(served.ReadFile("NEW.DSK"), retry.image);
}

std::string Lower(std::string name) {
    for (char& c : name) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return name;
}

// Two services on one folder, each with its own line: in every round both remote machines send
// the same name at once, one in capitals and one in small letters. Exactly one is accepted and
// stored; the other is told the file exists.
TEST(ServeFiles, TwoServersOnOneFolderNeverAcceptNamesThatDifferOnlyInCase) {
    BusyThread busy;
    TempDir served;
    FarEnd farA;
    FarEnd farB;
    ServeProcess serveA({"--port", farA.Path(), "--dir", served.Path(), "--speed", "115200"});
    ServeProcess serveB({"--port", farB.Path(), "--dir", served.Path(), "--speed", "115200"});
    ASSERT_TRUE(serveA.WaitForOutput("Serving")) << serveA.Err();
    ASSERT_TRUE(serveB.WaitForOutput("Serving")) << serveB.Err();

    constexpr int kRounds = 10;
    std::vector<std::string> stored;
    for (int round = 0; round < kRounds; ++round) {
        const std::string upper = "RACE" + std::to_string(10 + round) + ".DSK";
        SCOPED_TRACE(upper);
        std::latch start(2);
        const auto sendAtOnce = [&](FarEnd& far, const std::string& name) {
            const SendRequest request = Send(name, static_cast<unsigned>(round));
            start.arrive_and_wait();
            return far.Client().SendImage(request);
        };
        auto fromA = std::async(std::launch::async, sendAtOnce, std::ref(farA), upper);
        auto fromB = std::async(std::launch::async, sendAtOnce, std::ref(farB), Lower(upper));
        const SendResult a = fromA.get();
        const SendResult b = fromB.get();
        ASSERT_TRUE(a.status && b.status) << a.error << b.error;
        EXPECT_EQ(std::min(*a.status, *b.status), 0x00) << "neither name was accepted";
        EXPECT_EQ(std::max(*a.status, *b.status), 0x1C) << "both names were accepted";
        for (const auto& [result, name] : {std::pair{a, upper}, std::pair{b, Lower(upper)}}) {
            if (result.status == 0x00) {
                stored.push_back(name);
            }
        }
        const auto received = [&] {
            return Count(serveA.Out() + serveB.Out(), "received successfully") == stored.size();
        };
        ASSERT_TRUE(WaitUntil(received, 10s)) << serveA.Out() << serveB.Out();
    }
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(served.Names(), stored);
}

}  // namespace
