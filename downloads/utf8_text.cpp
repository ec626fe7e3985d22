#include "downloads/utf8_text.h"

#include "app/utf.h"

namespace downloads {

std::string ValidUtf8(std::string_view text) { return app::Utf16ToUtf8(app::Utf8ToUtf16(text)); }

std::string CutUtf8(std::string_view text, size_t limit) {
    if (text.size() <= limit) return std::string(text);
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return std::string(text.substr(0, end));
}

}  // namespace downloads
