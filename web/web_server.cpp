/*
 * Serves the page and its interface over HTTP and ties the live state, the image store and the
 * access rules together. StartWebServer binds the port on the caller's thread, then a listener
 * thread accepts connections and pool threads run the handlers. Each request passes Admit before
 * its route, so the handlers check no access themselves. Uploads and removals that succeed tell
 * the live state, whose events reach open pages through Stream. The three parts are held by
 * reference and shared by all pool threads.
 */
#include "web/web_server.h"

#include <httplib.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <thread>

#include "base/protocol.h"
#include "web/connection_pool.h"
#include "web/json_text.h"
#include "web/page.h"

namespace {

using namespace std::chrono_literals;

// Connections served at once; more wait for a thread in order of arrival.
constexpr std::size_t kMostThreads = 64;
// Event streams open at once: each holds a thread.
constexpr int kMostStreams = 8;
// A request's body: an image, and room for nothing else.
constexpr std::size_t kLongestBody = protocol::kImageBytes;
// A connection that says nothing for this long is closed; a stalled read or write ends too.
constexpr time_t kIdleSeconds = 2;
constexpr time_t kStallSeconds = 3;
// A stream with nothing to say says so this often, which finds a page that has gone.
constexpr auto kStreamBeat = 15s;

// [\s\S] also matches line breaks, which a dot would not, so a name holding one still reaches the
// image store and gets its answer there.
const char* const kImagePath = R"(/api/images/([\s\S]*))";
const char* const kJson = "application/json";

// The page runs its own script and style and reaches only this server.
constexpr const char* kPagePolicy =
    "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
    "connect-src 'self'; img-src 'self' data:; form-action 'none'; frame-ancestors 'none'";

// The body is never empty, which is how the error handler tells these answers from the library's
// own.
void Refuse(httplib::Response& res, int status, const std::string& reason) {
    res.status = status;
    res.set_content("{\"error\":" + JsonString(reason) + "}", kJson);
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

constexpr const char* kTooLong = "an upload is one image of 143360 bytes, no more";

// What the Content-Length says, when it says more than a body may hold (or is no number).
bool BodyTooLong(const httplib::Request& req) {
    // A body sent in chunks states no length; for it the server's payload limit applies while
    // reading.
    if (!req.has_header("Content-Length")) {
        return false;
    }
    const std::string text = req.get_header_value("Content-Length");
    std::size_t length = 0;
    // The whole text must be digits: "12x" stops early, "-1" is no unsigned number and a value too
    // big for size_t gives an error. All of these count as too long.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
    return error != std::errc() || end != text.data() + text.size() || length > kLongestBody;
}

class CHttpServer : public CWebServer {
public:
    CHttpServer(CLiveState& live, CImageStore& images, CWebAccess& access)
        : m_live(live), m_images(images), m_access(access) {
        // The library calls this when it starts to listen, and owns and deletes the pool it gets.
        m_server.new_task_queue = [] { return new CConnectionPool(kMostThreads); };
        m_server.set_keep_alive_timeout(kIdleSeconds);
        m_server.set_read_timeout(kStallSeconds);
        m_server.set_write_timeout(kStallSeconds);
        m_server.set_payload_max_length(kLongestBody);
        // Handled sends the response as Admit filled it; Unhandled goes on to the routes.
        m_server.set_pre_routing_handler(
            [this](const httplib::Request& req, httplib::Response& res) {
                return Admit(req, res) ? httplib::Server::HandlerResponse::Unhandled
                                       : httplib::Server::HandlerResponse::Handled;
            });
        // Runs for error statuses. A body that Refuse already wrote is kept; only refusals by the
        // library itself, such as a path without a route, get their words here.
        m_server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
            if (res.body.empty()) {
                Refuse(res, res.status,
                       res.status == 413 ? kTooLong
                                         : "refused (HTTP " + std::to_string(res.status) + ")");
            }
        });
        Route();
    }

