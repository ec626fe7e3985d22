/*
 * Reads HTTP/1 message heads and follows their bodies byte by byte. ReadAnswerHead checks a
 * server's status line, splits its fields with ParseHeaderFields, and picks the body's framing
 * with BodyFraming, which reads the field lists through ListValues. It then rebuilds the head for
 * the client without hop-by-hop fields. A BodyReader built from that Framing is then fed bytes
 * through Take until it reports Done or Failed, and EndOfStream settles a body cut off by the
 * sender's close. The only state kept between calls is each BodyReader's own members.
 */
#include "proxy/framing.h"

#include <algorithm>
#include <charconv>

#include "app/encoding.h"
#include "app/text.h"

namespace proxy {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
// Sixteen hex digits could overflow; fifteen is far beyond any real chunk.
constexpr int kChunkSizeDigits = 15;
// A chunk size line with its extensions, and one trailer line.
constexpr size_t kChunkLineLimit = 4096;

// Letters, digits and these symbols make up a field name, so a blank, a colon or a control byte in
// a name refuses the whole head.
bool IsTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Only space and tab are trimmed, because ParseHeaderFields has already refused any line holding a
// CR, an LF or a NUL.
std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// ListValues lower-cases and trims each item, so "Connection: Keep-Alive, Close" matches "close",
// but the token given here must itself be lower case.
bool HasToken(const std::vector<HeaderField>& fields, std::string_view name, std::string_view token) {
    const std::vector<std::string> values = ListValues(fields, name);
    return std::find(values.begin(), values.end(), token) != values.end();
}

// Names arrive lower case from ParseHeaderFields, so one exact comparison covers every spelling
// sent.
bool IsHopByHop(std::string_view name) {
    return name == "connection" || name == "keep-alive" || name == "proxy-connection";
}

}  // namespace

bool ParseHeaderFields(std::string_view lines, std::vector<HeaderField>& fields) {
    fields.clear();
    // Each pass takes one CRLF-ended line, so text whose last line lacks its CRLF fails, and empty
    // text succeeds with no fields.
    while (!lines.empty()) {
        const size_t end = lines.find(kLineEnd);
        if (end == std::string_view::npos) return false;
        const std::string_view line = lines.substr(0, end);
        lines.remove_prefix(end + kLineEnd.size());
        // The line was cut at the first CRLF, so a bare CR or LF still inside it, or a NUL, is
        // caught here.
        if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) return false;
        const size_t colon = line.find(':');
        if (colon == 0 || colon == std::string_view::npos) return false;
        const std::string_view name = line.substr(0, colon);
        // Also refuses a folded line, which starts with a blank.
        if (!std::all_of(name.begin(), name.end(), IsTokenChar)) return false;
        fields.push_back({app::ToLowerAscii(name), std::string(TrimBlanks(line.substr(colon + 1)))});
    }
    return true;
}

