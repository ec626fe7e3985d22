#include "browser/temporary_pages.h"

#include "policy/internal_origin.h"

namespace browser {
namespace {

// The chrome bar: the title-bar colour, and the "ready" handshake with the host.
const char* const kChromePage = R"HTML(<!doctype html>
<html lang="ar" dir="rtl"><head><meta charset="utf-8"><title>Vandrel Browser</title>
<style>
html,body{margin:0;height:100%;background:#35363a;color:#e8eaed;font:15px sans-serif}
.bar{display:flex;align-items:center;gap:12px;height:100%;padding:0 16px}
.tab{background:#202124;border-radius:8px 8px 0 0;padding:10px 18px}
</style></head>
<body><div class="bar"><span class="tab">Vandrel Browser</span><span id="state"></span></div>
<script>
window.chrome.webview.addEventListener('message', (e) => {
  if (e.data && e.data.type === 'window') document.getElementById('state').dataset.maximized = String(e.data.maximized);
});
window.chrome.webview.postMessage({cmd: 'ready'});
</script></body></html>)HTML";

const char* const kHomePage = R"HTML(<!doctype html>
<html lang="ar" dir="rtl"><head><meta charset="utf-8"><title>Vandrel Browser</title>
<style>
html,body{margin:0;height:100%;background:#f1f3f4;color:#202124;font:22px sans-serif}
main{display:flex;align-items:center;justify-content:center;height:100%}
</style></head>
<body><main><h1>Vandrel Browser</h1></main></body></html>)HTML";

}  // namespace

std::optional<InternalPage> TemporaryInternalPage(const std::string& uri) {
    const std::string origin = policy::kInternalOrigin;
    if (uri.compare(0, origin.size(), origin) != 0) return std::nullopt;
    std::string path = uri.substr(origin.size());
    path = path.substr(0, path.find_first_of("?#"));
    if (path == "/chrome.html") return InternalPage{"text/html; charset=utf-8", kChromePage};
    if (path == "/home.html") return InternalPage{"text/html; charset=utf-8", kHomePage};
    return std::nullopt;
}

}  // namespace browser