    ~CHttpServer() override {
        // The order matters: the live state stops first, so that streams waiting on it can end,
        // then the server stops accepting. The join waits for the listener, which uses m_server
        // and must be done before the members go.
        m_live.Stop();
        m_server.stop();
        // No thread was started when Listen failed. The destructor runs then too, so a failed
        // start also stops the live state.
        if (m_listener.joinable()) {
            m_listener.join();
        }
    }

    bool Listen(const NetworkLineName& address, std::string* pReason) {
        // Binding apart from listening lets a port in use be reported to the caller at once, not
        // from the other thread.
        if (!m_server.bind_to_port(address.host, address.port)) {
            *pReason = "the page cannot listen on " + address.HostAndPort();
            return false;
        }
        // Set before the thread starts and not changed after, so Url needs no lock.
        m_url = "http://" + address.HostAndPort() + "/";
        m_listener = std::thread([this] { m_server.listen_after_bind(); });
        return true;
    }

    std::string Url() const override { return m_url; }

private:
    void Route();
    bool Admit(const httplib::Request& req, httplib::Response& res);
    void Stream(httplib::Response& res);

    CLiveState& m_live;
    CImageStore& m_images;
    CWebAccess& m_access;
    httplib::Server m_server;
    // Raised and lowered by different pool threads, hence atomic.
    std::atomic<int> m_streams{0};
    std::string m_url;
    std::thread m_listener;
};

// Who may go on: a caller from an allowed range; beyond loopback one with a session, but for the
// page itself and the login. A change must come from the page's own origin.
bool CHttpServer::Admit(const httplib::Request& req, httplib::Response& res) {
    // Before the body is read: a body too long is refused at once, not read first.
    if (BodyTooLong(req)) {
        // The unread body would otherwise be taken for the next request on a kept connection.
        res.set_header("Connection", "close");
        Refuse(res, 413, kTooLong);
        return false;
    }
    if (!m_access.Allows(req.remote_addr)) {
        Refuse(res, 403, "this address may not use the page");
        return false;
    }
    // With a secret the Host may be any name, as the session then guards the page.
    if (!m_access.NeedsSecret() && !NamesLoopback(req.get_header_value("Host"))) {
        Refuse(res, 403, "on loopback the page answers to this machine's own names alone");
        return false;
    }
    // Without a session the page must still load, ask whether it is logged in, and log in.
    const bool bOpen = req.path == "/" || req.path == "/api/login" || req.path == "/api/session";
    if (m_access.NeedsSecret() && !bOpen && !m_access.HasSession(req.get_header_value("Cookie"))) {
        Refuse(res, 401, "the secret is needed");
        return false;
    }
    if (req.method != "GET" && req.has_header("Origin") &&
        req.get_header_value("Origin") != "http://" + req.get_header_value("Host")) {
        Refuse(res, 403, "a change must come from the page itself");
        return false;
    }
    return true;
}

