#include "web/web_server.h"

#include <civetweb.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <optional>

#include "base/protocol.h"
#include "web/json_text.h"
#include "web/page.h"

namespace {

using namespace std::chrono_literals;

// Connections served at once, each on a thread made at start; more wait in order of arrival.
// Beside the 8 event streams, 24 serve requests: fifty connections that say nothing then hold
// the others up for one stall limit, and the threads cost about 0.6 MiB.
constexpr const char* kThreads = "32";
// Event streams open at once: each holds a thread.
constexpr int kMostStreams = 8;
// A request's body: an image, and room for nothing else.
constexpr std::size_t kLongestBody = protocol::kImageBytes;
// A connection that says nothing, or whose read or write stalls, for this long is closed.
constexpr auto kStall = 3s;
constexpr std::size_t kBodyPiece = 16 * 1024;
// A stream with nothing to say says so this often, which finds a page that has gone.
constexpr auto kStreamBeat = 15s;

constexpr std::string_view kImagePath = "/api/images/";
const char* const kJson = "application/json";

// The page runs its own script and style and reaches only this server.
constexpr const char* kPagePolicy =
    "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
    "connect-src 'self'; img-src 'self' data:; form-action 'none'; frame-ancestors 'none'";

constexpr const char* kTooLong = "an upload is one image of 143360 bytes, no more";

// One request as the routes see it: the path as sent, before any decoding.
struct Request {
    mg_connection* conn;
    std::string method;
    std::string path;
    std::string address;

    // The header's value; "" when there is none.
    std::string Header(const char* name) const {
        const char* value = mg_get_header(conn, name);
        return value != nullptr ? value : "";
    }
    bool Has(const char* name) const { return mg_get_header(conn, name) != nullptr; }
};

// An answer: every one closes its connection, so that no connection kept open between requests
// holds a thread.
struct Reply {
    int status = 200;
    std::string type = kJson;
    std::string body = "{}";
    std::string headers;  // "Name: value\r\n" lines
};

Reply Refusal(int status, const std::string& reason) {
    return {status, kJson, "{\"error\":" + JsonString(reason) + "}", {}};
}

// The status line and the headers. The connection closes after the answer, and civetweb is told
// so: it would otherwise first read what is left of the body, be it gigabytes.
void SendHead(mg_connection* conn, int status, const std::string& type,
              const std::string& headers) {
    mg_disable_connection_keep_alive(conn);
    mg_printf(conn, "HTTP/1.1 %d %s\r\nContent-Type: %s\r\n%sConnection: close\r\n\r\n", status,
              mg_get_response_code_text(conn, status), type.c_str(), headers.c_str());
}

void Send(mg_connection* conn, const Reply& reply, bool bBody = true) {
    SendHead(conn, reply.status, reply.type,
             "Content-Length: " + std::to_string(reply.body.size()) + "\r\n" + reply.headers);
    if (bBody) {
        mg_write(conn, reply.body.data(), reply.body.size());
    }
}

// The name in the path, percent-decoded; a %00 stays in the name, for the checks to refuse.
std::string ImageName(const std::string& path) {
    const std::string encoded = path.substr(kImagePath.size());
    std::string name(encoded.size() + 1, '\0');
    const int length = mg_url_decode(encoded.data(), static_cast<int>(encoded.size()), name.data(),
                                     static_cast<int>(name.size()), 0);
    name.resize(static_cast<std::size_t>(std::max(length, 0)));
    return name;
}

// A name as a Content-Disposition's filename*: UTF-8, every byte but letters and digits escaped.
std::string DispositionName(const std::string& name) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : name) {
        // Unsigned, as isalnum is undefined for negative values and the shift below must give 0 to
        // 15. An é, bytes C3 A9, becomes %C3%A9.
        const auto code = static_cast<unsigned char>(c);
        if (std::isalnum(code) != 0 || c == '.' || c == '-' || c == '_') {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kDigits[code >> 4];
            encoded += kDigits[code & 0xF];
        }
    }
    return encoded;
}

