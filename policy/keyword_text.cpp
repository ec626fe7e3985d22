#include "policy/keyword_text.h"

#include <algorithm>
#include <cstdint>

#include "app/encoding.h"
#include "app/utf.h"

namespace policy {
namespace {

constexpr char32_t kBroken = 0xFFFFFFFF;
constexpr char32_t kEnd = 0xFFFFFFFE;

// Bytes of the text, form-decoded on the way when asked to.
class ByteReader {
public:
    ByteReader(std::string_view text, bool formEncoded) : text_(text), form_(formEncoded) {}

    [[nodiscard]] int Peek(std::size_t& width) const {
        width = 1;
        if (pos_ >= text_.size()) return -1;
        const char c = text_[pos_];
        if (form_) {
            if (c == '+') return ' ';
            if (c == '%' && pos_ + 2 < text_.size() && app::HexDigitValue(text_[pos_ + 1]) >= 0 &&
                app::HexDigitValue(text_[pos_ + 2]) >= 0) {
                width = 3;
                return app::HexDigitValue(text_[pos_ + 1]) * 16 + app::HexDigitValue(text_[pos_ + 2]);
            }
        }
        return static_cast<unsigned char>(c);
    }
    void Skip(std::size_t width) { pos_ += width; }
    [[nodiscard]] std::size_t pos() const { return pos_; }

private:
    std::string_view text_;
    bool form_;
    std::size_t pos_ = 0;
};

// One code point; kBroken for a byte that does not begin a well-formed UTF-8 sequence (a
// byte that breaks a sequence off is left for the next call), kEnd at the end.
char32_t NextCodePoint(ByteReader& reader) {
    std::size_t width = 0;
    const int first = reader.Peek(width);
    if (first < 0) return kEnd;
    reader.Skip(width);
    const app::Utf8Lead lead = app::ReadUtf8Lead(static_cast<unsigned char>(first));
    if (lead.length == 0) return kBroken;
    char32_t cp = lead.bits;
    unsigned char low = lead.low, high = lead.high;
    for (std::size_t i = 1; i < lead.length; ++i) {
        const int next = reader.Peek(width);
        if (next < low || next > high) return kBroken;
        reader.Skip(width);
        cp = (cp << 6) | (static_cast<char32_t>(next) & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    return cp;
}

// Upper and lower case alternate through these ranges, the upper case letter first.
constexpr bool InAlternatingRange(char32_t c, char32_t first, char32_t last) { return c >= first && c <= last; }

char32_t FoldAlternating(char32_t c, char32_t first) { return ((c - first) % 2 == 0) ? c + 1 : c; }

enum class Kind : std::uint8_t {
    Separator,  // ends a word
    Skipped,    // decorates a word: neither part of it nor a break
    Joiner,     // digits and combining marks: part of a word of any script
    Letter,     // part of a word of its script
};

enum Script : std::uint8_t {
    kNoScript,
    kLatin,
    kGreek,
    kCyrillic,
    kArmenian,
    kHebrew,
    kArabic,
    kIndic,
    kSoutheastAsian,
    kGeorgian,
    kHangul,
    kHan,
    kOtherScript,
};

struct CharClass {
    char32_t first;
    char32_t last;
    Kind kind;
    Script script;
};

constexpr Kind S = Kind::Separator;
constexpr Kind K = Kind::Skipped;
constexpr Kind J = Kind::Joiner;
constexpr Kind L = Kind::Letter;

// Code points beyond ASCII, in order. What is not listed counts as a letter of a script
// of its own, so that unknown letters neither break words nor join the listed scripts.
constexpr CharClass kClasses[] = {
    {0x80, 0xA9, S, kNoScript},        {0xAA, 0xAA, L, kLatin},           {0xAB, 0xAC, S, kNoScript},
    {0xAD, 0xAD, K, kNoScript},        {0xAE, 0xB4, S, kNoScript},        {0xB5, 0xB5, L, kGreek},
    {0xB6, 0xB9, S, kNoScript},        {0xBA, 0xBA, L, kLatin},           {0xBB, 0xBF, S, kNoScript},
    {0xC0, 0xD6, L, kLatin},           {0xD7, 0xD7, S, kNoScript},        {0xD8, 0xF6, L, kLatin},
    {0xF7, 0xF7, S, kNoScript},        {0xF8, 0x2AF, L, kLatin},          {0x2B0, 0x36F, J, kNoScript},
    {0x370, 0x374, L, kGreek},         {0x375, 0x375, S, kNoScript},      {0x376, 0x37D, L, kGreek},
    {0x37E, 0x37E, S, kNoScript},      {0x37F, 0x383, L, kGreek},         {0x384, 0x385, S, kNoScript},
    {0x386, 0x386, L, kGreek},         {0x387, 0x387, S, kNoScript},      {0x388, 0x3FF, L, kGreek},
    {0x400, 0x481, L, kCyrillic},      {0x482, 0x482, S, kNoScript},      {0x483, 0x489, J, kNoScript},
    {0x48A, 0x52F, L, kCyrillic},      {0x530, 0x559, L, kArmenian},      {0x55A, 0x55F, S, kNoScript},
    {0x560, 0x588, L, kArmenian},      {0x589, 0x58F, S, kNoScript},      {0x590, 0x5BD, L, kHebrew},
    {0x5BE, 0x5BE, S, kNoScript},      {0x5BF, 0x5BF, L, kHebrew},        {0x5C0, 0x5C0, S, kNoScript},
    {0x5C1, 0x5C2, L, kHebrew},        {0x5C3, 0x5C3, S, kNoScript},      {0x5C4, 0x5C5, L, kHebrew},
    {0x5C6, 0x5C6, S, kNoScript},      {0x5C7, 0x5F2, L, kHebrew},        {0x5F3, 0x60F, S, kNoScript},
    {0x610, 0x61A, K, kNoScript},      {0x61B, 0x61F, S, kNoScript},      {0x620, 0x63F, L, kArabic},
    {0x640, 0x640, K, kNoScript},      {0x641, 0x64A, L, kArabic},        {0x64B, 0x65F, K, kNoScript},
    {0x660, 0x669, J, kNoScript},      {0x66A, 0x66D, S, kNoScript},      {0x66E, 0x66F, L, kArabic},
    {0x670, 0x670, K, kNoScript},      {0x671, 0x6D3, L, kArabic},        {0x6D4, 0x6D4, S, kNoScript},
    {0x6D5, 0x6DC, L, kArabic},        {0x6DD, 0x6DE, S, kNoScript},      {0x6DF, 0x6E8, L, kArabic},
    {0x6E9, 0x6E9, S, kNoScript},      {0x6EA, 0x6EF, L, kArabic},        {0x6F0, 0x6F9, J, kNoScript},
    {0x6FA, 0x6FF, L, kArabic},        {0x700, 0x70F, S, kNoScript},      {0x750, 0x77F, L, kArabic},
    {0x870, 0x8FF, L, kArabic},        {0x900, 0x963, L, kIndic},         {0x964, 0x965, S, kNoScript},
    {0x966, 0xDFF, L, kIndic},         {0xE00, 0xEFF, L, kSoutheastAsian}, {0x10A0, 0x10FF, L, kGeorgian},
    {0x1100, 0x11FF, L, kHangul},      {0x1AB0, 0x1AFF, J, kNoScript},    {0x1C80, 0x1C8F, L, kCyrillic},
    {0x1C90, 0x1CBF, L, kGeorgian},    {0x1D00, 0x1DBF, L, kLatin},       {0x1DC0, 0x1DFF, J, kNoScript},
    {0x1E00, 0x1EFF, L, kLatin},       {0x1F00, 0x1FFF, L, kGreek},       {0x2000, 0x200A, S, kNoScript},
    {0x200B, 0x200F, K, kNoScript},    {0x2010, 0x2029, S, kNoScript},    {0x202A, 0x202E, K, kNoScript},
    {0x202F, 0x205F, S, kNoScript},    {0x2060, 0x206F, K, kNoScript},    {0x2070, 0x2BFF, S, kNoScript},
    {0x2C60, 0x2C7F, L, kLatin},       {0x2D00, 0x2D2F, L, kGeorgian},    {0x2DE0, 0x2DFF, J, kNoScript},
    {0x2E00, 0x3004, S, kNoScript},    {0x3005, 0x3007, L, kHan},         {0x3008, 0x3020, S, kNoScript},
    {0x3021, 0x302F, L, kHan},         {0x3030, 0x3030, S, kNoScript},    {0x3031, 0x3035, L, kHan},
    {0x3036, 0x303F, S, kNoScript},    {0x3040, 0x30FA, L, kHan},         {0x30FB, 0x30FB, S, kNoScript},
    {0x30FC, 0x312F, L, kHan},         {0x3130, 0x318F, L, kHangul},      {0x3190, 0x31FF, L, kHan},
    {0x3200, 0x33FF, S, kNoScript},    {0x3400, 0x4DBF, L, kHan},         {0x4DC0, 0x4DFF, S, kNoScript},
    {0x4E00, 0x9FFF, L, kHan},         {0xA640, 0xA69F, L, kCyrillic},    {0xA720, 0xA7FF, L, kLatin},
    {0xAB30, 0xAB6F, L, kLatin},       {0xAC00, 0xD7FF, L, kHangul},      {0xD800, 0xF8FF, S, kNoScript},
    {0xF900, 0xFAFF, L, kHan},         {0xFB00, 0xFB06, L, kLatin},       {0xFB13, 0xFB17, L, kArmenian},
    {0xFB1D, 0xFB4F, L, kHebrew},      {0xFB50, 0xFD3D, L, kArabic},      {0xFD3E, 0xFD4F, S, kNoScript},
    {0xFD50, 0xFDFB, L, kArabic},      {0xFDFC, 0xFDFF, S, kNoScript},    {0xFE00, 0xFE0F, K, kNoScript},
    {0xFE10, 0xFE1F, S, kNoScript},    {0xFE20, 0xFE2F, J, kNoScript},    {0xFE30, 0xFE6F, S, kNoScript},
    {0xFE70, 0xFEFC, L, kArabic},      {0xFEFD, 0xFEFE, S, kNoScript},    {0xFEFF, 0xFEFF, K, kNoScript},
    {0xFF00, 0xFF0F, S, kNoScript},    {0xFF10, 0xFF19, J, kNoScript},    {0xFF1A, 0xFF20, S, kNoScript},
    {0xFF21, 0xFF3A, L, kLatin},       {0xFF3B, 0xFF40, S, kNoScript},    {0xFF41, 0xFF5A, L, kLatin},
    {0xFF5B, 0xFF65, S, kNoScript},    {0xFF66, 0xFF9F, L, kHan},         {0xFFA0, 0xFFDC, L, kHangul},
    {0xFFDD, 0xFFFF, S, kNoScript},    {0x1F000, 0x1FBFF, S, kNoScript},  {0x20000, 0x3FFFF, L, kHan},
    {0xE0000, 0xE0FFF, K, kNoScript},  {0xF0000, 0x10FFFF, S, kNoScript},
};

constexpr bool ClassesInOrder() {
    for (std::size_t i = 0; i < std::size(kClasses); ++i) {
        if (kClasses[i].first > kClasses[i].last) return false;
        if (i > 0 && kClasses[i - 1].last >= kClasses[i].first) return false;
    }
    return true;
}
static_assert(ClassesInOrder());

CharClass Classify(char32_t c) {
    if (c < 0x80) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return {c, c, L, kLatin};
        if (c >= '0' && c <= '9') return {c, c, J, kNoScript};
        return {c, c, S, kNoScript};
    }
    const CharClass* end = std::end(kClasses);
    const CharClass* it =
        std::upper_bound(std::begin(kClasses), end, c, [](char32_t v, const CharClass& r) { return v < r.first; });
    if (it != std::begin(kClasses) && c <= (it - 1)->last) return *(it - 1);
    return {c, c, L, kOtherScript};
}

// The word being gathered: in a small fixed buffer while words are short enough to be
// keywords, which is all a compiled policy ever asks for.
class Word {
public:
    explicit Word(std::size_t longest) : longest_(longest), large_(longest > sizeof small_) {}

    void AppendByte(char byte) {
        if (tooLong_) return;
        if (size_ + 1 > longest_) {
            tooLong_ = true;
            return;
        }
        if (large_) {
            text_.push_back(byte);
        } else {
            small_[size_] = byte;
        }
        ++size_;
    }
    void Append(char32_t cp) {
        std::string encoded;
        app::AppendUtf8(encoded, cp);
        if (size_ + encoded.size() > longest_) tooLong_ = true;
        for (char byte : encoded) AppendByte(byte);
    }
    [[nodiscard]] bool reportable() const { return size_ > 0 && !tooLong_; }
    [[nodiscard]] std::string_view text() const {
        return large_ ? std::string_view(text_) : std::string_view(small_, size_);
    }
    void Clear() {
        size_ = 0;
        tooLong_ = false;
        text_.clear();
    }

private:
    std::size_t longest_;
    bool large_;
    char small_[64];
    std::string text_;
    std::size_t size_ = 0;
    bool tooLong_ = false;
};

}  // namespace

char32_t FoldCase(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 0x20 : c;
    if (c < 0x100) {
        if (c == 0xB5) return 0x3BC;
        if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
        return c;
    }
    if (c == 0x130 || c == 0x131) return 'i';
    if (c == 0x178) return 0xFF;
    if (c == 0x17F) return 's';
    if (InAlternatingRange(c, 0x100, 0x12F)) return FoldAlternating(c, 0x100);
    if (InAlternatingRange(c, 0x132, 0x137)) return FoldAlternating(c, 0x132);
    if (InAlternatingRange(c, 0x139, 0x148)) return FoldAlternating(c, 0x139);
    if (InAlternatingRange(c, 0x14A, 0x177)) return FoldAlternating(c, 0x14A);
    if (InAlternatingRange(c, 0x179, 0x17E)) return FoldAlternating(c, 0x179);
    if (InAlternatingRange(c, 0x1CD, 0x1DC)) return FoldAlternating(c, 0x1CD);
    if (InAlternatingRange(c, 0x1DE, 0x1EF)) return FoldAlternating(c, 0x1DE);
    if (InAlternatingRange(c, 0x1F8, 0x21F)) return FoldAlternating(c, 0x1F8);
    if (InAlternatingRange(c, 0x222, 0x233)) return FoldAlternating(c, 0x222);
    if (c >= 0x370 && c <= 0x3FF) {
        if (c == 0x386) return 0x3AC;
        if (c >= 0x388 && c <= 0x38A) return c + 37;
        if (c == 0x38C) return 0x3CC;
        if (c == 0x38E || c == 0x38F) return c + 63;
        if ((c >= 0x391 && c <= 0x3A1) || (c >= 0x3A3 && c <= 0x3AB)) return c + 0x20;
        switch (c) {
            case 0x3C2: return 0x3C3;
            case 0x3CF: return 0x3D7;
            case 0x3D0: return 0x3B2;
            case 0x3D1: return 0x3B8;
            case 0x3D5: return 0x3C6;
            case 0x3D6: return 0x3C0;
            case 0x3F0: return 0x3BA;
            case 0x3F1: return 0x3C1;
            case 0x3F5: return 0x3B5;
            default: break;
        }
        if (InAlternatingRange(c, 0x3D8, 0x3EF)) return FoldAlternating(c, 0x3D8);
        return c;
    }
    if (c >= 0x400 && c <= 0x52F) {
        if (c <= 0x40F) return c + 0x50;
        if (c <= 0x42F) return c + 0x20;
        if (c == 0x4C0) return 0x4CF;
        if (InAlternatingRange(c, 0x460, 0x481)) return FoldAlternating(c, 0x460);
        if (InAlternatingRange(c, 0x48A, 0x4BF)) return FoldAlternating(c, 0x48A);
        if (InAlternatingRange(c, 0x4C1, 0x4CE)) return FoldAlternating(c, 0x4C1);
        if (InAlternatingRange(c, 0x4D0, 0x52F)) return FoldAlternating(c, 0x4D0);
        return c;
    }
    if (c >= 0x531 && c <= 0x556) return c + 0x30;
    if (c >= 0x10A0 && c <= 0x10C5) return c + 0x1C60;
    if (c >= 0x1C90 && c <= 0x1CBF && c != 0x1CBB && c != 0x1CBC) return c - 0xBC0;
    if (c == 0x1E9E) return 0xDF;
    if (InAlternatingRange(c, 0x1E00, 0x1E95)) return FoldAlternating(c, 0x1E00);
    if (InAlternatingRange(c, 0x1EA0, 0x1EFF)) return FoldAlternating(c, 0x1EA0);
    if (c >= 0x1F00 && c <= 0x1F6F) {
        // Greek with breathings: each group of eight capitals follows its eight small letters.
        const char32_t inGroup = c & 0xF;
        if (inGroup >= 8) {
            const char32_t small = c - 8;
            const bool gap = (c >= 0x1F1E && c <= 0x1F1F) || (c >= 0x1F4E && c <= 0x1F4F) ||
                             (c >= 0x1F58 && c <= 0x1F5F && (c & 1) == 0);
            if (!gap) return small;
        }
        return c;
    }
    if (c >= 0xFF21 && c <= 0xFF3A) return c - 0xFF21 + 'a';
    if (c >= 0xFF41 && c <= 0xFF5A) return c - 0xFF41 + 'a';
    if (c >= 0xFF10 && c <= 0xFF19) return c - 0xFF10 + '0';
    return c;
}

std::string FoldText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    ByteReader reader(text, false);
    for (;;) {
        const std::size_t start = reader.pos();
        const char32_t cp = NextCodePoint(reader);
        if (cp == kEnd) break;
        if (cp == kBroken) {
            out.append(text.substr(start, reader.pos() - start));
        } else if (Classify(cp).kind != Kind::Skipped) {
            app::AppendUtf8(out, FoldCase(cp));
        }
    }
    return out;
}

bool AnyTextToken(std::string_view text, bool formEncoded, std::size_t longest, TokenSink sink, void* context) {
    ByteReader reader(text, formEncoded);
    Word word(longest);
    Script wordScript = kNoScript;
    auto flush = [&]() {
        const bool hit = word.reportable() && sink(context, word.text());
        word.Clear();
        wordScript = kNoScript;
        return hit;
    };
    for (;;) {
        std::size_t width = 0;
        const int byte = reader.Peek(width);
        if (byte < 0) break;
        if (byte < 0x80) {
            // Most of every address is ASCII: letters, digits and separators without a lookup.
            const char c = static_cast<char>(byte);
            if (c >= '0' && c <= '9') {
                word.AppendByte(c);
            } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
                if (wordScript != kNoScript && wordScript != kLatin && flush()) return true;
                wordScript = kLatin;
                word.AppendByte(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
            } else if (flush()) {
                return true;
            }
            reader.Skip(width);
            continue;
        }
        const char32_t cp = NextCodePoint(reader);
        const CharClass cls = cp == kBroken ? CharClass{0, 0, S, kNoScript} : Classify(cp);
        switch (cls.kind) {
            case Kind::Skipped: continue;
            case Kind::Separator:
                if (flush()) return true;
                continue;
            case Kind::Letter:
                if (wordScript != kNoScript && wordScript != cls.script && flush()) return true;
                wordScript = cls.script;
                break;
            case Kind::Joiner: break;
        }
        word.Append(FoldCase(cp));
    }
    return flush();
}

}  // namespace policy
