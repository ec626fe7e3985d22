/*
 * Builds the JSON that each served page receives as window.__BOOT__ and puts it into the page
 * body. Every page gets its language, text direction, theme and version. The home page adds quick
 * sites, images turned into data URLs, cloud content, the robot's messages and status badges. The
 * admin page adds whether the two download tools are found. InsertBootData picks which set to
 * build from the request path, using one settings snapshot, and replaces the boot marker in the
 * body.
 */
#include "pages/boot_data.h"

#include <sys/stat.h>

#include "app/encoding.h"
#include "app/files.h"
#include "app/text.h"
#include "app/version.h"
#include "cloud/sync.h"
#include "pages/language.h"
#include "pages/script_json.h"
#include "downloads/tool_paths.h"
#include "settings/read.h"
#include "settings/settings.h"

namespace pages {
namespace {

using nlohmann::json;

constexpr const char* kHomePath = "/home.html";
constexpr const char* kAdminPath = "/admin.html";

// A key that is missing or not an object becomes an empty object, so the page can always read
// fields from it.
json ObjectOr(const json& document, const char* key) {
    auto it = document.find(key);
    return it != document.end() && it->is_object() ? *it : json::object();
}

// Entries that are not objects are skipped. Each site's "image" is replaced by its data URL, and a
// reference that cannot be read becomes "".
json Sites(const json& settings) {
    json sites = json::array();
    auto list = settings.find("quick_sites");
    if (list == settings.end() || !list->is_array()) return sites;
    for (const json& site : *list) {
        if (!site.is_object()) continue;
        json copy = site;
        copy["image"] = ImageDataUrl(settings::ReadString(site, "image", ""));
        sites.push_back(std::move(copy));
    }
    return sites;
}

// Cloud messages are used when at least one of them is a non-empty string; the local setting is
// read only when none are. Entries that are not strings, or are empty, are dropped.
json RobotMessages(const json& settings, const cloud::State& cloud) {
    json messages = json::array();
    if (cloud.robotMessages.is_array())
        for (const json& m : cloud.robotMessages)
            if (m.is_string() && !m.get_ref<const std::string&>().empty()) messages.push_back(m);
    if (messages.empty()) {
        std::string local = settings::Read(settings, settings::kRobotMessage);
        if (!local.empty()) messages.push_back(local);
    }
    return messages;
}

json StatusBadges(const json& settings, const cloud::State& cloud) {
    const json& quality = settings::Section(settings, settings::kVideoQuality);
    // The speed badge shows 0 while the limit is off, whatever rate is stored.
    const bool limited = settings::Read(settings, settings::kSpeedLimitEnabled);
    return {{"safe", settings::Read(settings, settings::kSafeSearch)},
            {"downloads", settings::Read(settings, settings::kDownloadsEnabled)},
            {"yt", settings::Read(quality, settings::kQualityYouTube)},
            {"fb", settings::Read(quality, settings::kQualityFacebook)},
            {"tk", settings::Read(quality, settings::kQualityTikTok)},
            {"speed", limited ? settings::Read(settings, settings::kSpeedLimitKbps) : 0},
            {"offline", cloud.offline}};
}

// The type comes from the text after the last dot, lower-cased: "Logo.PNG" gives "png" and "a.jpg"
// gives "jpeg". With no dot the whole reference is tested, and anything other than png, gif or
// webp becomes jpeg.
std::string ImageType(const std::string& reference) {
    std::size_t dot = reference.rfind('.');
    std::string extension = app::ToLowerAscii(dot == std::string::npos ? reference : reference.substr(dot + 1));
    if (extension == "png" || extension == "gif" || extension == "webp") return extension;
    return "jpeg";
}

}  // namespace

json PageBoot(const json& settings) {
    std::string language = UiLanguage(settings);
    return {{"lang", language},
            {"dir", language == "ar" ? "rtl" : "ltr"},
            {"theme", ObjectOr(settings, "theme")},
            {"version", app::kVersion}};
}

json BuildHomeBoot(const json& settings, const cloud::State& cloud, const Location& location) {
    json boot = PageBoot(settings);
    boot["sites"] = Sites(settings);
    boot["ads"] = cloud.ads.is_object() ? cloud.ads : json::object();
    // A background from the cloud takes precedence over the local image setting.
    boot["bg"] = !cloud.homeBackground.empty() ? cloud.homeBackground
                                                : ImageDataUrl(settings::Read(settings, settings::kHomeBgImage));
    boot["robot"] = {{"show", settings::Read(settings, settings::kShowRobot)},
                     {"messages", RobotMessages(settings, cloud)}};
    boot["support"] = ObjectOr(settings, "support_links");
    boot["strip"] = cloud.strip.is_object() ? cloud.strip : json::object();
    boot["status"] = StatusBadges(settings, cloud);
    // hl repeats the page language; gl and tz come from the location snapshot.
    boot["hl"] = boot["lang"];
    boot["gl"] = location.countryLower;
    boot["tz"] = location.timeZone;
    boot["safeSearch"] = settings::Read(settings, settings::kSafeSearch);
    return boot;
}

json HomeBoot(const json& settings) { return BuildHomeBoot(settings, cloud::Snapshot(), LocationSnapshot()); }

json AdminBoot(const json& settings, const std::function<bool(const char* tool)>& hasTool) {
    json boot = PageBoot(settings);
    // hasTool is asked once for each tool's name; InsertBootData passes a check of the process's
    // tool folders.
    boot["hasYtDlp"] = hasTool(downloads::kYtDlpName);
    boot["hasFfmpeg"] = hasTool(downloads::kFfmpegName);
    return boot;
}

std::string ImageDataUrl(const std::string& reference) {
    // Empty references, data URLs and anything starting with "http" pass through unchanged.
    if (reference.empty() || app::StartsWith(reference, "data:") || app::StartsWith(reference, "http"))
        return reference;
    // Only a plain file: a device or a pipe could block the page's serving for ever.
    struct stat info {};
    // The size is checked before reading and again after it, since the file may change between
    // stat and read.
    if (::stat(reference.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uintmax_t>(info.st_size) > kMaxImageBytes)
        return "";
    std::optional<std::string> bytes = app::ReadWholeFile(reference);
    if (!bytes || bytes->size() > kMaxImageBytes) return "";
    return "data:image/" + ImageType(reference) + ";base64," + app::Base64Encode(*bytes);
}

std::string InsertBootStatement(std::string_view body, const json& boot) {
    // Every occurrence of kBootMarker is replaced by the assignment statement, with the JSON
    // serialised through ScriptJson.
    return app::ReplaceAll(body, kBootMarker, "window.__BOOT__=" + ScriptJson(boot) + ";");
}

static bool ToolPresent(const char* tool) { return downloads::HasTool(downloads::ToolFolders::ForProcess(), tool); }

std::string InsertBootData(const std::string& path, const std::string& body) {
    const json settings = Settings::Snapshot();
    // Only these two exact paths get the extra data; every other path gets the common boot object.
    json boot = path == kHomePath    ? HomeBoot(settings)
                : path == kAdminPath ? AdminBoot(settings, ToolPresent)
                                     : PageBoot(settings);
    return InsertBootStatement(body, boot);
}

}  // namespace pages