std::string ImagesJson(const std::vector<ImageEntry>& images) {
    std::string json = "{\"images\":[";
    for (const ImageEntry& image : images) {
        // Only the first element has the address of the vector's data, so a comma goes before each
        // of the others.
        json += (&image == images.data() ? "" : ",");
        json += "{\"name\":" + JsonString(image.name) +
                ",\"bytes\":" + std::to_string(image.bytes) +
                ",\"modified\":" + std::to_string(image.modified) +
                ",\"typed\":" + JsonString(image.typed) +
                ",\"unreachable\":" + JsonString(image.unreachable) + "}";
    }
    return json + "]}";
}

bool SameInAnyCase(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// Reads the body to its end into *pBody; else the refusal: a body longer than an image (sent in
// chunks, with no length said), or one that broke off or stalled. civetweb's stall limit bounds
// each read as a whole, so the body is read in pieces, each within the limit.
std::optional<Reply> ReadBody(const Request& req, std::string* pBody) {
    // A client that asks for it waits for this before it sends the body (curl, for a large one).
    if (SameInAnyCase(req.Header("Expect"), "100-continue")) {
        mg_printf(req.conn, "HTTP/1.1 100 Continue\r\n\r\n");
    }
    pBody->assign(kLongestBody + 1, '\0');
    std::size_t length = 0;
    bool bStalled = false;
    while (length < pBody->size() && !bStalled) {
        const std::size_t piece = std::min(kBodyPiece, pBody->size() - length);
        const auto start = std::chrono::steady_clock::now();
        const int got = mg_read(req.conn, pBody->data() + length, piece);
        if (got <= 0) {
            break;
        }
        length += static_cast<std::size_t>(got);
        bStalled = static_cast<std::size_t>(got) < piece &&
                   std::chrono::steady_clock::now() - start >= kStall;
    }
    pBody->resize(length);
    if (length > kLongestBody) {
        return Refusal(413, kTooLong);
    }
    const long long expected = mg_get_request_info(req.conn)->content_length;
    if (bStalled || (expected >= 0 && length != static_cast<std::size_t>(expected))) {
        return Refusal(400, "the body broke off");
    }
    return std::nullopt;
}

class CCivetServer : public CWebServer {
public:
    CCivetServer(CLiveState& live, CImageStore& images, CWebAccess& access)
        : m_live(live), m_images(images), m_access(access) {}

    ~CCivetServer() override {
        m_live.Stop();
        if (m_context != nullptr) {
            mg_stop(m_context);
        }
    }

    bool Listen(const NetworkLineName& address, std::string* pReason);
    std::string Url() const override { return m_url; }

private:
    int Answer(mg_connection* conn);
    bool Admit(const Request& req, Reply* pRefusal);
    Reply Route(const Request& req);
    Reply Page() const;
    Reply Session(const Request& req);
    Reply Login(const Request& req);
    Reply Images();
    Reply Download(const std::string& name);
    Reply Upload(const Request& req, const std::string& name);
    Reply Remove(const std::string& name);
    void Stream(mg_connection* conn);

    CLiveState& m_live;
    CImageStore& m_images;
    CWebAccess& m_access;
    mg_context* m_context = nullptr;
    std::atomic<int> m_streams{0};
    std::string m_url;
};

bool CCivetServer::Listen(const NetworkLineName& address, std::string* pReason) {
    const std::string port = address.HostAndPort();
    const std::string stallMs = std::to_string(std::chrono::milliseconds(kStall).count());
    // civetweb's own features are all off: no files, directory listings, scripts or CORS
    // answers; nothing is logged, nor printed.
    const char* options[] = {"listening_ports",
                             port.c_str(),
                             "num_threads",
                             kThreads,
                             "request_timeout_ms",
                             stallMs.c_str(),
                             "enable_keep_alive",
                             "no",
                             "decode_url",
                             "no",
                             "enable_directory_listing",
                             "no",
                             "access_control_allow_origin",
                             "",
                             "access_control_allow_methods",
                             "",
                             "access_control_allow_headers",
                             "",
                             nullptr};
    mg_callbacks callbacks{};
    callbacks.begin_request = [](mg_connection* conn) {
        auto* server = static_cast<CCivetServer*>(mg_get_request_info(conn)->user_data);
        return server->Answer(conn);
    };
    // What civetweb itself refuses (a request it cannot read) is refused as the routes do.
    callbacks.http_error = [](mg_connection* conn, int status, const char*) {
        Send(conn, Refusal(status, "refused (HTTP " + std::to_string(status) + ")"));
        return 0;
    };
    callbacks.log_message = [](const mg_connection*, const char*) { return 1; };
    m_context = mg_start(&callbacks, this, options);
    if (m_context == nullptr) {
        *pReason = "the page cannot listen on " + port;
        if (address.host.find(':') != std::string::npos &&
            mg_check_feature(MG_FEATURES_IPV6) == 0) {
            *pReason += ": this build's HTTP library has no IPv6";
        }
        return false;
    }
    m_url = "http://" + port + "/";
    return true;
}

// Every request comes here, on one of civetweb's threads; civetweb does nothing of its own.
int CCivetServer::Answer(mg_connection* conn) {
    const mg_request_info* info = mg_get_request_info(conn);
    const Request req{conn, info->request_method,
                      info->local_uri_raw != nullptr ? info->local_uri_raw : "", info->remote_addr};
    Reply reply;
    if (!Admit(req, &reply)) {
        Send(conn, reply);
    } else if (req.method == "GET" && req.path == "/events") {
        Stream(conn);
    } else {
        reply = Route(req);
        Send(conn, reply, req.method != "HEAD");
    }
    return reply.status;
}

// Who may go on: a caller from an allowed range; beyond loopback one with a session, but for the
// page itself and the login. A change must come from the page's own origin.
bool CCivetServer::Admit(const Request& req, Reply* pRefusal) {
    // Before the body is read: a body too long is refused at once, not read first.
    if (mg_get_request_info(req.conn)->content_length > static_cast<long long>(kLongestBody)) {
        *pRefusal = Refusal(413, kTooLong);
        return false;
    }
    if (!m_access.Allows(req.address)) {
        *pRefusal = Refusal(403, "this address may not use the page");
        return false;
    }
    if (!m_access.NeedsSecret() && !NamesLoopback(req.Header("Host"))) {
        *pRefusal = Refusal(403, "on loopback the page answers to this machine's own names alone");
        return false;
    }
    const bool bOpen = req.path == "/" || req.path == "/api/login" || req.path == "/api/session";
    if (m_access.NeedsSecret() && !bOpen && !m_access.HasSession(req.Header("Cookie"))) {
        *pRefusal = Refusal(401, "the secret is needed");
        return false;
    }
    if (req.method != "GET" && req.method != "HEAD" && req.Has("Origin") &&
        req.Header("Origin") != "http://" + req.Header("Host")) {
        *pRefusal = Refusal(403, "a change must come from the page itself");
        return false;
    }
    return true;
}

Reply CCivetServer::Route(const Request& req) {
    const bool bGet = req.method == "GET" || req.method == "HEAD";
    if (bGet && req.path == "/") {
        return Page();
    }
    if (bGet && req.path == "/api/session") {
        return Session(req);
    }
    if (req.method == "POST" && req.path == "/api/login") {
        return Login(req);
    }
    if (bGet && req.path == "/api/images") {
        return Images();
    }
    if (req.path.rfind(kImagePath, 0) == 0) {
        const std::string name = ImageName(req.path);
        if (bGet) {
            return Download(name);
        }
        if (req.method == "PUT") {
            return Upload(req, name);
        }
        if (req.method == "DELETE") {
            return Remove(name);
        }
    }
    return Refusal(404, "refused (HTTP 404)");
}

Reply CCivetServer::Page() const {
    return {200, "text/html; charset=utf-8", std::string(PageHtml()),
            std::string("Content-Security-Policy: ") + kPagePolicy +
                "\r\nX-Content-Type-Options: nosniff\r\nCache-Control: no-store\r\n"};
}

Reply CCivetServer::Session(const Request& req) {
    const bool bIn = !m_access.NeedsSecret() || m_access.HasSession(req.Header("Cookie"));
    return {200, kJson, std::string("{\"in\":") + (bIn ? "true" : "false") + "}", {}};
}

Reply CCivetServer::Login(const Request& req) {
    std::string attempt;
    if (std::optional<Reply> refusal = ReadBody(req, &attempt)) {
        return *refusal;
    }
    std::string session;
    CWebAccess::Clock::duration wait{};
    switch (m_access.TryLogin(req.address, attempt, &session, &wait)) {
        case CWebAccess::Login::kAccepted:
            return {200, kJson, "{}",
                    std::string("Set-Cookie: ") + CWebAccess::kCookie + "=" + session +
                        "; Path=/; HttpOnly; SameSite=Strict\r\n"};
        case CWebAccess::Login::kRefused:
            return Refusal(401, "that is not the secret");
        case CWebAccess::Login::kTooSoon:
            break;
    }
    Reply tooSoon = Refusal(429, "too many wrong secrets: wait a moment");
    tooSoon.headers =
        "Retry-After: " + std::to_string(std::chrono::ceil<std::chrono::seconds>(wait).count()) +
        "\r\n";
    return tooSoon;
}

Reply CCivetServer::Images() {
    return {200, kJson, ImagesJson(m_images.List()), "Cache-Control: no-store\r\n"};
}

Reply CCivetServer::Download(const std::string& name) {
    std::optional<std::string> bytes = m_images.Read(name);
    if (!bytes) {
        return Refusal(404, "there is no such image");
    }
    return {200, "application/octet-stream", std::move(*bytes),
            "Content-Disposition: attachment; filename*=UTF-8''" + DispositionName(name) + "\r\n"};
}

Reply CCivetServer::Upload(const Request& req, const std::string& name) {
    std::string image;
    if (std::optional<Reply> refusal = ReadBody(req, &image)) {
        return *refusal;
    }
    if (const auto refusal = m_images.Upload(name, image)) {
        return Refusal(refusal->status, refusal->reason);
    }
    m_live.ImagesChanged();
    return {201, kJson, "{}", {}};
}

Reply CCivetServer::Remove(const std::string& name) {
    if (const auto refusal = m_images.Remove(name)) {
        return Refusal(refusal->status, refusal->reason);
    }
    m_live.ImagesChanged();
    return {};
}

// The live state as Server-Sent Events, for as long as the page stays.
void CCivetServer::Stream(mg_connection* conn) {
    if (++m_streams > kMostStreams) {
        --m_streams;
        Send(conn, Refusal(503, "too many pages are open"));
        return;
    }
    SendHead(conn, 200, "text/event-stream", "Cache-Control: no-store\r\n");
    CLiveState::Seen seen;
    std::string events;
    while (m_live.WaitForEvents(&seen, CLiveState::Clock::now() + kStreamBeat, &events)) {
        if (events.empty()) {
            events = ":\n\n";
        }
        if (mg_write(conn, events.data(), events.size()) <= 0) {
            break;
        }
    }
    --m_streams;
}

}  // namespace

std::unique_ptr<CWebServer> StartWebServer(const NetworkLineName& address, CLiveState& live,
                                           CImageStore& images, CWebAccess& access,
                                           std::string* pReason) {
    auto server = std::make_unique<CCivetServer>(live, images, access);
    if (!server->Listen(address, pReason)) {
        return nullptr;
    }
    return server;
}
