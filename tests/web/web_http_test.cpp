// The page's HTTP interface against the real orvendel-serve: uploads, downloads and removals,
// each refusal with its status and reason, and, on a pseudo-terminal with the emulator of the
// remote machine on the line, the line served first while the page is busy.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/serial/termios2_check.h"
#include "tests/serve/far_end.h"
#include "tests/support/busy_thread.h"
#include "tests/support/http_exchange.h"
#include "tests/support/loopback_tcp.h"
#include "tests/support/random_image.h"
#include "tests/support/serve_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace {

using namespace std::chrono_literals;

// The HTTP helper takes and returns bodies as strings, while images are byte vectors. The iterator
// pair copies every byte, zeros included, so a binary image compares whole.
std::string Text(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

// The resident memory of a process in KiB.
long ResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        // rfind with position 0 is a starts-with test. The text after the six characters of the
        // label is padding, the number and a unit; stol skips the padding and stops at the unit.
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    // Reached when the status file cannot be opened or has no such line.
    return -1;
}

// A served folder holding GAME.DSK and orvendel-serve with the page on. The page's own tests
// give the server a network line that nobody calls: they need no terminal, and so run under
// qemu-user too.
class WebPage : public ::testing::Test {
protected:
    void SetUp() override { Start({"--listen", std::to_string(loopback::FreePort())}); }

    void Start(std::vector<std::string> line) {
        m_served.WriteFile("GAME.DSK", RandomImage(1));
        m_port = loopback::FreePort();
        line.insert(line.end(), {"--dir", m_served.Path(), "--web", std::to_string(m_port)});
        m_serve.emplace(line);
        ASSERT_TRUE(m_serve->WaitForOutput("Serving")) << m_serve->Err();
        ASSERT_TRUE(m_serve->WaitForOutput("The web page is at http://127.0.0.1:"))
            << m_serve->Out();
    }

    // A new connection to the page, on which the text has been sent.
    loopback::Socket Send(const std::string& text) const {
        loopback::Socket socket = loopback::Connect(m_port);
        loopback::SendAll(socket.Get(), loopback::Bytes(text.begin(), text.end()));
        return socket;
    }

    // What comes on the connection within the limit, up to `bytes` bytes.
    static std::string Received(const loopback::Socket& socket, std::size_t bytes) {
        const loopback::Bytes got = loopback::Receive(socket.Get(), bytes, 5s);
        return {got.begin(), got.end()};
    }

    TempDir m_served;
    std::uint16_t m_port = 0;
    std::optional<ServeProcess> m_serve;
};

// The page and the line together: the line is a pseudo-terminal whose far end the emulator of the
// remote machine plays. Skipped where the terminals lack termios2, which the server sets its
// line with (under qemu-user).
class WebServe : public WebPage {
protected:
    void SetUp() override {
        if (const std::string reason = MissingTermios2(); !reason.empty()) {
            GTEST_SKIP() << reason;
        }
        Start({"--port", m_far.Path(), "--speed", "115200"});
    }

    FarEnd m_far;
};

// One image goes through every route in turn, and each step needs what the one before it left in
// the folder.
TEST_F(WebServe, AnUploadedImageIsListedFetchedByTheLineDownloadedAndDeleted) {
    const std::vector<std::uint8_t> image = RandomImage(2);
    EXPECT_EQ(HttpExchange(m_port, "PUT", "/api/images/NEW.DSK", Text(image)).status, 201);
    // Read straight from the folder, so the check does not lean on the server's own answer.
    EXPECT_EQ(m_served.ReadFile("NEW.DSK"), image);
    const HttpReply list = HttpExchange(m_port, "GET", "/api/images");
    EXPECT_NE(list.body.find(R"({"name":"NEW.DSK","bytes":143360,)"), std::string::npos)
        << list.body;
    const FetchResult fetched = m_far.Client().FetchImage(Fetch("NEW.DSK"));
    EXPECT_EQ(fetched.outcome, RemoteOutcome::kCompleted) << fetched.error;
    EXPECT_EQ(fetched.image, image);
    // The client can be done before the server has closed the send, and an image that is still
    // being sent cannot be deleted. Waiting for this line keeps the DELETE below from meeting a
    // 409.
    ASSERT_TRUE(m_serve->WaitForOutput("NEW.DSK sent successfully")) << m_serve->Out();
    const HttpReply download = HttpExchange(m_port, "GET", "/api/images/NEW.DSK");
    EXPECT_EQ(download.status, 200);
    EXPECT_EQ(download.body, Text(image));
    EXPECT_EQ(HttpExchange(m_port, "DELETE", "/api/images/NEW.DSK").status, 200);
    EXPECT_EQ(m_served.Names(), std::vector<std::string>{"GAME.DSK"});
    EXPECT_EQ(HttpExchange(m_port, "GET", "/api/images/NEW.DSK").status, 404);
}

