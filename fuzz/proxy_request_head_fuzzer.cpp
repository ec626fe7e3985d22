// Request heads as a client may send them: decides, rewrites, and checks that what would
// reach the server is the head alone, with the client's following bytes kept, at most one
// connection header (the one added), and the body framing the proxy itself follows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/text.h"
#include "proxy/request_head.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view buffer(reinterpret_cast<const char*>(data), size);
    using proxy::RequestPlan;

    const bool complete = proxy::CheckHead(buffer) == proxy::HeadState::kComplete;
    const RequestPlan plan = proxy::PlanRequest(buffer);
    if (!complete) {
        Require(plan.action == RequestPlan::Action::kClose);
        return 0;
    }
    const size_t headEnd = buffer.find("\r\n\r\n") + 4;
    const std::string_view after = buffer.substr(headEnd);

    switch (plan.action) {
        case RequestPlan::Action::kClose:
            Require(plan.toServer.empty());
            break;
        case RequestPlan::Action::kTunnel:
            Require(buffer.substr(0, 8) == "CONNECT ");
            Require(plan.toServer == after);
            break;
        case RequestPlan::Action::kBadRequest:
            Require(plan.toServer.empty());
            break;
        case RequestPlan::Action::kForward: {
            // The rewritten head alone goes first; every byte after the client's head is kept
            // for the body and the requests that follow.
            Require(plan.toServer.find("\r\n\r\n") + 4 == plan.toServer.size());
            Require(plan.rest == after);
            Require(plan.body.kind != proxy::BodyKind::kInvalid && plan.body.kind != proxy::BodyKind::kUntilClose);
            const std::string_view head = plan.toServer;
            std::string_view added = "\r\n";
            if (plan.upgrade)
                added = proxy::kUpgradeHeader;
            else if (plan.closeAfter)
                added = proxy::kClosingHeader;
            Require(EndsWith(head, added));
            Require(head.size() <= headEnd + added.size());
            // Past the request line, no connection header survives except the one added.
            const std::string lower = app::ToLowerAscii(head.substr(0, head.size() - added.size()));
            size_t line = lower.find("\r\n");
            if (line != std::string::npos) ++line;
            while (line != std::string::npos) {
                std::string_view rest = std::string_view(lower).substr(line + 1);
                Require(rest.substr(0, 11) != "connection:" && rest.substr(0, 17) != "proxy-connection:");
                line = lower.find('\n', line + 1);
            }
            // The server reads the body's end where the proxy does.
            const size_t fieldsStart = head.find("\r\n") + 2;
            std::vector<proxy::HeaderField> fields;
            Require(proxy::ParseHeaderFields(head.substr(fieldsStart, head.size() - 2 - fieldsStart), fields));
            const proxy::Framing seen = proxy::BodyFraming(fields, true);
            Require(seen.kind == plan.body.kind && seen.length == plan.body.length);
            break;
        }
    }

    const proxy::HostPort split = proxy::SplitHostPort(buffer.substr(0, 300), "80");
    Require(split.host + ":" + split.port == buffer.substr(0, 300) || split.host == buffer.substr(0, 300));
    return 0;
}
