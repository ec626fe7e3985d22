#include "engine/web_message_bridge.h"

#include <cstdio>

namespace engine {

std::string WebMessageBridgeScript(std::string_view postExpression) {
    std::string script = R"JS((function () {
  if (window.chrome && window.chrome.webview) return;
  const listeners = [];
  const send = (text) => { )JS";
    script += postExpression;
    script += R"JS(; };
  const webview = {
    postMessage(message) { send(JSON.stringify(message)); },
    addEventListener(type, listener) { if (type === 'message') listeners.push(listener); },
    removeEventListener(type, listener) {
      const i = listeners.indexOf(listener);
      if (type === 'message' && i >= 0) listeners.splice(i, 1);
    },
  };
  Object.defineProperty(webview, '__deliver', {
    value(text) {
      const data = JSON.parse(text);
      for (const listener of listeners.slice()) {
        try { listener({ data }); } catch (e) { console.error(e); }
      }
    },
  });
  window.chrome = window.chrome || {};
  window.chrome.webview = webview;
})();)JS";
    return script;
}

std::string DeliveryScript(std::string_view json) {
    return "window.chrome && window.chrome.webview && window.chrome.webview.__deliver(" +
           JsStringLiteral(json) + ");";
}

std::string JsStringLiteral(std::string_view text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '<': out += "\\u003c"; break;
            default:
                if (c < 0x20) {
                    char buffer[8];
                    std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                    out += buffer;
                } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                           (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                            static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
                    // Line and paragraph separators end a string literal in older engines.
                    out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
                    i += 2;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    return out;
}

}  // namespace engine
