#include "policy/keyword_matcher.h"

#include <algorithm>
#include <deque>
#include <map>

namespace policy {

KeywordMatcher::KeywordMatcher() : nodes_(1) {}

KeywordMatcher::KeywordMatcher(const std::vector<std::string>& words) {
    // The trie first, with ordered children; then flattened into sorted edge runs.
    std::vector<std::map<unsigned char, std::uint32_t>> children(1);
    std::vector<bool> ends(1, false);
    for (const std::string& word : words) {
        if (word.empty()) continue;
        anyWord_ = true;
        std::uint32_t node = 0;
        for (char c : word) {
            const unsigned char byte = static_cast<unsigned char>(c);
            auto it = children[node].find(byte);
            if (it == children[node].end()) {
                const auto next = static_cast<std::uint32_t>(children.size());
                children[node].emplace(byte, next);
                children.emplace_back();
                ends.push_back(false);
                node = next;
            } else {
                node = it->second;
            }
        }
        ends[node] = true;
    }

    nodes_.resize(children.size());
    for (std::uint32_t i = 0; i < children.size(); ++i) {
        nodes_[i].firstEdge = static_cast<std::uint32_t>(edges_.size());
        nodes_[i].edgeCount = static_cast<std::uint32_t>(children[i].size());
        nodes_[i].endsWord = ends[i];
        for (const auto& [byte, target] : children[i]) edges_.push_back(Edge{byte, target});
    }
    children.clear();

    rootNext_.fill(0);
    for (std::uint32_t e = 0; e < nodes_[0].edgeCount; ++e) rootNext_[edges_[e].byte] = edges_[e].target;

    // Breadth first, so every failure target is complete before it is used.
    std::deque<std::uint32_t> queue;
    for (std::uint32_t e = 0; e < nodes_[0].edgeCount; ++e) queue.push_back(edges_[e].target);
    while (!queue.empty()) {
        const std::uint32_t node = queue.front();
        queue.pop_front();
        for (std::uint32_t e = 0; e < nodes_[node].edgeCount; ++e) {
            const Edge edge = edges_[nodes_[node].firstEdge + e];
            const std::uint32_t fail = Next(nodes_[node].fail, edge.byte);
            nodes_[edge.target].fail = fail;
            nodes_[edge.target].endsWord = nodes_[edge.target].endsWord || nodes_[fail].endsWord;
            queue.push_back(edge.target);
        }
    }
}

std::uint32_t KeywordMatcher::Next(std::uint32_t state, unsigned char byte) const {
    for (;;) {
        if (state == 0) return rootNext_[byte];
        const Node& node = nodes_[state];
        const Edge* begin = edges_.data() + node.firstEdge;
        const Edge* end = begin + node.edgeCount;
        const Edge* hit = std::lower_bound(begin, end, byte, [](const Edge& e, unsigned char b) { return e.byte < b; });
        if (hit != end && hit->byte == byte) return hit->target;
        state = node.fail;
    }
}

bool KeywordMatcher::OccursIn(std::string_view text) const {
    if (!anyWord_) return false;
    std::uint32_t state = 0;
    for (char c : text) {
        state = Next(state, static_cast<unsigned char>(c));
        if (nodes_[state].endsWord) return true;
    }
    return false;
}

}  // namespace policy
