/*
 * Sends one request as text over a fresh loopback socket and cuts the reply at its first blank
 * line into head and body. A failed connection or a reply without a complete head gives the
 * default HttpReply.
 */
#include "tests/support/http_exchange.h"

#include <chrono>

#include "tests/support/loopback_tcp.h"

HttpReply HttpExchange(std::uint16_t port, const std::string& method, const std::string& target,
                       const std::string& body, const std::string& extraHeaders, const char* host) {
    loopback::Socket socket = loopback::Connect(port, host, host);
    if (!socket.IsValid()) {
        return {};
    }
    // extraHeaders goes in unchanged, so each header in it must bring its own CRLF.
    const std::string request =
        method + " " + target + " HTTP/1.1\r\nHost: " + host + ":" + std::to_string(port) +
        "\r\nConnection: close\r\n" + "Content-Type: application/octet-stream\r\n" + extraHeaders +
        "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    loopback::SendAll(socket.Get(), loopback::Bytes(request.begin(), request.end()));
    const loopback::Bytes reply =
        loopback::Receive(socket.Get(), 1 << 20, std::chrono::seconds(20));
    const std::string text(reply.begin(), reply.end());
    HttpReply parsed;
    const std::size_t headEnd = text.find("\r\n\r\n");
    if (text.size() < 12 || headEnd == std::string::npos) {
        return parsed;
    }
    // In "HTTP/1.1 200 OK" the version and a space fill indexes 0 to 8, so the code is the three
    // characters from 9.
    parsed.status = std::stoi(text.substr(9, 3));
    parsed.head = text.substr(0, headEnd);
    parsed.body = text.substr(headEnd + 4);
    return parsed;
}