// A name with 14 characters in common with another cannot be reached by the remote machine.
TEST_F(WebPage, TheListSaysWhatTheRemoteMachineTypesAndWhatItCannotReach) {
    m_served.WriteFile("A-LONG-NAME-ONE.DSK", RandomImage(3));
    m_served.WriteFile("LONGER-THAN-14.DSK", RandomImage(4));
    m_served.WriteFile("A-LONG-NAME-ONX.DSK", RandomImage(5));
    const std::string list = HttpExchange(m_port, "GET", "/api/images").body;
    EXPECT_NE(list.find(R"("typed":"LONGER-THAN-14","unreachable":"")"), std::string::npos) << list;
    EXPECT_NE(list.find(R"("name":"A-LONG-NAME-ONE.DSK","bytes":143360)"), std::string::npos);
    EXPECT_NE(list.find("another name begins with the same 14 characters"), std::string::npos)
        << list;
}

// A page on loopback asks for no secret, so it answers to this machine's own names alone: a site
// whose name was made to point at 127.0.0.1 gets nothing.
TEST_F(WebPage, OnLoopbackThePageAnswersToThisMachinesOwnNamesAlone) {
    for (const auto& [host, status] :
         {std::pair{"localhost", 200}, std::pair{"127.0.0.1", 200}, std::pair{"[::1]", 200},
          std::pair{"evil.example", 403}, std::pair{"", 403}}) {
        loopback::Socket socket = loopback::Connect(m_port);
        const std::string request = std::string("GET /api/images HTTP/1.1\r\nHost: ") + host + ":" +
                                    std::to_string(m_port) + "\r\nConnection: close\r\n\r\n";
        loopback::SendAll(socket.Get(), loopback::Bytes(request.begin(), request.end()));
        const loopback::Bytes reply = loopback::Receive(socket.Get(), 12, 10s);
        EXPECT_EQ(std::string(reply.begin(), reply.end()), "HTTP/1.1 " + std::to_string(status))
            << host;
    }
}

// An IPv6 address to listen on is served, or, where the HTTP library has no IPv6 (Debian's
// civetweb), refused at start with a reason that says so, and not as a port in use.
TEST(WebListen, AnIpv6AddressIsServedOrRefusedSayingWhy) {
    TempDir served;
    const std::string address = "[::1]:" + std::to_string(loopback::FreePort());
    ServeProcess serve({"--listen", std::to_string(loopback::FreePort()), "--dir", served.Path(),
                        "--web", address});
    if (serve.WaitExit(5s) == -1) {
        EXPECT_NE(serve.Out().find("The web page is at http://" + address), std::string::npos)
            << serve.Out();
    } else {
        EXPECT_NE(serve.Err().find("the page cannot listen on " + address +
                                   ": this build's HTTP library has no IPv6"),
                  std::string::npos)
            << serve.Err();
    }
}

// One refused upload. The target is the part of the URL after /api/images/, sent as it stands, so
// percent signs in it are already encoding. The reason is a piece of text the reply's body must
// contain. The name becomes part of the test's name, where GoogleTest takes only letters, digits
// and underscores.
struct Refusal {
    const char* name;
    std::string target;
    std::size_t bytes;
    int status;
    const char* reason;
};

class WebRefusal : public WebPage, public ::testing::WithParamInterface<Refusal> {};

