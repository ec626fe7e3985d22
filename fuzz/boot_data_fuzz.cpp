#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

#include "pages/boot_data.h"
#include "pages/page_script.h"

// Any settings document, hand-edited or damaged, and any cloud content must give pages a
// script that cannot leave its element and carries no raw non-ASCII byte.
namespace {

void CheckScriptText(const std::string& text) {
    for (unsigned char c : text)
        if (c >= 0x80 || c == '<') __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const nlohmann::json document =
        nlohmann::json::parse(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size,
                              nullptr, false);
    if (document.is_discarded()) return 0;
    cloud::State cloud;
    if (document.is_object()) {
        if (auto it = document.find("cloud"); it != document.end() && it->is_object()) {
            cloud.ads = it->value("ads", nlohmann::json());
            cloud.robotMessages = it->value("robot_messages", nlohmann::json());
            cloud.strip = it->value("strip", nlohmann::json());
        }
    }
    // Local pictures are not looked up: the fuzzer must not read the machine's files.
    nlohmann::json settings = document;
    if (settings.is_object()) {
        settings.erase("home_bg_image");
        if (auto sites = settings.find("quick_sites"); sites != settings.end() && sites->is_array())
            for (auto& site : *sites)
                if (site.is_object()) site.erase("image");
    }
    const nlohmann::json home = pages::BuildHomeBoot(settings, cloud, pages::Location{});
    const std::string page = pages::InsertBootStatement("/*__BOOT__*/", home);
    CheckScriptText(page);
    CheckScriptText(pages::InsertBootStatement("/*__BOOT__*/", pages::PageBoot(settings)));
    CheckScriptText(pages::PageScriptSettings(settings));
    return 0;
}
