/*
 * Clears stored website data of whatever session the shared slot holds at call time. Favicons are
 * cleared at once, the remaining kinds through WebKit's asynchronous clear. The completion reaches
 * done only while the view's liveness token still exists.
 */
#include "engine/webkit/webkit_profile.h"

#include "engine/webkit/data_kinds.h"
#include "engine/webkit/later.h"

namespace engine::webkit {

Result WebkitProfile::ClearBrowsingData(BrowsingDataKinds kinds, std::function<void(Result)> done) {
    WebKitWebsiteDataManager* manager = webkit_network_session_get_website_data_manager(slot_->session);
    // Without a data manager nothing is started and done is never called.
    if (!manager) return kFail;
    const WebsiteDataClearing clearing = ClearingFor(kinds);
    if (clearing.favicons) {
        if (WebKitFaviconDatabase* icons = webkit_website_data_manager_get_favicon_database(manager))
            webkit_favicon_database_clear(icons);
    }
    // Nothing left but favicons, or nothing at all: done still runs later, never inside this call.
    if (clearing.types == 0) {
        RunLater(viewAlive_, [done = std::move(done)] {
            if (done) done(kOk);
        });
        return kOk;
    }
    struct Pending {
        std::weak_ptr<int> alive;
        std::function<void(Result)> done;
    };
    // A zero time span means everything, however old.
    webkit_website_data_manager_clear(
        manager, clearing.types, 0, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // The callback owns the Pending box from here, so it is freed whether or not done
            // runs.
            std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
            GError* error = nullptr;
            const bool ok = webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, &error);
            if (error) g_error_free(error);
            if (pending->alive.lock() && pending->done) pending->done(ok ? kOk : kFail);
        },
        new Pending{viewAlive_, std::move(done)});
    return kOk;
}

Result WebkitProfile::ClearBrowsingDataAll(std::function<void(Result)> done) {
    return ClearBrowsingData(kDataAllProfile, std::move(done));
}

}  // namespace engine::webkit
