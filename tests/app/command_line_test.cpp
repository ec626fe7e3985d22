#include "app/command_line.h"

#include <gtest/gtest.h>

namespace app {
namespace {

struct ParseCase {
    const char* name;
    std::vector<std::string> args;
    bool panel, restart, endSession;
    std::vector<std::string> urls;
    std::string forwardLine;
    bool hangUiForTests = false;
    bool outOfOrder = false;
};

class ParseCommandLineTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseCommandLineTest, FillsOptionsAndForwardLine) {
    const ParseCase& c = GetParam();
    StartupOptions o = ParseCommandLine(c.args);
    EXPECT_EQ(o.openPanel, c.panel);
    EXPECT_EQ(o.restart, c.restart);
    EXPECT_EQ(o.endSession, c.endSession);
    EXPECT_EQ(o.urls, c.urls);
    EXPECT_EQ(o.forwardLine, c.forwardLine);
    EXPECT_EQ(o.hangUiForTests, c.hangUiForTests);
    EXPECT_EQ(o.outOfOrder, c.outOfOrder);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseCommandLineTest,
    ::testing::Values(
        ParseCase{"NoArguments", {}, false, false, false, {}, ""},
        ParseCase{"PanelAndEndSessionMake26Units",
                  {"--panel", "--end-session"}, true, false, true, {}, "\"--panel\" \"--end-session\" "},
        ParseCase{"RestartIsNeverForwarded", {"--restart", "https://a.example/"}, false, true, false,
                  {"https://a.example/"}, "\"https://a.example/\" "},
        ParseCase{"SwitchInOtherCaseIsNeitherSwitchNorUrl", {"--Panel", "--RESTART"}, false, false, false, {},
                  "\"--Panel\" \"--RESTART\" "},
        ParseCase{"CapitalSchemeIsAUrlKeptAsTyped", {"HTTPS://Example.COM/A"}, false, false, false,
                  {"HTTPS://Example.COM/A"}, "\"HTTPS://Example.COM/A\" "},
        ParseCase{"FtpAndBareHostAreForwardedButNotUrls", {"ftp://x.example", "example.com"}, false, false, false,
                  {}, "\"ftp://x.example\" \"example.com\" "},
        ParseCase{"QuoteInsideIsEscaped", {"a\"b"}, false, false, false, {}, "\"a\\\"b\" "},
        ParseCase{"BackslashesBeforeTheClosingQuoteAreDoubled", {"C:\\dir\\"}, false, false, false, {},
                  "\"C:\\dir\\\\\" "},
        ParseCase{"UrlsKeepOrderAndDuplicates", {"http://b/", "http://a/", "http://b/"}, false, false, false,
                  {"http://b/", "http://a/", "http://b/"}, "\"http://b/\" \"http://a/\" \"http://b/\" "},
        ParseCase{"HttpPrefixAloneCounts", {"http://"}, false, false, false, {"http://"}, "\"http://\" "},
        // A running browser must never be handed a way to stop its own UI thread.
        ParseCase{"TheTestHangIsNeverForwarded", {"--hang-ui-for-tests", "http://a/"}, false, false, false,
                  {"http://a/"}, "\"http://a/\" ", true},
        ParseCase{"TheOutOfOrderScreenIsNeverForwarded", {"--panel", "--out-of-order"}, true, false, false, {},
                  "\"--panel\" ", false, true},
        ParseCase{"TheTestHangInOtherCaseIsNoSwitch", {"--Hang-UI-For-Tests"}, false, false, false, {},
                  "\"--Hang-UI-For-Tests\" "}),
    [](const auto& info) { return info.param.name; });

TEST(ForwardLineTest, PanelAndEndSessionIs26Characters) {
    EXPECT_EQ(ParseCommandLine({"--panel", "--end-session"}).forwardLine.size(), 26u);
}

struct SplitCase {
    const char* name;
    std::string text;
    std::vector<std::string> expected;
};

class SplitCommandLineTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLineTest, SplitsLikeTheWindowsRules) { EXPECT_EQ(SplitCommandLine(GetParam().text), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitCommandLineTest,
    ::testing::Values(
        SplitCase{"ProgramOnly", "x", {"x"}},
        SplitCase{"TrailingBlankMakesNoEmptyArgument", "x \"a\" ", {"x", "a"}},
        SplitCase{"BlanksAndTabsSeparate", "x a\t b", {"x", "a", "b"}},
        SplitCase{"QuotedBlankStaysInside", "x \"a b\" c", {"x", "a b", "c"}},
        SplitCase{"EmptyQuotesGiveEmptyArgument", "x \"\" y", {"x", "", "y"}},
        SplitCase{"QuotedProgramNameTakesNoEscapes", "\"C:\\a b\\x.exe\" y", {"C:\\a b\\x.exe", "y"}},
        SplitCase{"BackslashesAloneAreLiteral", "x a\\\\b\\", {"x", "a\\\\b\\"}},
        SplitCase{"EvenBackslashesBeforeQuoteHalveAndQuote", "x a\\\\\"b c\"", {"x", "a\\b c"}},
        SplitCase{"OddBackslashesBeforeQuoteGiveLiteralQuote", "x a\\\"b", {"x", "a\"b"}},
        SplitCase{"ThreeBackslashesAndQuote", "x a\\\\\\\"b", {"x", "a\\\"b"}},
        SplitCase{"DoubledQuoteInsideQuotesIsLiteral", "x \"a\"\"b\"", {"x", "a\"b"}},
        SplitCase{"TripleQuoteOutsideGivesQuote", "x \"\"\"a", {"x", "\"a"}},
        SplitCase{"UnclosedQuoteRunsToEnd", "x \"a b", {"x", "a b"}},
        SplitCase{"ForwardedQuoteSplitsWhereTheQuotesFall", "x \"a\"b\" ", {"x", "ab "}},
        SplitCase{"Utf8PassesThrough", "x \"https://مثال.example/ü\" ", {"x", "https://مثال.example/ü"}}),
    [](const auto& info) { return info.param.name; });

TEST(SplitCommandLineTest, ReadsBackForwardedArgumentsThatHoldNoQuoteOrTrailingBackslash) {
    std::vector<std::string> args = {"--panel", "https://a.example/?q=a b&x=1", "", "--end-session", "C:\\dir\\x"};
    std::vector<std::string> expected = {"x"};
    expected.insert(expected.end(), args.begin(), args.end());
    EXPECT_EQ(SplitCommandLine("x " + ParseCommandLine(args).forwardLine), expected);
}

TEST(ForwardLineTest, PlainArgumentsAreForwardedByteForByte) {
    EXPECT_EQ(ParseCommandLine({"https://a.example/?q=a b", "", "\t\u0645"}).forwardLine,
              "\"https://a.example/?q=a b\" \"\" \"\t\u0645\" ");
}

struct RoundTripCase {
    const char* name;
    std::string argument;
};

class ForwardRoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

// What the running browser reads back is exactly what the second start was given, and
// nothing more: a hostile argument can never become a switch of its own.
TEST_P(ForwardRoundTripTest, ArgumentArrivesAsItWasSent) {
    const std::string& argument = GetParam().argument;
    std::vector<std::string> args = {"https://before.example/", argument, "https://after.example/"};
    std::vector<std::string> received = SplitCommandLine("x " + ParseCommandLine(args).forwardLine);
    std::vector<std::string> expected = {"x", "https://before.example/", argument, "https://after.example/"};
    EXPECT_EQ(received, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, ForwardRoundTripTest,
    ::testing::Values(
        RoundTripCase{"QuoteThenSwitch", "http://x/\" --end-session \""},
        RoundTripCase{"QuotedPanelSwitch", "\"--panel\""},
        RoundTripCase{"LoneQuote", "\""},
        RoundTripCase{"TwoQuotes", "\"\""},
        RoundTripCase{"ThreeQuotes", "\"\"\""},
        RoundTripCase{"QuoteAtTheEnd", "http://x/\""},
        RoundTripCase{"BackslashBeforeQuote", "a\\\"b"},
        RoundTripCase{"TwoBackslashesBeforeQuote", "a\\\\\" --panel"},
        RoundTripCase{"ThreeBackslashesBeforeQuote", "a\\\\\\\"b"},
        RoundTripCase{"OneBackslashAtTheEnd", "C:\\dir\\"},
        RoundTripCase{"ThreeBackslashesAtTheEnd", "a\\\\\\"},
        RoundTripCase{"BackslashesInTheMiddle", "a\\\\b\\c"},
        RoundTripCase{"SpacesAndTabs", " a \t b "},
        RoundTripCase{"OnlyBlanks", " \t "},
        RoundTripCase{"Empty", ""},
        RoundTripCase{"ArabicText", "https://\u0645\u062b\u0627\u0644.example/\u0628\u062d\u062b?q=\"\u0646\u0635\""},
        RoundTripCase{"NewlineAndQuote", "a\n\" --end-session"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace app