// Each field of the name adds at least one item, in field order, and empty items are kept: "gzip,
// Chunked" gives "gzip" and "chunked", and "a,,b" gives three items, the middle one empty.
std::vector<std::string> ListValues(const std::vector<HeaderField>& fields, std::string_view name) {
    std::vector<std::string> values;
    for (const HeaderField& field : fields) {
        if (field.name != name) continue;
        std::string_view rest = field.value;
        while (true) {
            const size_t comma = rest.find(',');
            const std::string_view item = TrimBlanks(rest.substr(0, comma));
            values.push_back(app::ToLowerAscii(item));
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    return values;
}

Framing BodyFraming(const std::vector<HeaderField>& fields, bool isRequest) {
    const std::vector<std::string> codings = ListValues(fields, "transfer-encoding");
    const std::vector<std::string> lengths = ListValues(fields, "content-length");
    const bool anyCoding = std::any_of(fields.begin(), fields.end(),
                                       [](const HeaderField& f) { return f.name == "transfer-encoding"; });
    if (anyCoding) {
        if (!lengths.empty()) return {BodyKind::kInvalid, 0};
        if (codings.size() == 1 && codings[0] == "chunked") return {BodyKind::kChunked, 0};
        // Anything else in a request cannot be delimited the same way by every reader.
        if (isRequest) return {BodyKind::kInvalid, 0};
        // Answers only: "gzip, chunked" is chunked, "chunked, gzip" or a second "chunked" is
        // invalid, and "gzip" alone runs until close.
        const long chunked = std::count(codings.begin(), codings.end(), "chunked");
        if (chunked == 1 && codings.back() == "chunked") return {BodyKind::kChunked, 0};
        if (chunked > 0) return {BodyKind::kInvalid, 0};
        return {BodyKind::kUntilClose, 0};
    }
    if (lengths.empty()) return {isRequest ? BodyKind::kNone : BodyKind::kUntilClose, 0};
    uint64_t length = 0;
    // Every Content-Length item must be plain digits and all must agree: "5, 5" gives 5, while "5,
    // 6", "+5" or an empty item is invalid.
    for (size_t i = 0; i < lengths.size(); ++i) {
        const std::string& text = lengths[i];
        if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return {BodyKind::kInvalid, 0};
        uint64_t value = 0;
        auto [next, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // A value beyond the range of uint64_t comes back as out of range and is refused, not
        // clamped.
        if (error != std::errc() || next != text.data() + text.size()) return {BodyKind::kInvalid, 0};
        if (i > 0 && value != length) return {BodyKind::kInvalid, 0};
        length = value;
    }
    // A length of zero counts as no body.
    return {length == 0 ? BodyKind::kNone : BodyKind::kLength, length};
}

// state_ starts as kFailed, so a kind the switch does not name leaves the reader failed.
BodyReader::BodyReader(Framing framing) {
    switch (framing.kind) {
        case BodyKind::kNone:
            state_ = State::kDone;
            break;
        case BodyKind::kLength:
            left_ = framing.length;
            state_ = left_ == 0 ? State::kDone : State::kData;
            break;
        case BodyKind::kChunked:
            chunked_ = true;
            state_ = State::kSize;
            break;
        case BodyKind::kUntilClose:
            state_ = State::kUntilClose;
            break;
        case BodyKind::kInvalid:
            state_ = State::kFailed;
            break;
    }
}

// A length body cut short or a chunked body stopped mid-way fails, and only an until-close body
// completes here.
void BodyReader::EndOfStream() {
    state_ = state_ == State::kUntilClose || state_ == State::kDone ? State::kDone : State::kFailed;
}

size_t BodyReader::Take(std::string_view bytes) {
    size_t used = 0;
    // Called once the offending byte was taken: it is not the body's.
    auto fail = [&] {
        state_ = State::kFailed;
        return used - 1;
    };
    while (used < bytes.size()) {
        if (state_ == State::kDone || state_ == State::kFailed) return used;
        // An until-close body owns every byte until EndOfStream.
        if (state_ == State::kUntilClose) return bytes.size();
        if (state_ == State::kData) {
            // Data is taken in one run: with left_ at 10 and 4 bytes given, all 4 are used and
            // left_ drops to 6.
            const uint64_t run = std::min<uint64_t>(left_, bytes.size() - used);
            used += static_cast<size_t>(run);
            left_ -= run;
            if (left_ == 0) state_ = chunked_ ? State::kDataCr : State::kDone;
            continue;
        }
        const char c = bytes[used++];
        switch (state_) {
            case State::kSize: {
                // lineBytes_ counts the size and its extension together, so the whole size line is
                // bounded by kChunkLineLimit.
                if (++lineBytes_ > kChunkLineLimit) return fail();
                const int value = app::HexDigitValue(c);
                if (value >= 0) {
                    // After the first zero, further zeros before any other digit are not counted,
                    // so "0000005" counts two digits and stays within kChunkSizeDigits.
                    if (left_ == 0 && value == 0 && digits_ > 0) break;  // leading zeros count once
                    if (++digits_ > kChunkSizeDigits) return fail();
                    left_ = left_ * 16 + static_cast<uint64_t>(value);
                } else if (digits_ == 0) {
                    return fail();
                } else if (c == '\r') {
                    state_ = State::kSizeLf;
                } else if (c == ';' || c == ' ' || c == '\t') {
                    state_ = State::kExtension;
                } else {
                    return fail();
                }
                break;
            }
            case State::kExtension:
                if (c == '\r') {
                    state_ = State::kSizeLf;
                } else if (c == '\n' || c == '\0' || ++lineBytes_ > kChunkLineLimit) {
                    return fail();
                }
                break;
            case State::kSizeLf:
                if (c != '\n') return fail();
                digits_ = 0;
                lineBytes_ = 0;
                // A size of zero is the last chunk, after which trailers or the final CRLF follow.
                state_ = left_ == 0 ? State::kTrailerStart : State::kData;
                break;
            case State::kDataCr:
                if (c != '\r') return fail();
                state_ = State::kDataLf;
                break;
            case State::kDataLf:
                if (c != '\n') return fail();
                state_ = State::kSize;
                break;
            case State::kTrailerStart:
                if (c == '\r') {
                    state_ = State::kFinalLf;
                } else {
                    state_ = State::kTrailerLine;
                    // The byte is stepped back so that kTrailerLine reads it as the line's first
                    // byte.
                    --used;
                }
                break;
            case State::kTrailerLine:
                // trailerBytes_ is never reset, so the whole trailer block, not each line, is held
                // to kMessageHeadLimit.
                if (++trailerBytes_ > kMessageHeadLimit || c == '\n' || c == '\0') return fail();
                if (c == '\r') state_ = State::kTrailerLf;
                break;
            case State::kTrailerLf:
                if (c != '\n') return fail();
                state_ = State::kTrailerStart;
                break;
            case State::kFinalLf:
                if (c != '\n') return fail();
                state_ = State::kDone;
                break;
            default:
                return fail();
        }
    }
    return used;
}

AnswerHead ReadAnswerHead(std::string_view head, bool headRequest, bool closeClient) {
    AnswerHead answer;
    const size_t lineEnd = head.find(kLineEnd);
    // The status line needs its CRLF and the head must end in CRLFCRLF: "HTTP/1.1 200 OK\r\n\r\n"
    // has lineEnd 15 and size 19.
    if (lineEnd == std::string_view::npos || head.size() < lineEnd + 4 ||
        head.substr(head.size() - 4) != "\r\n\r\n")
        return answer;
    const std::string_view statusLine = head.substr(0, lineEnd);
    // "HTTP/1.x NNN" and an optional reason.
    if (statusLine.size() < 12 || statusLine.substr(0, 7) != "HTTP/1." ||
        (statusLine[7] != '0' && statusLine[7] != '1') || statusLine[8] != ' ' ||
        (statusLine.size() > 12 && statusLine[12] != ' '))
        return answer;
    for (size_t i = 9; i < 12; ++i)
        if (statusLine[i] < '0' || statusLine[i] > '9') return answer;
    if (statusLine.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) return answer;
    // The three digits are read directly: "404" gives 4*100 + 0*10 + 4.
    answer.status = (statusLine[9] - '0') * 100 + (statusLine[10] - '0') * 10 + (statusLine[11] - '0');
    if (answer.status < 100) return answer;
    const bool http10 = statusLine[7] == '0';

    std::vector<HeaderField> fields;
    const size_t fieldsStart = lineEnd + kLineEnd.size();
    // The range runs from the first field up to, but not including, the blank line's CRLF, so a
    // head without fields gives empty text.
    if (!ParseHeaderFields(head.substr(fieldsStart, head.size() - 2 - fieldsStart), fields)) return answer;
    answer.valid = true;
    // A 101 answer is marked valid before any framing is read, and passes whole with its
    // hop-by-hop fields.
    if (answer.status == 101) {
        answer.forClient = std::string(head);
        return answer;
    }
    answer.interim = answer.status < 200;
    answer.serverCloses = HasToken(fields, "connection", "close") ||
                          (http10 && !HasToken(fields, "connection", "keep-alive"));
    // These answers have no body whatever their fields announce, so conflicting lengths in them
    // are never checked.
    if (answer.interim || headRequest || answer.status == 204 || answer.status == 304) {
        answer.framing = {BodyKind::kNone, 0};
    } else {
        answer.framing = BodyFraming(fields, false);
        if (answer.framing.kind == BodyKind::kInvalid) {
            answer.valid = false;
            return answer;
        }
    }
    // Interim answers never end the client's connection, because the final answer still has to
    // follow.
    answer.clientCloses = !answer.interim && (closeClient || answer.serverCloses ||
                                              answer.framing.kind == BodyKind::kUntilClose);
    answer.forClient.append(statusLine).append(kLineEnd);
    if (answer.clientCloses) answer.forClient.append("Connection: close\r\n");
    // The fields keep their spelling: only hop-by-hop ones are left out.
    std::string_view rest = head.substr(fieldsStart, head.size() - 2 - fieldsStart);
    // Each field came from exactly one CRLF-ended line, in the same order, so stepping through the
    // raw lines alongside the fields keeps each kept line's original spelling.
    for (const HeaderField& field : fields) {
        const size_t end = rest.find(kLineEnd);
        if (!IsHopByHop(field.name)) answer.forClient.append(rest.substr(0, end + kLineEnd.size()));
        rest.remove_prefix(end + kLineEnd.size());
    }
    answer.forClient.append(kLineEnd);
    return answer;
}

}  // namespace proxy
