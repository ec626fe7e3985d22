#include "engine/web_message_bridge.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

struct LiteralCase {
    const char* name;
    std::string text;
    std::string literal;
};

class JsStringLiteralTest : public ::testing::TestWithParam<LiteralCase> {};

TEST_P(JsStringLiteralTest, QuotesTextSoItCannotEscape) { EXPECT_EQ(JsStringLiteral(GetParam().text), GetParam().literal); }

INSTANTIATE_TEST_SUITE_P(
    Cases, JsStringLiteralTest,
    ::testing::Values(LiteralCase{"Plain", "{\"a\":1}", "\"{\\\"a\\\":1}\""},
                      LiteralCase{"BackslashAndBreaks", "a\\b\nc\rd", "\"a\\\\b\\nc\\rd\""},
                      LiteralCase{"ControlCharacters", std::string("\x01\t", 2), "\"\\u0001\\u0009\""},
                      LiteralCase{"ClosingScriptTag", "</script>", "\"\\u003c/script>\""},
                      LiteralCase{"LineAndParagraphSeparators", "a\xE2\x80\xA8" "b\xE2\x80\xA9", "\"a\\u2028b\\u2029\""},
                      LiteralCase{"OtherUtf8Unchanged", "مرحبا ü", "\"مرحبا ü\""},
                      LiteralCase{"NulByte", std::string("a\0b", 3), "\"a\\u0000b\""}),
    [](const auto& info) { return info.param.name; });

TEST(DeliveryScriptTest, CarriesTheJsonAsOneStringArgument) {
    EXPECT_EQ(DeliveryScript("1); alert(1"),
              "window.chrome && window.chrome.webview && window.chrome.webview.__deliver(\"1); alert(1\");");
}

}  // namespace
}  // namespace engine
