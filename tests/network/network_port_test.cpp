// The serial port over network lines on the loopback interface: bytes cross both ways untouched
// (0xFF included) raw and through telnet, one caller at a time, callers outside the allowed
// ranges refused, a connection that ends is the line gone (a caller that stops sending is still
// answered until the call is ended), and each way of failing to open
// reads as its own plain message.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "net/line_device.h"
#include "net/telnet_codec.h"
#include "platform/serial_device_error.h"
#include "platform/tcp_socket.h"
#include "serial/serial_port.h"
#include "tests/support/loopback_tcp.h"
#include "tests/support/recording_target.h"
#include "tests/support/wait_until.h"

namespace {

using namespace std::chrono_literals;
using loopback::Bytes;
using namespace telnet;

class RecordingEvents : public NetworkEvents {
public:
    void OnNetworkEvent(NetworkEvent event, const std::string& detail) override {
        {
            std::lock_guard lock(m_mutex);
            m_events.emplace_back(event, detail);
        }
        m_cond.notify_all();
    }

    // Waits until the event has come `count` times; the detail of the last, or "" after 10 s.
    std::string WaitFor(NetworkEvent event, std::size_t count = 1) {
        std::unique_lock lock(m_mutex);
        std::string detail;
        m_cond.wait_for(lock, 10s, [&] {
            std::size_t seen = 0;
            for (const auto& [e, d] : m_events) {
                if (e == event && ++seen == count) {
                    detail = d.empty() ? "?" : d;
                    return true;
                }
            }
            return false;
        });
        return detail;
    }

    std::size_t Count(NetworkEvent event) const {
        std::lock_guard lock(m_mutex);
        return static_cast<std::size_t>(std::count_if(
            m_events.begin(), m_events.end(), [&](const auto& e) { return e.first == event; }));
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<std::pair<NetworkEvent, std::string>> m_events;
};

Bytes EveryByteTwice() {
    Bytes bytes(512);
    std::iota(bytes.begin(), bytes.end(), 0);  // wraps: each value twice, 0xFF among them
    bytes.insert(bytes.end(), {0xFF, 0xFF, 0x0D, 0x00, 0x0D, 0x0A});
    return bytes;
}

class NetworkPort : public testing::Test {
protected:
    NetworkPort() : m_port(MakeLineDevice(&m_events)) {
        m_port.Init(32768);
        m_port.m_hWndNotify = &m_target;
    }

    // Takes bytes from the port's queue until n have come; fewer after the limit.
    Bytes Take(std::size_t n) {
        Bytes taken;
        WaitUntil(
            [&] {
                std::uint8_t b = 0;
                while (taken.size() < n && m_port.ReadByte(&b)) {
                    taken.push_back(b);
                }
                return taken.size() >= n;
            },
            10s);
        return taken;
    }

    bool Write(const Bytes& bytes) {
        return m_port.Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    }

    std::string ListenName(std::uint16_t port, const std::string& options = {}) const {
        return "listen://127.0.0.1:" + std::to_string(port) + options;
    }

    // A caller from 127.0.0.1 that negotiates on and on without reading the answers, until it
    // is hung up on and the line is gone.
    void NegotiateUntilHungUp(std::uint16_t tcp) {
        loopback::Socket caller = loopback::Connect(tcp);
        ASSERT_FALSE(m_events.WaitFor(NetworkEvent::kCallAccepted).empty());
        constexpr std::uint8_t kEcho = 1;
        const loopback::Flood flood(caller.Get(), loopback::Repeated({kIac, kDo, kEcho}, 16384));
        EXPECT_EQ(m_events.WaitFor(NetworkEvent::kRepliesUnread), "127.0.0.1");
        EXPECT_TRUE(m_target.WaitFor(WM_SERIAL_LINE_GONE));
    }

