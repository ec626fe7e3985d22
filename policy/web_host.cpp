#include "policy/web_host.h"

#include <idn2.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "app/encoding.h"
#include "app/utf.h"
#include "policy/keyword_text.h"

namespace policy {
namespace {

// Dots in other scripts that IDNA maps to ".": full-width, ideographic, half-width
// ideographic full stops.
constexpr std::string_view kOtherDots[] = {"\xEF\xBC\x8E", "\xE3\x80\x82", "\xEF\xBD\xA1"};

constexpr std::string_view kAsciiCompatiblePrefix = "xn--";

struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};

// Code points no domain may hold; the engine refuses a URL whose host has one.
constexpr std::array<bool, 128> kForbiddenDomainBytes = [] {
    std::array<bool, 128> table{};
    for (int c = 0; c <= 0x20; ++c) table[c] = true;
    table[0x7F] = true;
    for (char c : std::string_view("#%/:<>?@[\\]^|")) table[static_cast<unsigned char>(c)] = true;
    return table;
}();

bool IsForbiddenDomainByte(unsigned char c) { return c < 0x80 && kForbiddenDomainBytes[c]; }

bool HasForbiddenByte(std::string_view host) {
    for (char c : host)
        if (IsForbiddenDomainByte(static_cast<unsigned char>(c))) return true;
    return false;
}

bool IsAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

void AppendLowerAscii(std::string& out, std::string_view text) {
    for (char c : text) out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
}

std::string ReplaceOtherDots(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        bool dot = false;
        for (std::string_view other : kOtherDots) {
            if (text.substr(i, other.size()) == other) {
                out.push_back('.');
                i += other.size();
                dot = true;
                break;
            }
        }
        if (!dot) out.push_back(text[i++]);
    }
    return out;
}

// Label by label, so that plain ASCII labels keep the engine's lenient reading (no
// hyphen or length rules) and only international labels go through IDNA.
std::optional<std::string> ToAsciiHost(std::string_view host) {
    std::string out;
    out.reserve(host.size() * 2);
    for (;;) {
        const std::size_t dot = host.find('.');
        const std::string_view label = host.substr(0, dot);
        if (IsAscii(label)) {
            AppendLowerAscii(out, label);
        } else {
            char* converted = nullptr;
            const std::string input(label);
            const int rc = idn2_to_ascii_8z(input.c_str(), &converted, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
            std::unique_ptr<char, FreeDeleter> owned(converted);
            if (rc != IDN2_OK || !converted) return std::nullopt;
            out.append(converted);
        }
        if (dot == std::string_view::npos) break;
        out.push_back('.');
        host.remove_prefix(dot + 1);
    }
    return out;
}

// One part of an IPv4 address in decimal, octal ("0" first) or hex ("0x" first).
std::optional<std::uint64_t> Ipv4Number(std::string_view part) {
    if (part.empty()) return std::nullopt;
    int radix = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        radix = 16;
        part.remove_prefix(2);
    } else if (part.size() >= 2 && part[0] == '0') {
        radix = 8;
        part.remove_prefix(1);
    }
    std::uint64_t value = 0;
    for (char c : part) {
        const int digit = app::HexDigitValue(c);
        if (digit < 0 || digit >= radix) return std::nullopt;
        // Anything past 2^32 is out of range already; stop growing.
        if (value <= 0xFFFFFFFFull) value = value * static_cast<std::uint64_t>(radix) + static_cast<unsigned>(digit);
    }
    return value;
}

bool IsAllDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

bool EndsInANumber(std::string_view host) {
    const std::size_t dot = host.rfind('.');
    const std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
    return IsAllDigits(last) || ((last.starts_with("0x") || last.starts_with("0X")) && Ipv4Number(last).has_value());
}

std::string DottedIpv4(std::uint64_t address) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (!out.empty()) out.push_back('.');
        out.append(std::to_string((address >> shift) & 0xFF));
    }
    return out;
}

std::optional<std::string> Ipv4Host(std::string_view host) {
    std::uint64_t parts[4];
    std::size_t count = 0;
    for (;;) {
        const std::size_t dot = host.find('.');
        if (count == 4) return std::nullopt;
        const std::optional<std::uint64_t> n = Ipv4Number(host.substr(0, dot));
        if (!n) return std::nullopt;
        parts[count++] = *n;
        if (dot == std::string_view::npos) break;
        host.remove_prefix(dot + 1);
    }
    for (std::size_t i = 0; i + 1 < count; ++i)
        if (parts[i] > 255) return std::nullopt;
    const std::uint64_t lastLimit = 1ull << (8 * (5 - count));
    if (parts[count - 1] >= lastLimit) return std::nullopt;
    std::uint64_t address = parts[count - 1];
    for (std::size_t i = 0; i + 1 < count; ++i) address += parts[i] << (8 * (3 - i));
    return DottedIpv4(address);
}

