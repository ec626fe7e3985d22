#include "proxy/request_head.h"

#include <algorithm>
#include <vector>

#include "app/text.h"
#include "policy/url.h"

namespace proxy {
namespace {

constexpr std::string_view kHeadEnd = "\r\n\r\n";
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kTunnelMethod = "CONNECT";
constexpr std::string_view kTunnelDefaultPort = "443";
constexpr std::string_view kHttpDefaultPort = "80";

bool StartsWithIgnoringAsciiCase(std::string_view text, std::string_view lowerPrefix) {
    if (text.size() < lowerPrefix.size()) return false;
    for (size_t i = 0; i < lowerPrefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lowerPrefix[i]) return false;
    }
    return true;
}

}  // namespace

HeadState CheckHead(std::string_view buffer) {
    if (buffer.find(kHeadEnd) != std::string_view::npos) return HeadState::kComplete;
    return buffer.size() > kHeadLimit ? HeadState::kTooLarge : HeadState::kNeedMore;
}

HostPort SplitHostPort(std::string_view text, std::string_view defaultPort) {
    size_t colon = text.find(':');
    size_t bracket = text.find(']');
    if (colon == std::string_view::npos || (bracket != std::string_view::npos && bracket >= colon))
        return {std::string(text), std::string(defaultPort)};
    return {std::string(text.substr(0, colon)), std::string(text.substr(colon + 1))};
}

std::string_view AuthorityOf(std::string_view target) {
    size_t slashes = target.find("//");
    std::string_view authority = slashes == std::string_view::npos ? target : target.substr(slashes + 2);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (size_t at = authority.find('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
    return authority;
}

std::string FilterHeaderLines(std::string_view headerBlock) {
    std::string kept;
    for (const std::string& line : app::Split(headerBlock, '\n')) {
        if (line.empty() || line == "\r") continue;
        if (StartsWithIgnoringAsciiCase(line, "proxy-connection:") || StartsWithIgnoringAsciiCase(line, "connection:"))
            continue;
        kept.append(line);
        kept.push_back('\n');
    }
    return kept;
}

bool AsksToUpgrade(std::string_view headerLines) {
    for (const std::string& line : app::Split(headerLines, '\n'))
        if (StartsWithIgnoringAsciiCase(line, "upgrade:")) return true;
    return false;
}

RequestPlan PlanRequest(std::string_view buffer) {
    size_t headEnd = buffer.find(kHeadEnd);
    if (headEnd == std::string_view::npos) return {};
    headEnd += kHeadEnd.size();
    const size_t lineEnd = buffer.find(kLineEnd);  // never after headEnd
    const std::vector<std::string> pieces = app::Split(buffer.substr(0, lineEnd), ' ');
    if (pieces.size() < 3) return {};
    const std::string_view method = pieces[0];
    const std::string_view target = pieces[1];
    const std::string_view version = pieces[2];
    const std::string_view early = buffer.substr(headEnd);

    RequestPlan plan;
    if (method == kTunnelMethod) {
        plan.action = RequestPlan::Action::kTunnel;
        plan.target = SplitHostPort(target, kTunnelDefaultPort);
        plan.toServer = std::string(early);
        return plan;
    }

    policy::ParsedUrl url = policy::ParseUrl(target);
    if (!url.valid || url.host.empty()) return {};
    const size_t headersStart = lineEnd + kLineEnd.size();
    const std::string_view headerBlock = buffer.substr(headersStart, headEnd - kLineEnd.size() - headersStart);
    std::vector<HeaderField> fields;
    if (buffer.substr(0, lineEnd).find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos ||
        !ParseHeaderFields(headerBlock, fields)) {
        plan.action = RequestPlan::Action::kBadRequest;
        return plan;
    }
    plan.body = BodyFraming(fields, true);
    if (plan.body.kind == BodyKind::kInvalid) {
        plan.action = RequestPlan::Action::kBadRequest;
        return plan;
    }
    auto asks = [&](std::string_view name, std::string_view token) {
        const std::vector<std::string> values = ListValues(fields, name);
        return std::find(values.begin(), values.end(), token) != values.end();
    };
    plan.action = RequestPlan::Action::kForward;
    plan.target = SplitHostPort(AuthorityOf(target), kHttpDefaultPort);
    plan.urlHost = url.host;
    std::string& head = plan.toServer;
    head.append(method).append(" ").append(url.path);
    if (!url.query.empty()) head.append("?").append(url.query);
    head.append(" ").append(version).append(kLineEnd);
    const std::string headers = FilterHeaderLines(headerBlock);
    head.append(headers);
    plan.upgrade = AsksToUpgrade(headers);
    plan.headRequest = method == "HEAD";
    plan.closeAfter = version != "HTTP/1.1" || asks("connection", "close") || asks("proxy-connection", "close");
    if (plan.upgrade)
        head.append(kUpgradeHeader);
    else if (plan.closeAfter)
        head.append(kClosingHeader);
    else
        head.append(kLineEnd);
    plan.rest = std::string(early);
    return plan;
}

}  // namespace proxy