// Each refused upload leaves the folder as it was.
TEST_P(WebRefusal, IsRefusedWithItsStatusAndReason) {
    const Refusal& refusal = GetParam();
    const std::string body(refusal.bytes, 'x');
    const HttpReply reply = HttpExchange(m_port, "PUT", "/api/images/" + refusal.target, body);
    EXPECT_EQ(reply.status, refusal.status) << reply.head << reply.body;
    EXPECT_NE(reply.body.find(refusal.reason), std::string::npos) << reply.body;
    // For a taken name this shows that no second file appeared; for the encoded paths, that
    // nothing was written here under a decoded name.
    EXPECT_EQ(m_served.Names(), std::vector<std::string>{"GAME.DSK"});
}

// The one size the server takes: in the cases below 1000 bytes give 400 and 143361 give 413.
constexpr std::size_t kImage = 143360;

// The cases about names send a body of the right size, so the size cannot be what is refused.
// Names are judged after decoding: %2e%2e%2fGAME2.DSK becomes ../GAME2.DSK and is refused for its
// slash, while %2e%2e becomes .. and is refused for its leading dot. The four backslashes in a
// reason are two in the reply, the way a JSON string writes one.
INSTANTIATE_TEST_SUITE_P(
    Uploads, WebRefusal,
    ::testing::Values(
        Refusal{"WrongSize", "SMALL.DSK", 1000, 400,
                "an image is 143360 bytes; this file has 1000"},
        Refusal{"ExistingName", "GAME.DSK", kImage, 409, "is there already"},
        Refusal{"ExistingNameInOtherCase", "game.dsk", kImage, 409, "is there already"},
        Refusal{"EmptyName", "", kImage, 400, "the name is empty"},
        Refusal{"NameOver255Bytes", std::string(256, 'N'), kImage, 400, "longer than 255 bytes"},
        Refusal{"DotDot", "..", kImage, 400, "cannot begin with a dot"},
        Refusal{"EncodedDotDot", "%2e%2e", kImage, 400, "cannot begin with a dot"},
        Refusal{"EncodedDotDotBeyond", "%2e%2e%2fGAME2.DSK", kImage, 400, "cannot hold /"},
        Refusal{"Slash", "a%2Fb.dsk", kImage, 400, "cannot hold / or \\\\"},
        Refusal{"Backslash", "a%5Cb.dsk", kImage, 400, "cannot hold / or \\\\"},
        Refusal{"Nul", "a%00b.dsk", kImage, 400, "control character"},
        Refusal{"AbsolutePath", "%2Ftmp%2FX.DSK", kImage, 400, "cannot hold / or \\\\"},
        Refusal{"OneByteTooMany", "BIG.DSK", kImage + 1, 413, "no more"}),
    [](const auto& info) { return std::string(info.param.name); });

// The length is refused from the header alone: the server answers before the body has come, and
// holds none of it.
TEST_F(WebPage, AHundredMegabyteBodyIsRefusedBeforeItIsRead) {
    const long before = ResidentKiB(m_serve->Pid());
    loopback::Socket socket = loopback::Connect(m_port);
    const std::string head =
        "PUT /api/images/HUGE.DSK HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 104857600\r\n"
        "Content-Type: application/octet-stream\r\n\r\n";
    loopback::SendAll(socket.Get(), loopback::Bytes(head.begin(), head.end()));
    loopback::SendAll(socket.Get(), loopback::Bytes(64 * 1024, 'x'));
    // A server that read the body first would wait for the rest until its 3 s stall limit.
    const std::string refused = "HTTP/1.1 413";
    const loopback::Bytes reply = loopback::Receive(socket.Get(), refused.size(), 2s);
    const std::string text(reply.begin(), reply.end());
    EXPECT_EQ(text, refused) << "no early refusal";
    EXPECT_LT(ResidentKiB(m_serve->Pid()) - before, 4096);
    EXPECT_EQ(m_served.Names(), std::vector<std::string>{"GAME.DSK"});
}

