#include "policy/keyword_matcher.h"

#include <algorithm>
#include <deque>
#include <cstdint>
#include <map>

namespace policy {
namespace {

std::uint32_t Next(const FlatKeywordMatcher& m, std::uint32_t state, unsigned char byte) {
    for (;;) {
        if (state == 0) return m.rootNext[byte];
        const KeywordNode& node = m.nodes[state];
        const KeywordEdge* begin = m.edges + node.firstEdge;
        const KeywordEdge* end = begin + node.edgeCount;
        const KeywordEdge* hit =
            std::lower_bound(begin, end, byte, [](const KeywordEdge& e, unsigned char b) { return e.byte < b; });
        if (hit != end && hit->byte == byte) return hit->target;
        state = node.fail;
    }
}

}  // namespace

bool OccursIn(const FlatKeywordMatcher& matcher, std::string_view text) {
    if (!matcher.anyWord) return false;
    std::uint32_t state = 0;
    for (char c : text) {
        state = Next(matcher, state, static_cast<unsigned char>(c));
        if (matcher.nodes[state].endsWord) return true;
    }
    return false;
}

bool IsSound(const FlatKeywordMatcher& m) {
    if (m.nodeCount == 0 || !m.nodes || !m.rootNext || (m.edgeCount != 0 && !m.edges)) return false;
    if (m.nodeCount > std::uint64_t{UINT32_MAX} || m.edgeCount > std::uint64_t{UINT32_MAX}) return false;
    // Depths found by walking the edges from the root: each node is reached exactly once.
    constexpr std::uint32_t kUnreached = UINT32_MAX;
    std::vector<std::uint32_t> depth(m.nodeCount, kUnreached);
    depth[0] = 0;
    std::deque<std::uint32_t> queue{0};
    std::size_t reached = 1;
    while (!queue.empty()) {
        const std::uint32_t node = queue.front();
        queue.pop_front();
        const KeywordNode& n = m.nodes[node];
        if (n.firstEdge > m.edgeCount || n.edgeCount > m.edgeCount - n.firstEdge || n.endsWord > 1) return false;
        for (std::uint32_t e = 0; e < n.edgeCount; ++e) {
            const KeywordEdge& edge = m.edges[n.firstEdge + e];
            if (edge.byte >= kKeywordRootWidth || edge.target >= m.nodeCount || depth[edge.target] != kUnreached)
                return false;
            if (e > 0 && m.edges[n.firstEdge + e - 1].byte >= edge.byte) return false;
            depth[edge.target] = depth[node] + 1;
            ++reached;
            queue.push_back(edge.target);
        }
    }
    if (reached != m.nodeCount) return false;
    for (std::size_t i = 1; i < m.nodeCount; ++i)
        if (m.nodes[i].fail >= m.nodeCount || depth[m.nodes[i].fail] >= depth[i]) return false;
    for (std::size_t b = 0; b < kKeywordRootWidth; ++b)
        if (m.rootNext[b] >= m.nodeCount || depth[m.rootNext[b]] > 1) return false;
    return true;
}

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
        nodes_[i].endsWord = ends[i] ? 1 : 0;
        for (const auto& [byte, target] : children[i]) edges_.push_back(KeywordEdge{byte, target});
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
            const KeywordEdge edge = edges_[nodes_[node].firstEdge + e];
            const std::uint32_t fail = Next(Flat(), nodes_[node].fail, static_cast<unsigned char>(edge.byte));
            nodes_[edge.target].fail = fail;
            nodes_[edge.target].endsWord = nodes_[edge.target].endsWord | nodes_[fail].endsWord;
            queue.push_back(edge.target);
        }
    }
}

}  // namespace policy