void CHttpServer::Route() {
    m_server.Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Security-Policy", kPagePolicy);
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("Cache-Control", "no-store");
        res.set_content(std::string(PageHtml()), "text/html; charset=utf-8");
    });
    // Open without a session, so it answers "in":false where other routes would refuse with 401.
    // Where no secret is needed it is always true.
    m_server.Get("/api/session", [this](const httplib::Request& req, httplib::Response& res) {
        const bool bIn =
            !m_access.NeedsSecret() || m_access.HasSession(req.get_header_value("Cookie"));
        res.set_content(std::string("{\"in\":") + (bIn ? "true" : "false") + "}", kJson);
    });
    m_server.Post("/api/login", [this](const httplib::Request& req, httplib::Response& res) {
        std::string session;
        CWebAccess::Clock::duration wait{};
        // The body is the secret itself, with no JSON or form around it. session is filled only on
        // kAccepted and wait only on kTooSoon.
        switch (m_access.TryLogin(req.remote_addr, req.body, &session, &wait)) {
            case CWebAccess::Login::kAccepted:
                // HttpOnly hides the token from scripts, and SameSite=Strict keeps it out of
                // requests that other sites start. The cookie has no expiry of its own; CWebAccess
                // ends the session.
                res.set_header("Set-Cookie", std::string(CWebAccess::kCookie) + "=" + session +
                                                 "; Path=/; HttpOnly; SameSite=Strict");
                res.set_content("{}", kJson);
                return;
            case CWebAccess::Login::kRefused:
                Refuse(res, 401, "that is not the secret");
                return;
            case CWebAccess::Login::kTooSoon:
                // The header takes whole seconds. Rounding up turns 0.2 s into 1, where rounding
                // down would say 0 and invite an attempt that is still too soon.
                res.set_header(
                    "Retry-After",
                    std::to_string(std::chrono::ceil<std::chrono::seconds>(wait).count()));
                Refuse(res, 429, "too many wrong secrets: wait a moment");
                return;
        }
    });
    m_server.Get("/events",
                 [this](const httplib::Request&, httplib::Response& res) { Stream(res); });
    m_server.Get("/api/images", [this](const httplib::Request&, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        res.set_content(ImagesJson(m_images.List()), kJson);
    });
    m_server.Get(kImagePath, [this](const httplib::Request& req, httplib::Response& res) {
        const std::string name = req.matches[1];
        // Nothing is sent before the read has succeeded, so a missing image can still be answered
        // with 404.
        std::optional<std::string> bytes = m_images.Read(name);
        if (!bytes) {
            Refuse(res, 404, "there is no such image");
            return;
        }
        res.set_header("Content-Disposition",
                       "attachment; filename*=UTF-8''" + DispositionName(name));
        res.set_content(std::move(*bytes), "application/octet-stream");
    });
    m_server.Put(kImagePath, [this](const httplib::Request& req, httplib::Response& res) {
        // An empty result means the image was stored. Only then are the open pages told, so a
        // refused upload causes no event.
        if (const auto refusal = m_images.Upload(req.matches[1], req.body)) {
            Refuse(res, refusal->status, refusal->reason);
            return;
        }
        m_live.ImagesChanged();
        res.status = 201;
        res.set_content("{}", kJson);
    });
    m_server.Delete(kImagePath, [this](const httplib::Request& req, httplib::Response& res) {
        if (const auto refusal = m_images.Remove(req.matches[1])) {
            Refuse(res, refusal->status, refusal->reason);
            return;
        }
        m_live.ImagesChanged();
        res.set_content("{}", kJson);
    });
}

// The live state as Server-Sent Events, for as long as the page stays.
void CHttpServer::Stream(httplib::Response& res) {
    // Counting first and checking after keeps two requests that arrive together from both taking
    // the last place. The refused one gives its count back.
    if (++m_streams > kMostStreams) {
        --m_streams;
        Refuse(res, 503, "too many pages are open");
        return;
    }
    res.set_header("Cache-Control", "no-store");
    // What this stream has already been sent. The provider runs after Stream has returned, and the
    // library copies it, so the state is shared rather than local.
    auto seen = std::make_shared<CLiveState::Seen>();
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, seen](std::size_t, httplib::DataSink& sink) {
            std::string events;
            // Holds this pool thread until there are events or the beat is due. False ends the
            // stream, and the release callback below then frees its place.
            if (!m_live.WaitForEvents(seen.get(), CLiveState::Clock::now() + kStreamBeat,
                                      &events)) {
                return false;
            }
            // A line that begins with a colon is a comment in Server-Sent Events: the page ignores
            // it, but writing it shows whether the connection still stands.
            if (events.empty()) {
                events = ":\n\n";
            }
            return sink.write(events.data(), events.size());
        },
        [this](bool) { --m_streams; });
}

}  // namespace

std::unique_ptr<CWebServer> StartWebServer(const NetworkLineName& address, CLiveState& live,
                                           CImageStore& images, CWebAccess& access,
                                           std::string* pReason) {
    auto server = std::make_unique<CHttpServer>(live, images, access);
    if (!server->Listen(address, pReason)) {
        return nullptr;
    }
    return server;
}
