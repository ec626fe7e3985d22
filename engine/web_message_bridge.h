#pragma once

#include <string>
#include <string_view>

namespace engine {

// Gives pages the web-view messaging they are written for: window.chrome.webview with
// postMessage(object) and "message" listeners whose event.data is the parsed JSON. The
// backend supplies how a text reaches the host (`postExpression`, called with the JSON
// text as `text`) and delivers host messages through DeliveryScript.
std::string WebMessageBridgeScript(std::string_view postExpression);

// A script that hands one JSON text to the page's message listeners. The text travels as
// a quoted string and is parsed in the page, so no input can become code.
std::string DeliveryScript(std::string_view json);

// A JavaScript string literal in double quotes holding the text exactly.
std::string JsStringLiteral(std::string_view text);

}  // namespace engine
