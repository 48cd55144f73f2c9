#pragma once
// The page's HTTP server on threads of its own: the page, its event stream and the images'
// interface, behind the access rules. Nothing it does waits on the line or blocks the server's
// thread: it reads the live state and the folder, and each of its connections is bounded in
// number, size and time.

#include <memory>
#include <string>

#include "net/network_line_name.h"
#include "web/image_store.h"
#include "web/live_state.h"
#include "web/web_access.h"

class CWebServer {
public:
    virtual ~CWebServer() = default;
    // Where the page is, http://HOST:PORT/.
    virtual std::string Url() const = 0;
};

// Starts listening at the address; null when it cannot, and *pReason says why. The parts must
// outlive the server; the live state is stopped before the server goes.
std::unique_ptr<CWebServer> StartWebServer(const NetworkLineName& address, CLiveState& live,
                                           CImageStore& images, CWebAccess& access,
                                           std::string* pReason);
