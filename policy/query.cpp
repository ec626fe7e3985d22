/*
 * Reads and rewrites query strings split on "&": GetQueryParam returns the form-decoded value of
 * the first piece whose raw name matches, CountQueryParam tallies every piece whose decoded name
 * matches, and SetQueryParam drops those pieces and appends one new pair.
 */
#include "policy/query.h"

#include "app/encoding.h"

namespace policy {
namespace {

// A piece without "=" is all name.
std::string_view NamePart(std::string_view piece) { return piece.substr(0, piece.find('=')); }

// A server reads "saf%65" and "safe" as one name.
bool DecodedNameIs(std::string_view piece, std::string_view name) {
    const std::string_view raw = NamePart(piece);
    if (raw.find_first_of("%+") == std::string_view::npos) return raw == name;
    return app::FormDecode(raw) == name;
}

// Calls visit(piece) for each "&"-separated piece, empty ones included.
template <typename Visit>
void ForEachPiece(std::string_view query, Visit visit) {
    for (;;) {
        size_t amp = query.find('&');
        // Stops when visit returns false. "a&&b" visits "a", "", "b", and an empty query visits
        // one empty piece.
        if (!visit(query.substr(0, amp))) return;
        if (amp == std::string_view::npos) return;
        query.remove_prefix(amp + 1);
    }
}

}  // namespace

std::string GetQueryParam(std::string_view query, std::string_view name) {
    std::string value;
    ForEachPiece(query, [&](std::string_view piece) {
        // Names are compared undecoded here; a matching piece without "=" leaves the value empty.
        if (NamePart(piece) != name) return true;
        size_t eq = piece.find('=');
        if (eq != std::string_view::npos) value = app::FormDecode(piece.substr(eq + 1));
        return false;
    });
    return value;
}

ParamOccurrences CountQueryParam(std::string_view query, std::string_view name, std::string_view value) {
    ParamOccurrences occurrences;
    ForEachPiece(query, [&](std::string_view piece) {
        // Empty pieces are skipped, so "&&" adds nothing to the count.
        if (piece.empty() || !DecodedNameIs(piece, name)) return true;
        const size_t eq = piece.find('=');
        const std::string_view raw = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
        ++occurrences.count;
        occurrences.anyNonEmpty = occurrences.anyNonEmpty || !raw.empty();
        const bool equal = raw.find_first_of("%+") == std::string_view::npos ? raw == value : app::FormDecode(raw) == value;
        if (equal) ++occurrences.equal;
        return true;
    });
    return occurrences;
}

std::string SetQueryParam(std::string_view query, std::string_view name, std::string_view value) {
    std::string out;
    out.reserve(query.size() + name.size() + value.size() + 2);
    ForEachPiece(query, [&](std::string_view piece) {
        // Example: "q=cats&safe=off&&x" with name "safe" and value "active" becomes
        // "q=cats&x&safe=active": matching and empty pieces are dropped, and the new pair is
        // appended as given, unencoded.
        if (!piece.empty() && !DecodedNameIs(piece, name)) {
            if (!out.empty()) out.push_back('&');
            out.append(piece);
        }
        return true;
    });
    if (!out.empty()) out.push_back('&');
    out.append(name).append("=").append(value);
    return out;
}

}  // namespace policy
