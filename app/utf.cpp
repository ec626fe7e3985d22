#include "app/utf.h"

namespace app {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

}  // namespace

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

Utf8Lead ReadUtf8Lead(unsigned char byte) {
    Utf8Lead lead;
    if (byte < 0x80) {
        lead.length = 1;
        lead.bits = byte;
    } else if (byte >= 0xC2 && byte <= 0xDF) {
        lead.length = 2;
        lead.bits = byte & 0x1F;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        lead.length = 3;
        lead.bits = byte & 0x0F;
        if (byte == 0xE0) lead.low = 0xA0;
        if (byte == 0xED) lead.high = 0x9F;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        lead.length = 4;
        lead.bits = byte & 0x07;
        if (byte == 0xF0) lead.low = 0x90;
        if (byte == 0xF4) lead.high = 0x8F;
    }
    return lead;
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        }
        const Utf8Lead start = ReadUtf8Lead(lead);
        if (start.length == 0) {
            out.push_back(static_cast<char16_t>(kReplacement));
            ++i;
            continue;
        }
        const size_t length = start.length;
        char32_t cp = start.bits;
        unsigned char low = start.low, high = start.high;
        size_t taken = 1;
        bool complete = true;
        for (; taken < length; ++taken) {
            if (i + taken >= text.size()) {
                complete = false;
                break;
            }
            const unsigned char next = static_cast<unsigned char>(text[i + taken]);
            if (next < low || next > high) {
                complete = false;
                break;
            }
            low = 0x80;
            high = 0xBF;
            cp = (cp << 6) | (next & 0x3F);
        }
        AppendUtf16(out, complete ? cp : kReplacement);
        i += taken;
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

}  // namespace app
