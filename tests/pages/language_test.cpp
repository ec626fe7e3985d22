#include "pages/language.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace pages {
namespace {

using nlohmann::json;

struct LanguageCase {
    const char* name;
    json settings;
    const char* code;
    const char* tag;
    const char* text;
};

class UiLanguageTest : public ::testing::TestWithParam<LanguageCase> {};

constexpr LocalizedRow kGreeting = {"مرحبا", "Hello", "Привет", "Hola", "Bonjour", "Сәлем", "Salom", "Merhaba"};

TEST_P(UiLanguageTest, CodeTagAndTextFollowTheSetting) {
    const LanguageCase& c = GetParam();
    EXPECT_EQ(UiLanguage(c.settings), c.code);
    EXPECT_EQ(EngineLanguage(c.settings), c.tag);
    EXPECT_EQ(LocalizedText(c.settings, kGreeting), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UiLanguageTest,
    ::testing::Values(LanguageCase{"Arabic", {{"ui_language", "ar"}}, "ar", "ar-EG", "مرحبا"},
                      LanguageCase{"English", {{"ui_language", "en"}}, "en", "en-US", "Hello"},
                      LanguageCase{"Russian", {{"ui_language", "ru"}}, "ru", "ru-RU", "Привет"},
                      LanguageCase{"Spanish", {{"ui_language", "es"}}, "es", "es-ES", "Hola"},
                      LanguageCase{"French", {{"ui_language", "fr"}}, "fr", "fr-FR", "Bonjour"},
                      LanguageCase{"Kazakh", {{"ui_language", "kk"}}, "kk", "kk-KZ", "Сәлем"},
                      LanguageCase{"Uzbek", {{"ui_language", "uz"}}, "uz", "uz-UZ", "Salom"},
                      LanguageCase{"Turkish", {{"ui_language", "tr"}}, "tr", "tr-TR", "Merhaba"},
                      LanguageCase{"CapitalsAreNotACode", {{"ui_language", "EN"}}, "ar", "ar-EG", "مرحبا"},
                      LanguageCase{"Unsupported", {{"ui_language", "de"}}, "ar", "ar-EG", "مرحبا"},
                      LanguageCase{"EmptyText", {{"ui_language", ""}}, "ar", "ar-EG", "مرحبا"},
                      LanguageCase{"Missing", json::object(), "ar", "ar-EG", "مرحبا"},
                      LanguageCase{"WrongType", {{"ui_language", 3}}, "ar", "ar-EG", "مرحبا"},
                      LanguageCase{"NotAnObject", json::array(), "ar", "ar-EG", "مرحبا"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace pages