// Nor is it read after the refusal: the connection closes while the caller still sends, so that
// no thread spends its time draining a body that was refused.
TEST_F(WebPage, ARefusedBodyIsNotReadAfterTheRefusalEither) {
    const loopback::Socket socket = Send(
        "PUT /api/images/HUGE.DSK HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        "Content-Length: 1000000000000\r\n\r\n");
    const loopback::Flood body(socket.Get(), loopback::Bytes(64 * 1024, 'x'));
    EXPECT_TRUE(loopback::ClosedByFarEnd(socket.Get(), 2s)) << "the server reads on";
}

// A client that asks to be told before it sends the body (curl does, for a large one) is told.
TEST_F(WebPage, AnUploadThatWaitsForLeaveToSendIsGivenIt) {
    const loopback::Socket socket = Send(
        "PUT /api/images/NEW.DSK HTTP/1.1\r\nHost: 127.0.0.1\r\nExpect: 100-continue\r\n"
        "Content-Length: 143360\r\nConnection: close\r\n\r\n");
    const std::string leave = "HTTP/1.1 100 Continue\r\n\r\n";
    EXPECT_EQ(Received(socket, leave.size()), leave);
    loopback::SendAll(socket.Get(), RandomImage(2));
    const std::string created = "HTTP/1.1 201";
    EXPECT_EQ(Received(socket, created.size()), created);
    EXPECT_EQ(m_served.ReadFile("NEW.DSK"), RandomImage(2));
}

// No answer lets another site's script read it or change anything: no CORS grant, to a
// preflight or to a request that comes with a foreign Origin.
TEST_F(WebPage, AnotherSiteIsGrantedNothing) {
    const std::string origin = "Origin: http://evil.example\r\n";
    for (const auto& [method, headers, status] :
         {std::tuple{"OPTIONS", origin + "Access-Control-Request-Method: PUT\r\n", 403},
          std::tuple{"GET", origin, 200}}) {
        const HttpReply reply = HttpExchange(m_port, method, "/api/images", {}, headers);
        EXPECT_EQ(reply.status, status) << method;
        EXPECT_EQ(reply.head.find("Access-Control-"), std::string::npos) << reply.head;
    }
}

// The send waits for an ACK that does not come: its image can be neither deleted nor replaced.
TEST_F(WebServe, TheImageARunningSendReadsCanNeitherBeDeletedNorReplaced) {
    // The client breaks off after 40 sectors and leaves the server in the middle of its send. The
    // requests below must come while that send is still waiting.
    FetchRequest held = Fetch("GAME.DSK");
    held.stop = {RemoteStop::Point::kAfterSectors, 40, 0};
    ASSERT_EQ(m_far.Client().FetchImage(held).outcome, RemoteOutcome::kStopped);
    const HttpReply removal = HttpExchange(m_port, "DELETE", "/api/images/GAME.DSK");
    EXPECT_EQ(removal.status, 409);
    // A taken name is answered with 409 too, so the text is what ties this refusal to the running
    // send.
    EXPECT_NE(removal.body.find("the remote machine is fetching it"), std::string::npos);
    EXPECT_EQ(HttpExchange(m_port, "PUT", "/api/images/GAME.DSK", std::string(kImage, 'x')).status,
              409);
    EXPECT_EQ(m_served.Names(), std::vector<std::string>{"GAME.DSK"});
}

// The line first: a thousand page requests and fifty idle connections while the remote machine
// fetches and sends images; every image crosses byte for byte and every request is answered.
TEST_F(WebServe, TheLineIsServedWhileThePageIsBusy) {
    BusyThread busy;
    // These connections send nothing and stay open until the test ends.
    std::vector<loopback::Socket> idle;
    for (int i = 0; i < 50; ++i) {
        idle.push_back(loopback::Connect(m_port));
        ASSERT_TRUE(idle.back().IsValid());
    }
    constexpr int kRequests = 1000;
    constexpr int kClients = 4;
    // Four threads add to this. It is declared before the futures because a future from std::async
    // waits for its thread when destroyed, so the counter outlives the threads even if an ASSERT
    // leaves the test early.
    std::atomic<int> answered{0};
    std::vector<std::future<void>> clients;
    for (int c = 0; c < kClients; ++c) {
        // The async policy starts each client at once; a deferred one would run only at get(),
        // after the line's work is over. The index is captured by value because the loop goes on
        // changing it.
        clients.push_back(std::async(std::launch::async, [&, c] {
            // Client c takes every fourth request, 250 in all: client 1 asks for 1, 5, 9 up to
            // 997. The step is even, so clients 0 and 2 fetch only the page and clients 1 and 3
            // only the list.
            for (int i = c; i < kRequests; i += kClients) {
                const char* target = i % 2 == 0 ? "/" : "/api/images";
                answered += HttpExchange(m_port, "GET", target).status == 200 ? 1 : 0;
            }
        }));
    }
    const std::vector<std::uint8_t> game = m_served.ReadFile("GAME.DSK");
    // The line's work runs on the test's own thread while the clients keep asking.
    for (int round = 0; round < 2; ++round) {
        const FetchResult fetched = m_far.Client().FetchImage(Fetch("GAME.DSK"));
        EXPECT_EQ(fetched.outcome, RemoteOutcome::kCompleted) << fetched.error;
        EXPECT_EQ(fetched.image, game);
        SendRequest send;
        send.name = {"SENT" + std::to_string(round) + ".DSK"};
        send.image = RandomImage(10 + round);
        const SendResult sent = m_far.Client().SendImage(send);
        EXPECT_EQ(sent.outcome, RemoteOutcome::kCompleted) << sent.error;
        // The client can finish before the server has reported the image, so the file is read only
        // after this. The output keeps earlier rounds, so round 0 waits for one such message and
        // round 1 for two.
        ASSERT_TRUE(WaitUntil(
            [&] {
                return Count(m_serve->Out(), "received successfully") ==
                       static_cast<std::size_t>(round + 1);
            },
            10s));
        EXPECT_EQ(m_served.ReadFile(send.name.bytes), send.image);
    }
    // get() waits for the client and rethrows what it threw, so the count below is final.
    for (auto& client : clients) {
        client.get();
    }
    EXPECT_EQ(answered, kRequests);
}

// Beyond loopback, in a network namespace where this address is on the loopback device
// (ctest's web_secret_in_namespace makes one); elsewhere these tests are skipped.
constexpr const char* kBeyondLoopback = "10.89.0.1";

class WebSecret : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp, and the test body is then not run.
        if (!AddressIsOurs()) {
            GTEST_SKIP() << kBeyondLoopback << " is not on this machine: run in the network "
                         << "namespace that ctest's web_secret_in_namespace makes";
        }
        m_served.WriteFile("GAME.DSK", RandomImage(1));
        m_port = loopback::FreePort();
    }

    // Whether the address is one of this network namespace's.
    static bool AddressIsOurs() {
        // The kernel lists this namespace's IPv4 routes here, its own addresses among them. If the
        // file cannot be read the text is empty and the tests are skipped.
        std::ifstream interfaces("/proc/net/fib_trie");
        // The extra parentheses keep this from being parsed as the declaration of a function.
        const std::string text((std::istreambuf_iterator<char>(interfaces)),
                               std::istreambuf_iterator<char>());
        return text.find(kBeyondLoopback) != std::string::npos;
    }

    void Start(std::vector<std::string> extra) {
        std::vector<std::string> args{
            "--listen", std::to_string(loopback::FreePort()),
            "--dir",    m_served.Path(),
            "--web",    std::string(kBeyondLoopback) + ":" + std::to_string(m_port)};
        args.insert(args.end(), extra.begin(), extra.end());
        m_serve.emplace(args);
        ASSERT_TRUE(m_serve->WaitForOutput("Serving")) << m_serve->Err();
    }

    // Extra headers are whole lines, each with its own \r\n, as LogIn returns them.
    HttpReply Ask(const std::string& method, const std::string& target,
                  const std::string& body = {}, const std::string& headers = {}) {
        return HttpExchange(m_port, method, target, body, headers, kBeyondLoopback);
    }

    // Logs in once the slowing down of earlier failures allows; the session's Cookie header.
    std::string LogIn(const std::string& secret) {
        HttpReply reply;
        // Each try stores its reply, so after the wait it holds the first answer other than 429,
        // or the last 429 if time ran out.
        EXPECT_TRUE(WaitUntil(
            [&] { return (reply = Ask("POST", "/api/login", secret)).status != 429; }, 40s));
        EXPECT_EQ(reply.status, 200) << reply.body;
        const std::size_t at = reply.head.find("Set-Cookie: ");
        EXPECT_NE(reply.head.find("HttpOnly; SameSite=Strict"), std::string::npos) << reply.head;
        if (at == std::string::npos) {
            return {};
        }
        // "Set-Cookie: " is 12 characters long. Only the name and value up to the first semicolon
        // go back to the server: "Set-Cookie: a=b; HttpOnly" gives "Cookie: a=b".
        const std::size_t begin = at + 12;
        return "Cookie: " + reply.head.substr(begin, reply.head.find(';', begin) - begin) + "\r\n";
    }

    TempDir m_served;
    TempDir m_private;
    std::uint16_t m_port = 0;
    std::optional<ServeProcess> m_serve;
};

