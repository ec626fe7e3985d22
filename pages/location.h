#pragma once

#include <string>

// Country and time zone of the machine's public address, looked up once per start.
namespace pages {

struct Location {
    std::string countryLower = "eg";
    std::string timeZone;
    bool operator==(const Location&) const = default;
};

// The public service asked; it answers GET "/json/" with "country_code" and "timezone".
inline constexpr const char* kGeolocationService = "https://ipapi.co";
inline constexpr long kLocationTimeoutMs = 6000;

// The reply applied to a record: only a 200 whose body is a JSON object changes it.
// A two-byte country code is taken in lower case; the time zone is taken in any case.
[[nodiscard]] Location ApplyLocationReply(Location location, int status, const std::string& body);

// One lookup on a detached thread, against the service's base URL ("scheme://host").
void StartLocationLookup(const std::string& serviceBase = kGeolocationService);

// The same lookup on the calling thread; returns once the record is updated or left.
void LookUpLocation(const std::string& serviceBase);

// A copy of the process-wide record, taken under its lock.
[[nodiscard]] Location LocationSnapshot();

// Tests only: the record back to its initial values.
void ResetLocationForTesting();

}  // namespace pages
