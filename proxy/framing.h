#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace proxy {

// How far a message's body reaches, read from its head.
enum class BodyKind {
    kNone,        // no body at all
    kLength,      // exactly `length` bytes
    kChunked,     // chunks up to the last one and its trailers
    kUntilClose,  // everything up to the sender's end of stream
    kInvalid,     // the head contradicts itself: no length can be trusted
};

struct Framing {
    BodyKind kind = BodyKind::kNone;
    uint64_t length = 0;
};

// The longest head (request or answer) and the largest trailer block taken.
inline constexpr size_t kMessageHeadLimit = 65536;

struct HeaderField {
    std::string name;  // lower case
    std::string value;  // without surrounding blanks
};

// The header fields of a head's lines (everything after the start line up to, not including,
// the blank line). False when any line is not a plain "name: value" ended by CRLF: a bare
// CR or LF, a folded line, a blank or other non-token byte in a name, a NUL.
bool ParseHeaderFields(std::string_view lines, std::vector<HeaderField>& fields);

// The comma-separated list values of every field of that name, lower case and trimmed.
std::vector<std::string> ListValues(const std::vector<HeaderField>& fields, std::string_view name);

// The framing the Content-Length and Transfer-Encoding fields give. A request without either
// has no body; an answer without either runs until the server closes. Both at once, lengths
// that differ or are not plain digits, and a request whose coding is anything but "chunked"
// are kInvalid; an answer whose final coding is not chunked runs until close.
Framing BodyFraming(const std::vector<HeaderField>& fields, bool isRequest);

// Follows a body as its bytes arrive and says where it ends. Chunked bodies are checked
// strictly: hexadecimal sizes of at most 15 digits, CRLF line ends, bounded extensions and
// trailers.
class BodyReader {
public:
    explicit BodyReader(Framing framing);

    // How many of the bytes belong to the body; fewer than given only once it is Done() or
    // Failed(). Bytes after the end are the caller's.
    size_t Take(std::string_view bytes);
    bool Done() const { return state_ == State::kDone; }
    bool Failed() const { return state_ == State::kFailed; }
    // The sender's end of stream: a body that runs until close is then complete.
    void EndOfStream();

private:
    enum class State {
        kData,          // `left_` bytes of a length body or of a chunk
        kSize,          // hex digits of a chunk size
        kExtension,     // after the size, up to CR
        kSizeLf,        // the LF after a size line's CR
        kDataCr,        // the CR after a chunk's data
        kDataLf,
        kTrailerStart,  // start of a trailer line, or the final CRLF
        kTrailerLine,
        kTrailerLf,
        kFinalLf,
        kUntilClose,
        kDone,
        kFailed,
    };
    State state_ = State::kFailed;
    bool chunked_ = false;
    uint64_t left_ = 0;
    int digits_ = 0;
    size_t lineBytes_ = 0;
    size_t trailerBytes_ = 0;
};

// A server's answer head, read with the request it answers in mind.
struct AnswerHead {
    bool valid = false;
    int status = 0;
    // 1xx other than 101: another head follows.
    bool interim = false;
    Framing framing;
    // The server asked to end its connection after this answer (or spoke HTTP/1.0).
    bool serverCloses = false;
    // The client's connection ends with this answer: it was asked to, the server closes, or
    // the body runs until close.
    bool clientCloses = false;
    // The head as the client gets it: hop-by-hop fields (Connection, Keep-Alive,
    // Proxy-Connection) gone, with "Connection: close" after the status line when the
    // client's connection ends. 101 answers pass whole.
    std::string forClient;
};

// head: the status line up to and including the blank line. headRequest: the request
// was HEAD, so the answer has no body whatever it announces. closeClient: the client's
// connection ends after this answer whatever the server says.
AnswerHead ReadAnswerHead(std::string_view head, bool headRequest, bool closeClient);

}  // namespace proxy