TEST_F(WebSecret, BeyondLoopbackNothingButThePageAndTheLoginWithoutTheSecret) {
    const std::string secret = "correct horse battery";
    m_private.WriteFile("secret", std::vector<std::uint8_t>(secret.begin(), secret.end()));
    Start({"--web-secret-file", m_private.PathOf("secret")});

    const HttpReply page = Ask("GET", "/");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.body.find(secret), std::string::npos);
    for (const auto& [method, target] :
         {std::pair{"GET", "/api/images"}, std::pair{"GET", "/api/images/GAME.DSK"},
          std::pair{"DELETE", "/api/images/GAME.DSK"}, std::pair{"GET", "/events"}}) {
        // A made-up session shows that merely having the cookie is not enough.
        const HttpReply refused = Ask(method, target, {}, "Cookie: orvendel_session=0000\r\n");
        EXPECT_EQ(refused.status, 401) << method << " " << target;
        EXPECT_NE(refused.body.find("the secret is needed"), std::string::npos);
    }
    // The body has the right size and the name is free, so only the missing secret stands in the
    // way.
    EXPECT_EQ(Ask("PUT", "/api/images/NEW.DSK", std::string(kImage, 'x')).status, 401);
    EXPECT_EQ(m_served.Names(), std::vector<std::string>{"GAME.DSK"});

    // The right secret with one character more, so a comparison of the beginning alone would let
    // it in.
    const HttpReply wrong = Ask("POST", "/api/login", "correct horse battery!");
    EXPECT_EQ(wrong.status, 401);
    EXPECT_NE(wrong.body.find("that is not the secret"), std::string::npos);
    // Must follow the failure at once: even the right secret is turned away until the delay is
    // over. LogIn below waits it out.
    const HttpReply tooSoon = Ask("POST", "/api/login", secret);
    EXPECT_EQ(tooSoon.status, 429) << "a failure does not slow the next attempt";
    EXPECT_NE(tooSoon.head.find("Retry-After: "), std::string::npos);

    const std::string cookie = LogIn(secret);
    EXPECT_EQ(Ask("GET", "/api/images", {}, cookie).status, 200);
    EXPECT_EQ(Ask("DELETE", "/api/images/GAME.DSK", {}, cookie).status, 200);
    // GAME.DSK was the only file, so the same DELETE that got 401 above has now taken effect.
    EXPECT_TRUE(m_served.Names().empty());
    EXPECT_EQ(m_serve->Out().find(secret), std::string::npos) << "a chosen secret is not printed";
}

