#include "pages/location.h"

#include <nlohmann/json.hpp>

#include <mutex>

#include "app/text.h"
#include "app/threads.h"
#include "net/http_client.h"
#include "settings/read.h"

namespace pages {
namespace {

constexpr const char* kLocationPath = "/json/";
constexpr std::size_t kCountryCodeBytes = 2;

struct LocationRecord {
    std::mutex mutex;
    Location location;
};

// Never destroyed: a lookup still running at exit may write to it.
LocationRecord& Record() {
    static LocationRecord* record = new LocationRecord;
    return *record;
}

}  // namespace

Location ApplyLocationReply(Location location, int status, const std::string& body) {
    if (status != net::kStatusOk) return location;
    const nlohmann::json reply = nlohmann::json::parse(body, nullptr, false);
    if (!reply.is_object()) return location;
    // A member of another type counts as missing.
    const std::string country = settings::ReadString(reply, "country_code", "EG");
    if (country.size() == kCountryCodeBytes) location.countryLower = app::ToLowerAscii(country);
    location.timeZone = settings::ReadString(reply, "timezone", "");
    return location;
}

void LookUpLocation(const std::string& serviceBase) {
    net::Response response = net::Request("GET", serviceBase + kLocationPath, {}, "", kLocationTimeoutMs);
    LocationRecord& record = Record();
    std::lock_guard<std::mutex> lock(record.mutex);
    record.location = ApplyLocationReply(record.location, response.status, response.body);
}

void StartLocationLookup(const std::string& serviceBase) {
    // A thread that cannot be started leaves the initial values.
    (void)app::StartDetached([serviceBase] { LookUpLocation(serviceBase); });
}

Location LocationSnapshot() {
    LocationRecord& record = Record();
    std::lock_guard<std::mutex> lock(record.mutex);
    return record.location;
}

void ResetLocationForTesting() {
    LocationRecord& record = Record();
    std::lock_guard<std::mutex> lock(record.mutex);
    record.location = Location{};
}

}  // namespace pages
