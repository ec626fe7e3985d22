#include "policy/string_set.h"

#include <gtest/gtest.h>

#include <random>

#include "policy/host_match.h"

namespace policy {
namespace {

TEST(StringSetTest, HoldsEachKeyOnceAndIgnoresEmptyKeys) {
    StringSet set;
    set.Add("a.example");
    set.Add("a.example");
    set.Add("");
    EXPECT_EQ(set.size(), 1u);
    EXPECT_TRUE(set.Contains("a.example"));
    EXPECT_FALSE(set.Contains("a.exampl"));
    EXPECT_FALSE(set.Contains(""));
}

TEST(StringSetTest, KeysWithNulBytesAreWholeKeys) {
    StringSet set;
    set.Add(std::string_view("a\0b", 3));
    EXPECT_TRUE(set.Contains(std::string_view("a\0b", 3)));
    EXPECT_FALSE(set.Contains("a"));
}

// Random hosts over a tiny alphabet collide in suffixes often, which is where a label-wise
// lookup could go wrong; every answer is checked against HostMatches over all keys.
TEST(StringSetTest, AnswersLikeHostMatchesOverEveryKey) {
    std::mt19937 random(20240611);
    auto randomHost = [&]() {
        std::string host;
        const int labels = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < labels; ++i) {
            if (i > 0) host.push_back('.');
            const int length = static_cast<int>(random() % 3);
            for (int j = 0; j < length; ++j) host.push_back("ab"[random() % 2]);
        }
        return host;
    };
    std::vector<std::string> keys;
    StringSet set;
    for (int i = 0; i < 300; ++i) {
        std::string key = randomHost();
        set.Add(key);
        if (!key.empty()) keys.push_back(key);
    }
    for (int i = 0; i < 3000; ++i) {
        const std::string host = randomHost();
        bool expected = false;
        for (const std::string& key : keys) expected = expected || HostMatches(host, key);
        ASSERT_EQ(set.ContainsHostOrParent(host), expected) << "host '" << host << "'";
    }
}

TEST(StringSetTest, ManyKeysSurviveGrowthAndCompaction) {
    StringSet set;
    for (int i = 0; i < 100000; ++i) set.Add("host" + std::to_string(i) + ".example");
    set.Compact();
    EXPECT_EQ(set.size(), 100000u);
    for (int i = 0; i < 100000; i += 997) EXPECT_TRUE(set.ContainsHostOrParent("www.host" + std::to_string(i) + ".example"));
    EXPECT_FALSE(set.ContainsHostOrParent("host100000.example"));
    EXPECT_FALSE(set.ContainsHostOrParent("example"));
}

}  // namespace
}  // namespace policy