// Without a secret file the server makes one and says it in its output alone.
TEST_F(WebSecret, AMadeSecretIsPrintedAndLetsIn) {
    Start({});
    const std::string said = "The web page's secret for this run: ";
    ASSERT_TRUE(m_serve->WaitForOutput(said)) << m_serve->Out();
    const std::string out = m_serve->Out();
    const std::size_t at = out.find(said) + said.size();
    // The secret runs from the end of the announcement to the next space.
    const std::string secret = out.substr(at, out.find(' ', at) - at);
    EXPECT_EQ(secret.size(), 20U);
    EXPECT_EQ(Ask("GET", "/").body.find(secret), std::string::npos);
    EXPECT_EQ(Ask("GET", "/api/images", {}, LogIn(secret)).status, 200);
}

// --web-allow refuses every other address, the page itself too.
TEST_F(WebSecret, AnAddressOutsideTheAllowedRangesIsRefused) {
    Start({"--web-allow", "192.168.77.0/24"});
    const HttpReply refused = Ask("GET", "/");
    // Without --web-allow this request gets 200 and needs no secret, so the 403 comes from the
    // address.
    EXPECT_EQ(refused.status, 403);
    EXPECT_NE(refused.body.find("this address may not use the page"), std::string::npos);
}

}  // namespace