using Ipv6Pieces = std::array<std::uint16_t, 8>;

// The eight 16-bit pieces of an IPv6 literal without its brackets, read as the engine's URL
// parser reads them (hex pieces of one to four digits, one "::", a dotted IPv4 tail), any
// case and leading zeros; nullopt when it is not an address. Leading zeros in the dotted
// tail, which the engine refuses, are read as decimal: such a host is never loaded anyway.
std::optional<Ipv6Pieces> Ipv6Address(std::string_view text) {
    Ipv6Pieces pieces{};
    std::size_t piece = 0;
    std::optional<std::size_t> compress;
    std::size_t i = 0;
    auto at = [&text](std::size_t index) { return index < text.size() ? text[index] : '\0'; };
    if (at(0) == ':') {
        if (at(1) != ':') return std::nullopt;
        i = 2;
        compress = ++piece;
    }
    while (i < text.size()) {
        if (piece == pieces.size()) return std::nullopt;
        if (text[i] == ':') {
            if (compress) return std::nullopt;
            ++i;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && app::HexDigitValue(at(i)) >= 0) {
            value = value * 16 + static_cast<unsigned>(app::HexDigitValue(at(i)));
            ++i;
            ++length;
        }
        if (at(i) == '.') {
            if (length == 0 || piece > 6) return std::nullopt;
            i -= length;
            for (int part = 0; part < 4; ++part) {
                if (part > 0) {
                    if (at(i) != '.') return std::nullopt;
                    ++i;
                }
                if (at(i) < '0' || at(i) > '9') return std::nullopt;
                unsigned number = 0;
                while (at(i) >= '0' && at(i) <= '9') {
                    number = number * 10 + static_cast<unsigned>(at(i) - '0');
                    if (number > 255) return std::nullopt;
                    ++i;
                }
                pieces[piece] = static_cast<std::uint16_t>(pieces[piece] * 256 + number);
                if (part == 1 || part == 3) ++piece;
            }
            if (i != text.size()) return std::nullopt;
            break;
        }
        if (at(i) == ':') {
            ++i;
            if (i == text.size()) return std::nullopt;
        } else if (i != text.size()) {
            return std::nullopt;
        }
        if (length == 0) return std::nullopt;
        pieces[piece++] = static_cast<std::uint16_t>(value);
    }
    if (compress) {
        // The pieces after "::" move to the end; the zeros they leave are the compressed run.
        const std::size_t after = piece - *compress;
        std::move_backward(pieces.begin() + static_cast<std::ptrdiff_t>(*compress),
                           pieces.begin() + static_cast<std::ptrdiff_t>(piece), pieces.end());
        std::fill(pieces.begin() + static_cast<std::ptrdiff_t>(*compress),
                  pieces.end() - static_cast<std::ptrdiff_t>(after), std::uint16_t{0});
    } else if (piece != pieces.size()) {
        return std::nullopt;
    }
    return pieces;
}

bool PiecesAreZero(const Ipv6Pieces& pieces, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
        if (pieces[i] != 0) return false;
    return true;
}

// The IPv4 address that reaching this IPv6 address reaches: IPv4-mapped (::ffff:a.b.c.d,
// which a dual-stack socket sends over IPv4), IPv4-compatible (::a.b.c.d, but not :: nor
// the loopback ::1) and the NAT64 well-known prefix (64:ff9b::/96, which a translator
// forwards to the IPv4 address). An IP entry blocks its address in every one of them.
std::optional<std::uint32_t> CarriedIpv4(const Ipv6Pieces& pieces) {
    const std::uint32_t low = std::uint32_t{pieces[6]} << 16 | pieces[7];
    if (PiecesAreZero(pieces, 0, 5) && pieces[5] == 0xFFFF) return low;
    if (PiecesAreZero(pieces, 0, 6) && low > 1) return low;
    if (pieces[0] == 0x64 && pieces[1] == 0xFF9B && PiecesAreZero(pieces, 2, 6)) return low;
    return std::nullopt;
}

// The address in the engine's own form: lower-case hex without leading zeros, the first
// longest run of two or more zero pieces written "::", in brackets. So every spelling of an
// address reaches the lists as one host, and one that carries an IPv4 address as that address.
std::optional<std::string> Ipv6Host(std::string_view raw) {
    if (raw.size() < 3 || raw.front() != '[' || raw.back() != ']') return std::nullopt;
    const std::optional<Ipv6Pieces> pieces = Ipv6Address(raw.substr(1, raw.size() - 2));
    if (!pieces) return std::nullopt;
    if (const std::optional<std::uint32_t> ipv4 = CarriedIpv4(*pieces)) return DottedIpv4(*ipv4);
    std::size_t runStart = pieces->size(), runLength = 0;
    for (std::size_t i = 0; i < pieces->size();) {
        std::size_t j = i;
        while (j < pieces->size() && (*pieces)[j] == 0) ++j;
        if (j - i > runLength && j - i >= 2) {
            runStart = i;
            runLength = j - i;
        }
        i = j == i ? i + 1 : j;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "[";
    for (std::size_t i = 0; i < pieces->size(); ++i) {
        if (i == runStart) {
            out.append(i == 0 ? "::" : ":");
            i += runLength - 1;
            continue;
        }
        const unsigned value = (*pieces)[i];
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned digit = (value >> shift) & 0xF;
            if (digit == 0 && !started && shift > 0) continue;
            started = true;
            out.push_back(kHex[digit]);
        }
        if (i + 1 < pieces->size()) out.push_back(':');
    }
    out.push_back(']');
    return out;
}

