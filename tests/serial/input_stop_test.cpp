// A consumer asleep on the port for input wakes when its job is stopped, every time: a thousand
// of stop rounds with a core busy, on every system the port is built for (under Wine too, whose
// threads once lost such wake-ups). A lost wake-up hangs the round and the test's time-out fails
// it.

#include <gtest/gtest.h>

#include <stop_token>
#include <thread>

#include "serial/serial_port.h"

namespace {

constexpr int kRounds = 1000;

TEST(InputStop, ASleepingConsumerWakesOnEveryStop) {
    std::jthread busy([](std::stop_token stop) {
        while (!stop.stop_requested()) {
        }
    });
    CSerialPort port;
    ASSERT_TRUE(port.Init(1024));
    for (int round = 0; round < kRounds; ++round) {
        std::stop_source stop;
        std::thread consumer([&] { port.WaitForInput(stop.get_token()); });
        stop.request_stop();
        consumer.join();
    }
}

}  // namespace
