#pragma once

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

// The interface language, chosen by the operator among eight.
namespace pages {

inline constexpr std::size_t kLanguageCount = 8;
// Table order of every localised row; the first is the default.
inline constexpr std::array<std::string_view, kLanguageCount> kUiLanguages = {"ar", "en", "ru", "es",
                                                                              "fr", "kk", "uz", "tr"};

// One text per language, in the order of kUiLanguages (Arabic first).
using LocalizedRow = std::array<std::string_view, kLanguageCount>;

// "ui_language" when it is exactly one of the eight codes, otherwise "ar".
[[nodiscard]] std::string UiLanguage(const nlohmann::json& settings);

// Where the UI language stands in kUiLanguages.
[[nodiscard]] std::size_t UiLanguageIndex(const nlohmann::json& settings);

// The language tag handed to the web engine ("ar-EG", "en-US", ...).
[[nodiscard]] std::string EngineLanguage(const nlohmann::json& settings);

// The row's text for the UI language.
[[nodiscard]] std::string LocalizedText(const nlohmann::json& settings, const LocalizedRow& texts);

}  // namespace pages
