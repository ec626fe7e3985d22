#include "policy/keyword_matcher.h"

#include <gtest/gtest.h>

#include <random>

namespace policy {
namespace {

TEST(KeywordMatcherTest, FindsAnyWordAnywhere) {
    const KeywordMatcher matcher({"sex", "porn", "xxx"});
    EXPECT_TRUE(matcher.OccursIn("sexshop"));
    EXPECT_TRUE(matcher.OccursIn("freeporn"));
    EXPECT_TRUE(matcher.OccursIn("axxxa"));
    EXPECT_FALSE(matcher.OccursIn("por"));
    EXPECT_FALSE(matcher.OccursIn("xx"));
    EXPECT_FALSE(matcher.OccursIn(""));
}

TEST(KeywordMatcherTest, WordInsideAnotherWordsPathIsFound) {
    // "she" is only reachable through the failure link from "sh" of "shoe".
    const KeywordMatcher matcher({"shoe", "he"});
    EXPECT_TRUE(matcher.OccursIn("she"));
    EXPECT_TRUE(matcher.OccursIn("xshoe"));
    EXPECT_FALSE(matcher.OccursIn("shoxe"));
}

TEST(KeywordMatcherTest, NoWordsMatchNothing) {
    EXPECT_FALSE(KeywordMatcher().OccursIn("anything"));
    EXPECT_TRUE(KeywordMatcher().empty());
    const KeywordMatcher onlyEmpty(std::vector<std::string>{""});
    EXPECT_TRUE(onlyEmpty.empty());
    EXPECT_FALSE(onlyEmpty.OccursIn("anything"));
}

TEST(KeywordMatcherTest, AnswersLikeSubstringSearchOverEveryWord) {
    std::mt19937 random(77);
    auto randomText = [&](int maxLength) {
        std::string text;
        const int length = static_cast<int>(random() % static_cast<unsigned>(maxLength + 1));
        for (int i = 0; i < length; ++i) text.push_back("abc\xFF"[random() % 4]);
        return text;
    };
    for (int round = 0; round < 200; ++round) {
        std::vector<std::string> words;
        for (int i = 0, n = 1 + static_cast<int>(random() % 6); i < n; ++i) words.push_back(randomText(4));
        const KeywordMatcher matcher(words);
        for (int i = 0; i < 50; ++i) {
            const std::string text = randomText(12);
            bool expected = false;
            for (const std::string& word : words) expected = expected || (!word.empty() && text.find(word) != std::string::npos);
            ASSERT_EQ(matcher.OccursIn(text), expected) << "text '" << text << "'";
        }
    }
}

}  // namespace
}  // namespace policy
