// This build has no HTTP library for its target: the page cannot be served.

#include "web/web_server.h"

std::unique_ptr<CWebServer> StartWebServer(const NetworkLineName&, CLiveState&, CImageStore&,
                                           CWebAccess&, std::string* pReason) {
    *pReason = "this build of orvendel-serve has no web page";
    return nullptr;
}
