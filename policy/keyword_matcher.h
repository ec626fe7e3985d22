#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace policy {

// A KeywordMatcher's automaton laid flat, in fixed-size fields with no padding, so that a
// matcher built in memory and one read in place from a rules image are answered by the
// same code.
struct KeywordNode {
    std::uint32_t firstEdge = 0;
    std::uint32_t edgeCount = 0;
    std::uint32_t fail = 0;
    std::uint32_t endsWord = 0;  // a word ends here or at a node on the failure chain
};

struct KeywordEdge {
    std::uint32_t byte = 0;
    std::uint32_t target = 0;
};

inline constexpr std::size_t kKeywordRootWidth = 256;

struct FlatKeywordMatcher {
    const KeywordNode* nodes = nullptr;  // node 0 is the root
    std::size_t nodeCount = 0;
    const KeywordEdge* edges = nullptr;  // each node's edges together, sorted by byte
    std::size_t edgeCount = 0;
    const std::uint32_t* rootNext = nullptr;  // kKeywordRootWidth targets
    bool anyWord = false;
};

[[nodiscard]] bool OccursIn(const FlatKeywordMatcher& matcher, std::string_view text);

// The automaton is whole: every index in range, the edges form a tree below the root and
// every failure link leads to a shallower node, so matching ends on any text.
[[nodiscard]] bool IsSound(const FlatKeywordMatcher& matcher);

// Tells whether any of a fixed list of words occurs in a text, in one pass over the text
// however many words there are (an Aho-Corasick automaton).
class KeywordMatcher {
public:
    KeywordMatcher();
    // Empty words are ignored.
    explicit KeywordMatcher(const std::vector<std::string>& words);

    [[nodiscard]] bool OccursIn(std::string_view text) const { return policy::OccursIn(Flat(), text); }
    [[nodiscard]] bool empty() const { return !anyWord_; }

    // Valid while the matcher lives unchanged.
    [[nodiscard]] FlatKeywordMatcher Flat() const {
        return {nodes_.data(), nodes_.size(), edges_.data(), edges_.size(), rootNext_.data(), anyWord_};
    }

private:
    std::vector<KeywordNode> nodes_;
    std::vector<KeywordEdge> edges_;
    std::array<std::uint32_t, kKeywordRootWidth> rootNext_{};
    bool anyWord_ = false;
};

}  // namespace policy
