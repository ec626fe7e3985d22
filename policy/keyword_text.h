#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

// Text as the keyword filter compares it: UTF-8 decoded, case-folded, split into words.
namespace policy {

// Simple case folding for Latin, Greek, Cyrillic, Armenian and Georgian, with two
// deliberate choices: the Turkish I, İ, ı and i all fold to "i" (an operator's keyword
// then matches whichever way a page writes it), and full-width Latin letters and digits
// fold to their ASCII forms.
[[nodiscard]] char32_t FoldCase(char32_t c);

// The UTF-8 text with every code point case-folded and the characters that only decorate
// a word (see AnyTextToken) left out; bytes that are not UTF-8 are kept.
[[nodiscard]] std::string FoldText(std::string_view text);

// Calls onToken(token) for each word of the text, in order, until it returns true; the
// result is whether it did. A word is a maximal run of letters of one script, digits
// and combining marks, case-folded. Punctuation, spaces, symbols and bytes that are not
// UTF-8 separate words; a letter of another script starts a new word (so that "sexсекс"
// is two words); zero-width characters, the Arabic tatweel and Arabic vowel marks are
// skipped, as they only decorate a word. With formEncoded, "+" and "%" with two hex
// digits are decoded first, exactly as a form decoder does. Words longer than
// `longest` bytes after folding are not reported.
using TokenSink = bool (*)(void* context, std::string_view token);
bool AnyTextToken(std::string_view text, bool formEncoded, std::size_t longest, TokenSink sink, void* context);

template <typename OnToken>
bool AnyTextToken(std::string_view text, bool formEncoded, std::size_t longest, OnToken&& onToken) {
    using Sink = std::remove_reference_t<OnToken>;
    return AnyTextToken(
        text, formEncoded, longest,
        [](void* context, std::string_view token) { return static_cast<bool>((*static_cast<Sink*>(context))(token)); },
        static_cast<void*>(&onToken));
}

}  // namespace policy
