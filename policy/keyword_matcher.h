#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace policy {

// Tells whether any of a fixed list of words occurs in a text, in one pass over the text
// however many words there are (an Aho-Corasick automaton).
class KeywordMatcher {
public:
    KeywordMatcher();
    // Empty words are ignored.
    explicit KeywordMatcher(const std::vector<std::string>& words);

    [[nodiscard]] bool OccursIn(std::string_view text) const;
    [[nodiscard]] bool empty() const { return !anyWord_; }

private:
    struct Node {
        std::uint32_t firstEdge = 0;
        std::uint32_t edgeCount = 0;
        std::uint32_t fail = 0;
        bool endsWord = false;  // a word ends here or at a node on the failure chain
    };
    struct Edge {
        unsigned char byte;
        std::uint32_t target;
    };

    [[nodiscard]] std::uint32_t Next(std::uint32_t state, unsigned char byte) const;

    std::vector<Node> nodes_;
    std::vector<Edge> edges_;  // each node's edges together, sorted by byte
    std::array<std::uint32_t, 256> rootNext_{};
    bool anyWord_ = false;
};

}  // namespace policy
