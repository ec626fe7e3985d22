#pragma once

#include <string_view>

#include "policy/policy_image.h"

namespace engine {

struct RequestVerdict {
    bool refuse = false;
    // Set "YouTube-Restrict: Strict", replacing what the page sent.
    bool restrictYouTube = false;
};

// The web process's decision on one outgoing request. Without rules (none received yet,
// or the rules could not be trusted) every outside request is refused; internal pages,
// data: and blob: never leave the process and always pass. `looksLikeMedia` is the
// engine's own sign of a media element's request. A page's main document is also refused
// when the tab would not show it as it stands (a blocked keyword, a search without the
// forced safe parameter, a short-video page): the tab, told the load failed, then acts on
// the same verdict, so the server never sees the address.
[[nodiscard]] RequestVerdict DecideRequest(std::string_view uri, const policy::PolicyImage* rules,
                                           bool looksLikeMedia, bool mainDocument = false);

// Whether a request leaving a web page is the page's main document, from the page's address
// as the engine reports it while the request is sent and, for a redirect, the address that
// was redirected. Fragments are not compared. Without a page address the request counts as
// the main document, the stricter judgement.
[[nodiscard]] bool IsMainDocumentRequest(std::string_view requestUri, std::string_view pageUri,
                                         std::string_view redirectedFromUri);

}  // namespace engine