    RecordingEvents m_events;
    RecordingTarget m_target;
    CSerialPort m_port;
};

TEST_F(NetworkPort, RawCallerExchangesEveryByteUntouched) {
    const std::uint16_t tcp = loopback::FreePort();
    ASSERT_TRUE(m_port.Open(ListenName(tcp), 115200)) << m_port.ErrorText();
    loopback::Socket caller = loopback::Connect(tcp);
    ASSERT_TRUE(caller.IsValid());
    EXPECT_EQ(m_events.WaitFor(NetworkEvent::kCallAccepted), "127.0.0.1");

    const Bytes bytes = EveryByteTwice();
    loopback::SendAll(caller.Get(), bytes);
    EXPECT_EQ(Take(bytes.size()), bytes);
    ASSERT_TRUE(Write(bytes));
    EXPECT_EQ(loopback::Receive(caller.Get(), bytes.size()), bytes);
    EXPECT_EQ(m_events.Count(NetworkEvent::kTelnetOnRawLine), 0u);
    EXPECT_TRUE(m_port.Close());
}

TEST_F(NetworkPort, TelnetCallerIsNegotiatedAndItsFramingNeverReachesTheData) {
    const std::uint16_t tcp = loopback::FreePort();
    ASSERT_TRUE(m_port.Open(ListenName(tcp, "?telnet"), 115200)) << m_port.ErrorText();
    loopback::Socket caller = loopback::Connect(tcp);
    ASSERT_TRUE(caller.IsValid());
    // The listener opens with BINARY both ways.
    EXPECT_EQ(loopback::Receive(caller.Get(), 6),
              (Bytes{kIac, kWill, kBinary, kIac, kDo, kBinary}));

    // The modem agrees, asks for echo, and sends data in between telnet commands.
    CTelnetCodec modem;
    Bytes framed;
    Bytes data;
    const Bytes opening{kIac, kWill, kBinary, kIac, kDo, kBinary};
    modem.Decode(opening.data(), opening.size(), &data, &framed);
    ASSERT_TRUE(modem.LocalBinary());
    const Bytes bytes = EveryByteTwice();
    modem.Encode(bytes.data(), 200, &framed);
    framed.insert(framed.end(), {kIac, kDo, 1, kIac, kNop, kIac, kSb, 24, 1, kIac, kSe});
    modem.Encode(bytes.data() + 200, bytes.size() - 200, &framed);
    loopback::SendAll(caller.Get(), framed);
    EXPECT_EQ(Take(bytes.size()), bytes);
    // The echo request is refused, once.
    EXPECT_EQ(loopback::Receive(caller.Get(), 3), (Bytes{kIac, kWont, 1}));

    ASSERT_TRUE(Write(bytes));
    Bytes expected;
    modem.Encode(bytes.data(), bytes.size(), &expected);
    EXPECT_EQ(loopback::Receive(caller.Get(), expected.size()), expected);
    EXPECT_EQ(m_events.Count(NetworkEvent::kNotTelnet), 0u);
}

TEST_F(NetworkPort, MismatchedTelnetSettingIsReportedEachWay) {
    const std::uint16_t raw = loopback::FreePort();
    ASSERT_TRUE(m_port.Open(ListenName(raw), 19200));
    loopback::Socket telnetCaller = loopback::Connect(raw);
    loopback::SendAll(telnetCaller.Get(), {kIac, kWill, kBinary, 'D'});
    EXPECT_EQ(m_events.WaitFor(NetworkEvent::kTelnetOnRawLine), "127.0.0.1");
    ASSERT_TRUE(m_port.Close());

    CSerialPort telnetPort(MakeLineDevice(&m_events));
    telnetPort.Init(4096);
    const std::uint16_t telnetLine = loopback::FreePort();
    ASSERT_TRUE(telnetPort.Open(ListenName(telnetLine, "?telnet"), 19200));
    loopback::Socket rawCaller = loopback::Connect(telnetLine);
    loopback::SendAll(rawCaller.Get(), {'S', 0xFF, 0x12, 0x34});
    EXPECT_EQ(m_events.WaitFor(NetworkEvent::kNotTelnet), "127.0.0.1");
}

TEST_F(NetworkPort, SecondCallerIsRefusedWhileTheFirstCarriesOn) {
    const std::uint16_t tcp = loopback::FreePort();
    ASSERT_TRUE(m_port.Open(ListenName(tcp), 19200));
    loopback::Socket first = loopback::Connect(tcp);
    ASSERT_FALSE(m_events.WaitFor(NetworkEvent::kCallAccepted).empty());
    loopback::Socket second = loopback::Connect(tcp, "127.0.0.2");
    EXPECT_EQ(m_events.WaitFor(NetworkEvent::kRefusedBusy), "127.0.0.2");
    EXPECT_TRUE(loopback::ClosedByFarEnd(second.Get()));

    loopback::SendAll(first.Get(), {'D', 0xFF});
    EXPECT_EQ(Take(2), (Bytes{'D', 0xFF}));
    ASSERT_TRUE(Write({0x06}));
    EXPECT_EQ(loopback::Receive(first.Get(), 1), Bytes{0x06});
}

TEST_F(NetworkPort, CallerOutsideTheAllowedRangesIsRefused) {
    const std::uint16_t tcp = loopback::FreePort();
    ASSERT_TRUE(m_port.Open(ListenName(tcp, "?allow=127.0.0.2/32&allow=::1"), 19200));
    loopback::Socket outsider = loopback::Connect(tcp, "127.0.0.3");
    EXPECT_EQ(m_events.WaitFor(NetworkEvent::kRefusedNotAllowed), "127.0.0.3");
    EXPECT_TRUE(loopback::ClosedByFarEnd(outsider.Get()));
    loopback::Socket allowed = loopback::Connect(tcp, "127.0.0.2");
    EXPECT_EQ(m_events.WaitFor(NetworkEvent::kCallAccepted), "127.0.0.2");
}

// Callers who come in a burst while the line is busy elsewhere wait to be taken: none is
// turned away or left hanging by a short queue of the listening socket.
TEST(ListeningSocket, BurstOfCallersWaitsToBeTaken) {
    constexpr int kBurst = 32;
    std::vector<SocketAddress> addresses;
    ASSERT_TRUE(ResolveTcp("127.0.0.1", loopback::FreePort(), true, &addresses).Ok());
    CTcpSocket listener;
    ASSERT_TRUE(CTcpSocket::Listen(addresses.front(), &listener).Ok());
    std::vector<CTcpSocket> callers(kBurst);
    for (CTcpSocket& caller : callers) {
        const DeviceError error = CTcpSocket::Connect(addresses.front(), 10s, &caller);
        ASSERT_TRUE(error.Ok()) << "caller " << &caller - callers.data() << ": " << error.Code();
    }
    int taken = 0;
    EXPECT_TRUE(WaitUntil(
        [&] {
            CTcpSocket caller;
            IpAddress address;
            while (listener.Accept(&caller, &address)) {
                ++taken;
            }
            return taken == kBurst;
        },
        10s))
        << taken;
}

TEST_F(NetworkPort, HangUpIsTheLineGoneAfterTheLastBytes) {
    const std::uint16_t tcp = loopback::FreePort();
    ASSERT_TRUE(m_port.Open(ListenName(tcp), 19200));
    {
        loopback::Socket caller = loopback::Connect(tcp);
        ASSERT_FALSE(m_events.WaitFor(NetworkEvent::kCallAccepted).empty());
        loopback::SendAll(caller.Get(), {'R', 'X'});
    }
    EXPECT_TRUE(m_target.WaitFor(WM_SERIAL_LINE_GONE));
    EXPECT_EQ(Take(2), (Bytes{'R', 'X'}));
    m_port.TakeNextCall();
    EXPECT_EQ(m_events.WaitFor(NetworkEvent::kCallEnded), "127.0.0.1");
    EXPECT_TRUE(m_port.Close());
}

// A caller that stops sending is still sent to, and holds the line against others, until the
// owner ends the call; only then is its end told and the next caller taken.
TEST_F(NetworkPort, CallerThatStopsSendingIsAnsweredUntilTheCallIsEnded) {
    const std::uint16_t tcp = loopback::FreePort();
    ASSERT_TRUE(m_port.Open(ListenName(tcp), 19200));
    loopback::Socket caller = loopback::Connect(tcp);
    ASSERT_FALSE(m_events.WaitFor(NetworkEvent::kCallAccepted).empty());
    loopback::SendAll(caller.Get(), {'D'});
    loopback::StopSending(caller.Get());
    EXPECT_TRUE(m_target.WaitFor(WM_SERIAL_LINE_GONE));
    EXPECT_EQ(Take(1), Bytes{'D'});
    m_port.EndInput();

    ASSERT_TRUE(Write({0x06, 0xFF}));
    EXPECT_EQ(loopback::Receive(caller.Get(), 2), (Bytes{0x06, 0xFF}));
    loopback::Socket second = loopback::Connect(tcp, "127.0.0.2");
    EXPECT_EQ(m_events.WaitFor(NetworkEvent::kRefusedBusy), "127.0.0.2");
    EXPECT_EQ(m_events.Count(NetworkEvent::kCallEnded), 0u);

    m_port.TakeNextCall();
    EXPECT_EQ(m_events.WaitFor(NetworkEvent::kCallEnded), "127.0.0.1");
    EXPECT_TRUE(loopback::ClosedByFarEnd(caller.Get()));
    EXPECT_FALSE(m_port.InputEnded());
    loopback::Socket next = loopback::Connect(tcp, "127.0.0.3");
    EXPECT_EQ(m_events.WaitFor(NetworkEvent::kCallAccepted, 2), "127.0.0.3");
}

// A far end that negotiates on and on without reading the answers is hung up on, and told:
// the answers it leaves unread never pile up in the program.
TEST_F(NetworkPort, TelnetCallerThatNeverReadsItsAnswersIsHungUpOn) {
    const std::uint16_t tcp = loopback::FreePort();
    ASSERT_TRUE(m_port.Open(ListenName(tcp, "?telnet"), 19200));
    NegotiateUntilHungUp(tcp);
}

// The owner ends the call only once it has heard of the hang-up; the caller who came on
// meanwhile keeps its call.
TEST_F(NetworkPort, CallerAfterAHangUpKeepsItsCallWhenTheOwnerEndsTheLast) {
    const std::uint16_t tcp = loopback::FreePort();
    ASSERT_TRUE(m_port.Open(ListenName(tcp, "?telnet"), 19200));
    ASSERT_NO_FATAL_FAILURE(NegotiateUntilHungUp(tcp));
    loopback::Socket next = loopback::Connect(tcp, "127.0.0.2");
    ASSERT_EQ(m_events.WaitFor(NetworkEvent::kCallAccepted, 2), "127.0.0.2");
    m_port.TakeNextCall();
    loopback::SendAll(next.Get(), {'D'});
    EXPECT_EQ(Take(1), Bytes{'D'});
    EXPECT_EQ(m_events.Count(NetworkEvent::kCallEnded), 0u);
}

// A telnet far end that sends a long run that decodes to nothing is read in parts, and the data
// after the run still arrives although no further bytes come to wake the reader.
TEST_F(NetworkPort, DataAfterALongRunOfTelnetCommandsArrives) {
    const std::uint16_t tcp = loopback::FreePort();
    ASSERT_TRUE(m_port.Open(ListenName(tcp, "?telnet"), 19200));
    loopback::Socket caller = loopback::Connect(tcp);
    ASSERT_FALSE(m_events.WaitFor(NetworkEvent::kCallAccepted).empty());
    Bytes run = loopback::Repeated({kIac, kNop}, 200'000);
    run.push_back('D');
    loopback::SendAll(caller.Get(), run);
    EXPECT_EQ(Take(1), Bytes{'D'});
}

TEST_F(NetworkPort, ConnectsOutRawAndTheFarEndClosingIsTheLineGone) {
    std::uint16_t tcp = 0;
    loopback::Socket listener = loopback::Listen(&tcp);
    ASSERT_TRUE(m_port.Open("socket://127.0.0.1:" + std::to_string(tcp), 19200))
        << m_port.ErrorText();
    loopback::Socket server = loopback::Accept(listener.Get());
    ASSERT_TRUE(server.IsValid());
    const Bytes bytes = EveryByteTwice();
    loopback::SendAll(server.Get(), bytes);
    EXPECT_EQ(Take(bytes.size()), bytes);
    ASSERT_TRUE(Write(bytes));
    EXPECT_EQ(loopback::Receive(server.Get(), bytes.size()), bytes);
    server.Close();
    EXPECT_TRUE(m_target.WaitFor(WM_SERIAL_LINE_GONE));
    EXPECT_TRUE(m_port.Close());
}

// A serial server that answers the opening and the line settings as told.
void ServeComPort(loopback::Handle listener, bool bAgree, std::uint32_t answeredRate) {
    loopback::Socket client = loopback::Accept(listener);
    CTelnetCodec server;
    Bytes reply;
    Bytes data;
    // WILL BINARY, DO BINARY, WILL COM-PORT.
    const Bytes opening = loopback::Receive(client.Get(), 9);
    server.Decode(opening.data(), opening.size(), &data, &reply);
    reply = {kIac, kDo, kBinary, kIac, kWill, kBinary, kIac, bAgree ? kDo : kDont, kComPort};
    loopback::SendAll(client.Get(), reply);
    if (bAgree) {
        loopback::Receive(client.Get(), 10);  // the rate request comes first
        loopback::SendAll(client.Get(), CTelnetCodec::ComPortRequest(
                                            kServerAnswer + kSetBaudRate,
                                            {static_cast<std::uint8_t>(answeredRate >> 24),
                                             static_cast<std::uint8_t>(answeredRate >> 16),
                                             static_cast<std::uint8_t>(answeredRate >> 8),
                                             static_cast<std::uint8_t>(answeredRate)}));
    }
    loopback::ClosedByFarEnd(client.Get());
}

TEST_F(NetworkPort, Rfc2217RefusalsAndAnotherRateAreNamedFailures) {
    struct Case {
        bool bAgree;
        std::uint32_t answered;
        bool bOpens;
        std::uint32_t error;
    };
    const Case cases[] = {
        {true, 115200, true, 0},
        {true, 57600, false, kErrorRateRefused},
        {false, 0, false, kErrorComPortRefused},
    };
    for (const Case& c : cases) {
        std::uint16_t tcp = 0;
        loopback::Socket listener = loopback::Listen(&tcp);
        std::thread server(ServeComPort, listener.Get(), c.bAgree, c.answered);
        CSerialPort port(MakeLineDevice(nullptr));
        port.Init(4096);
        EXPECT_EQ(port.Open("rfc2217://127.0.0.1:" + std::to_string(tcp), 115200), c.bOpens);
        if (c.bOpens) {
            EXPECT_TRUE(port.Close());
        } else {
            EXPECT_EQ(port.m_dwLastError, c.error) << port.ErrorText();
        }
        server.join();
    }
}

TEST_F(NetworkPort, OpeningFailuresReadAsPlainMessages) {
    std::uint16_t busy = 0;
    loopback::Socket holder = loopback::Listen(&busy);
    const std::uint16_t closed = loopback::FreePort();
    const std::pair<std::string, std::string> cases[] = {
        {"socket://127.0.0.1:" + std::to_string(closed),
         "The connection was refused: nothing listens on that port."},
        {"rfc2217://127.0.0.1:" + std::to_string(closed),
         "The connection was refused: nothing listens on that port."},
        {ListenName(busy), "Another program already listens on that port."},
        {"listen://127.0.0.1:" + std::to_string(closed) + "?allow=10.0.0.0/8", ""},
    };
    for (const auto& [name, text] : cases) {
        CSerialPort port(MakeLineDevice(nullptr));
        port.Init(4096);
        const bool bOpened = port.Open(name, 19200);
        EXPECT_EQ(bOpened, text.empty()) << name;
        if (!bOpened) {
            EXPECT_EQ(port.ErrorText(), text) << name;
        }
    }
}

}  // namespace
