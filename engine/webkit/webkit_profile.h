#pragma once

#include <webkit/webkit.h>

#include <memory>

#include "engine/profile.h"

namespace engine::webkit {

// The network session the environment hands to new views. A new customer gets a new one,
// so what a profile clears is always the session of the views made last.
struct SessionSlot {
    WebKitNetworkSession* session = nullptr;
};

// The current network session's stored data as one view sees it: completions are dropped
// once that view is gone, while the clearing itself runs to its end.
class WebkitProfile : public Profile {
public:
    WebkitProfile(std::shared_ptr<const SessionSlot> slot, std::weak_ptr<int> viewAlive)
        : slot_(std::move(slot)), viewAlive_(std::move(viewAlive)) {}

    Result ClearBrowsingData(BrowsingDataKinds kinds, std::function<void(Result)> done) override;
    Result ClearBrowsingDataAll(std::function<void(Result)> done) override;

private:
    std::shared_ptr<const SessionSlot> slot_;
    std::weak_ptr<int> viewAlive_;
};

}  // namespace engine::webkit
