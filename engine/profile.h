#pragma once

#include <cstdint>
#include <functional>

#include "engine/types.h"

namespace engine {

// Kinds of browsing data, as bits; the numbers are the engine's own, so a value written
// in the design (0xBEE0 for a customer's accounts) means the same on every backend.
using BrowsingDataKinds = uint32_t;
inline constexpr BrowsingDataKinds kDataFileSystems = 1u << 0;
inline constexpr BrowsingDataKinds kDataIndexedDb = 1u << 1;
inline constexpr BrowsingDataKinds kDataLocalStorage = 1u << 2;
inline constexpr BrowsingDataKinds kDataWebSql = 1u << 3;
inline constexpr BrowsingDataKinds kDataCacheStorage = 1u << 4;
inline constexpr BrowsingDataKinds kDataAllDomStorage = 1u << 5;
inline constexpr BrowsingDataKinds kDataCookies = 1u << 6;
inline constexpr BrowsingDataKinds kDataAllSite = 1u << 7;
inline constexpr BrowsingDataKinds kDataDiskCache = 1u << 8;
inline constexpr BrowsingDataKinds kDataDownloadHistory = 1u << 9;
inline constexpr BrowsingDataKinds kDataGeneralAutofill = 1u << 10;
inline constexpr BrowsingDataKinds kDataPasswordAutosave = 1u << 11;
inline constexpr BrowsingDataKinds kDataBrowsingHistory = 1u << 12;
inline constexpr BrowsingDataKinds kDataSettings = 1u << 13;
inline constexpr BrowsingDataKinds kDataAllProfile = 1u << 14;
inline constexpr BrowsingDataKinds kDataServiceWorkers = 1u << 15;

// The stored data of the environment's one profile: cookies, site storage, caches.
// Back/forward history is not stored here: it lives in each view and ends with it, so
// it is cleared by destroying the view and making a new one.
// Completions run on the UI thread, and never after the view the profile came from is
// destroyed (the clearing itself still finishes).
class Profile {
public:
    virtual ~Profile() = default;
    // Removes the data of the given kinds. A failing return means the call failed at
    // once and the completion never runs.
    virtual Result ClearBrowsingData(BrowsingDataKinds kinds, std::function<void(Result)> done) = 0;
    // Removes every kind of data the profile holds.
    virtual Result ClearBrowsingDataAll(std::function<void(Result)> done) = 0;
};

}  // namespace engine
