#pragma once
// One HTTP/1.1 request on a connection of its own, sent exactly as written (no client library
// tidies the target), and the reply read until the server closes, as the request asks.

#include <cstdint>
#include <string>

struct HttpReply {
    int status = 0;  // 0 when no reply came
    std::string head;
    std::string body;
};

HttpReply HttpExchange(std::uint16_t port, const std::string& method, const std::string& target,
                       const std::string& body = {}, const std::string& extraHeaders = {},
                       const char* host = "127.0.0.1");
