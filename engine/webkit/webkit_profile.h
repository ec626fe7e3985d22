#pragma once

#include <webkit/webkit.h>

#include <memory>

#include "engine/profile.h"

namespace engine::webkit {

// The network session's stored data as one view sees it: completions are dropped once
// that view is gone, while the clearing itself runs to its end.
class WebkitProfile : public Profile {
public:
    WebkitProfile(WebKitNetworkSession* session, std::weak_ptr<int> viewAlive)
        : session_(session), viewAlive_(std::move(viewAlive)) {}

    Result ClearBrowsingData(BrowsingDataKinds kinds, std::function<void(Result)> done) override;
    Result ClearBrowsingDataAll(std::function<void(Result)> done) override;

private:
    WebKitNetworkSession* session_;
    std::weak_ptr<int> viewAlive_;
};

}  // namespace engine::webkit
