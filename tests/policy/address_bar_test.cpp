#include "policy/address_bar.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace policy {
namespace {

struct AddressCase {
    const char* name;
    const char* text;
    std::string url;
};

// What the search for a text looks like with safe search on, language en, country eg.
std::string Search(const std::string& encoded) {
    return "https://www.google.com/search?q=" + encoded + "&hl=en&gl=eg&safe=active";
}

class AddressBarUrlTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(AddressBarUrlTest, OpensOrSearches) {
    EXPECT_EQ(AddressBarUrl(GetParam().text, nlohmann::json::object(), "en", "eg"), GetParam().url);
}

INSTANTIATE_TEST_SUITE_P(
    Opened, AddressBarUrlTest,
    ::testing::Values(AddressCase{"Domain", "example.com", "https://example.com"},
                      AddressCase{"WwwDomain", "www.example.com", "https://www.example.com"},
                      AddressCase{"Ipv4", "192.168.0.1", "https://192.168.0.1"},
                      AddressCase{"PortAndPath", "example.com:8080/x", "https://example.com:8080/x"},
                      AddressCase{"Localhost", "localhost", "https://localhost"},
                      AddressCase{"LocalhostWithPort", "localhost:3000/api", "https://localhost:3000/api"},
                      AddressCase{"CaseKept", "Example.COM/Path", "https://Example.COM/Path"},
                      AddressCase{"Padded", " \t example.com/a \r\n", "https://example.com/a"},
                      AddressCase{"HttpUnchanged", "HTTP://Example.com/Path", "HTTP://Example.com/Path"},
                      AddressCase{"HttpsUnchanged", "https://a.example/x y", "https://a.example/x y"},
                      AddressCase{"UserNameWithoutPassword", "me@example.com", "https://me@example.com"}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Searched, AddressBarUrlTest,
    ::testing::Values(AddressCase{"Words", "Cats And Dogs", Search("Cats+And+Dogs")},
                      AddressCase{"SingleWord", "foo", Search("foo")},
                      AddressCase{"LeadingDot", ".com", Search(".com")},
                      AddressCase{"TrailingDot", "example.", Search("example.")},
                      AddressCase{"AboutBlank", "about:blank", Search("about%3Ablank")},
                      AddressCase{"Ftp", "ftp://x.y", Search("ftp%3A%2F%2Fx.y")},
                      AddressCase{"File", "file:///D:/x", Search("file%3A%2F%2F%2FD%3A%2Fx")},
                      AddressCase{"AppLink", "steam://run/1", Search("steam%3A%2F%2Frun%2F1")},
                      AddressCase{"Javascript", "javascript:alert(1)", Search("javascript%3Aalert%281%29")},
                      AddressCase{"JavascriptWithDigits", "javascript:1", Search("javascript%3A1")},
                      AddressCase{"UserAndPassword", "user:pw@example.com", Search("user%3Apw%40example.com")},
                      AddressCase{"SpaceDespiteDot", "a.b c", Search("a.b+c")},
                      AddressCase{"EmptyPort", "localhost:", Search("localhost%3A")},
                      AddressCase{"OnlyScheme", "http:", Search("http%3A")},
                      AddressCase{"InternalLookingText", "vandrel:home", Search("vandrel%3Ahome")}),
    [](const auto& info) { return info.param.name; });

TEST(AddressBarTextTest, EmptyTextOpensNothing) {
    EXPECT_EQ(AddressBarUrl("", nlohmann::json::object(), "en", "eg"), "");
    EXPECT_EQ(AddressBarUrl(" \r\n\t", nlohmann::json::object(), "en", "eg"), "");
}

TEST(AddressBarTextTest, SearchFollowsTheSafeSearchSwitch) {
    EXPECT_EQ(AddressBarUrl("cats", nlohmann::json::parse(R"({"safe_search": false})"), "fr", "fr"),
              "https://www.google.com/search?q=cats&hl=fr&gl=fr");
}

}  // namespace
}  // namespace policy
