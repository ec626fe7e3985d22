#include "engine/webkit/data_kinds.h"

namespace engine::webkit {
namespace {

constexpr unsigned kNone = 0;
constexpr unsigned kDomStorage = WEBKIT_WEBSITE_DATA_LOCAL_STORAGE | WEBKIT_WEBSITE_DATA_SESSION_STORAGE |
                                 WEBKIT_WEBSITE_DATA_INDEXEDDB_DATABASES | WEBKIT_WEBSITE_DATA_DOM_CACHE |
                                 WEBKIT_WEBSITE_DATA_OFFLINE_APPLICATION_CACHE;
constexpr unsigned kSite = kDomStorage | WEBKIT_WEBSITE_DATA_COOKIES | WEBKIT_WEBSITE_DATA_SERVICE_WORKER_REGISTRATIONS |
                           WEBKIT_WEBSITE_DATA_HSTS_CACHE | WEBKIT_WEBSITE_DATA_ITP |
                           WEBKIT_WEBSITE_DATA_DEVICE_ID_HASH_SALT;

struct Row {
    BrowsingDataKinds kind;
    unsigned types;
    bool favicons;
};

// Kinds with no WebKit data behind them map to nothing, and lose nothing by it:
// file systems and WebSQL (WebKitGTK 6 stores neither), download history (the download
// list is ours, not the engine's), autofill and saved passwords (WebKitGTK keeps no such
// store), per-site settings (permission answers are ours, asked each time). Browsing
// history is the icon database here; back/forward lists live in the views and end with them.
constexpr Row kTable[] = {
    {kDataFileSystems, kNone, false},
    {kDataIndexedDb, WEBKIT_WEBSITE_DATA_INDEXEDDB_DATABASES, false},
    {kDataLocalStorage, WEBKIT_WEBSITE_DATA_LOCAL_STORAGE, false},
    {kDataWebSql, kNone, false},
    {kDataCacheStorage, WEBKIT_WEBSITE_DATA_DOM_CACHE, false},
    {kDataAllDomStorage, kDomStorage, false},
    {kDataCookies, WEBKIT_WEBSITE_DATA_COOKIES, false},
    {kDataAllSite, kSite, false},
    {kDataDiskCache, WEBKIT_WEBSITE_DATA_DISK_CACHE | WEBKIT_WEBSITE_DATA_MEMORY_CACHE, false},
    {kDataDownloadHistory, kNone, false},
    {kDataGeneralAutofill, kNone, false},
    {kDataPasswordAutosave, kNone, false},
    {kDataBrowsingHistory, kNone, true},
    {kDataSettings, kNone, false},
    {kDataAllProfile, WEBKIT_WEBSITE_DATA_ALL, true},
    {kDataServiceWorkers, WEBKIT_WEBSITE_DATA_SERVICE_WORKER_REGISTRATIONS, false},
};

}  // namespace

WebsiteDataClearing ClearingFor(BrowsingDataKinds kinds) {
    unsigned types = 0;
    bool favicons = false;
    for (const Row& row : kTable) {
        if ((kinds & row.kind) == 0) continue;
        types |= row.types;
        favicons = favicons || row.favicons;
    }
    return WebsiteDataClearing{static_cast<WebKitWebsiteDataTypes>(types), favicons};
}

}  // namespace engine::webkit
