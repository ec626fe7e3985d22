#include "pages/language.h"

#include <nlohmann/json.hpp>

#include "settings/read.h"

namespace pages {
namespace {

constexpr LocalizedRow kEngineTags = {"ar-EG", "en-US", "ru-RU", "es-ES", "fr-FR", "kk-KZ", "uz-UZ", "tr-TR"};

}  // namespace

std::size_t UiLanguageIndex(const nlohmann::json& settings) {
    const std::string code = settings::Read(settings, settings::kUiLanguage);
    for (std::size_t i = 0; i < kUiLanguages.size(); ++i)
        if (code == kUiLanguages[i]) return i;
    return 0;
}

std::string UiLanguage(const nlohmann::json& settings) { return std::string(kUiLanguages[UiLanguageIndex(settings)]); }

std::string EngineLanguage(const nlohmann::json& settings) { return LocalizedText(settings, kEngineTags); }

std::string LocalizedText(const nlohmann::json& settings, const LocalizedRow& texts) {
    return std::string(texts[UiLanguageIndex(settings)]);
}

}  // namespace pages