// Punycode (RFC 3492) to code points; nullopt when the text is not Punycode. Decoding only,
// for matching: whether the label is valid IDNA is the engine's concern.
std::optional<std::u32string> PunycodeDecode(std::string_view text) {
    constexpr std::uint32_t kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700;
    constexpr std::uint32_t kMax = 0x7FFFFFFF;
    auto adapt = [](std::uint32_t delta, std::uint32_t points, bool first) {
        delta = first ? delta / kDamp : delta / 2;
        delta += delta / points;
        std::uint32_t k = 0;
        while (delta > ((kBase - kTMin) * kTMax) / 2) {
            delta /= kBase - kTMin;
            k += kBase;
        }
        return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
    };
    std::u32string out;
    const std::size_t dash = text.rfind('-');
    std::size_t in = 0;
    if (dash != std::string_view::npos) {
        for (char c : text.substr(0, dash)) {
            if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
            out.push_back(static_cast<unsigned char>(c));
        }
        in = dash + 1;
    }
    std::uint32_t n = 0x80, i = 0, bias = 72;
    while (in < text.size()) {
        const std::uint32_t oldI = i;
        std::uint32_t w = 1;
        for (std::uint32_t k = kBase;; k += kBase) {
            if (in >= text.size()) return std::nullopt;
            const char c = text[in++];
            std::uint32_t digit;
            if (c >= 'a' && c <= 'z') digit = static_cast<std::uint32_t>(c - 'a');
            else if (c >= 'A' && c <= 'Z') digit = static_cast<std::uint32_t>(c - 'A');
            else if (c >= '0' && c <= '9') digit = static_cast<std::uint32_t>(c - '0') + 26;
            else return std::nullopt;
            if (digit > (kMax - i) / w) return std::nullopt;
            i += digit * w;
            const std::uint32_t t = k <= bias ? kTMin : k >= bias + kTMax ? kTMax : k - bias;
            if (digit < t) break;
            if (w > kMax / (kBase - t)) return std::nullopt;
            w *= kBase - t;
        }
        const auto points = static_cast<std::uint32_t>(out.size() + 1);
        bias = adapt(i - oldI, points, oldI == 0);
        if (i / points > kMax - n) return std::nullopt;
        n += i / points;
        i %= points;
        if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return std::nullopt;
        out.insert(out.begin() + i, static_cast<char32_t>(n));
        ++i;
    }
    return out;
}

// A host that needs decoding or IDNA.
std::optional<std::string> ConvertedHost(std::string_view raw) {
    const std::string decoded = app::PercentDecode(raw);
    if (HasForbiddenByte(decoded)) return std::nullopt;
    std::optional<std::string> host;
    if (IsAscii(decoded)) {
        host.emplace();
        AppendLowerAscii(*host, decoded);
        return host;
    }
    host = ToAsciiHost(ReplaceOtherDots(decoded));
    if (!host || HasForbiddenByte(*host)) return std::nullopt;
    return host;
}

}  // namespace

std::optional<std::string> ParseWebHost(std::string_view raw) {
    if (raw.empty()) return std::nullopt;
    if (raw.front() == '[') return Ipv6Host(raw);
    std::optional<std::string> host(std::in_place);
    host->reserve(raw.size());
    for (char c : raw) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80 || c == '%') {
            host = ConvertedHost(raw);
            if (!host) return std::nullopt;
            break;
        }
        if (IsForbiddenDomainByte(byte)) return std::nullopt;
        host->push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    while (!host->empty() && host->back() == '.') host->pop_back();
    // Only dots: no list can name such a host, nor can a rebuilt URL carry it.
    if (host->empty()) return std::nullopt;
    if (EndsInANumber(*host)) return Ipv4Host(*host);
    return host;
}

std::string KeywordLabel(std::string_view label) {
    if (label.size() > kAsciiCompatiblePrefix.size() && label.starts_with(kAsciiCompatiblePrefix)) {
        if (std::optional<std::u32string> decoded = PunycodeDecode(label.substr(kAsciiCompatiblePrefix.size()))) {
            std::string text;
            for (char32_t c : *decoded) app::AppendUtf8(text, c);
            return FoldText(text);
        }
    }
    return FoldText(label);
}

}  // namespace policy
