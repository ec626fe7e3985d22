/*
 * Serves the shop site that the session tests drive. Its httplib handlers return pages whose
 * scripts either write an entry into every browser store or read them all back. The handlers
 * record what the browser sent in maps and counters keyed by host. The store page's script calls
 * /stored or /failed, and the check page's script sends its counts to /report; the accessors below
 * hand these results to the test thread. Every handler and accessor takes lock_, because the
 * server answers on its own threads while the test polls.
 */
#include "tests/e2e/session_site.h"

namespace e2e {
namespace {

// Builds a full-height page with no margin in one background colour, so a single screenshot pixel
// tells which page is shown. The script comes after the body, so document.body exists when it adds
// listeners.
std::string Page(const char* colour, const std::string& script, const std::string& body = "") {
    return std::string("<!doctype html><meta charset='utf-8'><title>Shop</title><body style='margin:0;height:100vh;"
                       "background:") +
           colour + "'>" + body + "<script>" + script + "</script>";
}

// Every store gets one entry; the page reports when all are written, or what failed.
const char* kSetScript = R"JS(
(async () => {
  document.cookie = 'who=customer1; max-age=86400; path=/';
  localStorage.setItem('who', 'customer1');
  sessionStorage.setItem('who', 'customer1');
  await new Promise((resolve, reject) => {
    const open = indexedDB.open('shop', 1);
    open.onupgradeneeded = () => open.result.createObjectStore('basket');
    open.onerror = () => reject(open.error);
    open.onsuccess = () => {
      const tx = open.result.transaction('basket', 'readwrite');
      tx.objectStore('basket').put('customer1', 'who');
      tx.oncomplete = () => { open.result.close(); resolve(); };
      tx.onerror = () => reject(tx.error);
    };
  });
  if (window.isSecureContext) {
    const cache = await caches.open('shop');
    await cache.put('/cached', new Response('customer1'));
    await navigator.serviceWorker.register('/sw.js');
    await navigator.serviceWorker.ready;
  }
  await fetch('/stored');
  if (window.isSecureContext) document.getElementById('file').click();
})().catch((e) => fetch('/failed?why=' + encodeURIComponent(String(e))));
document.body.addEventListener('click', () => {
  if (!window.isSecureContext) window.open('http://localhost:' + location.port + '/set.html');
});
)JS";

// Caches and service workers exist only in secure contexts, so elsewhere they are reported as 0
// rather than queried. Any thrown error arrives as an error parameter instead of the counts.
const char* kCheckScript = R"JS(
(async () => {
  const found = {
    cookie: document.cookie,
    local: localStorage.length,
    session: sessionStorage.length,
    idb: (await indexedDB.databases()).length,
    caches: window.isSecureContext ? (await caches.keys()).length : 0,
    sw: window.isSecureContext ? (await navigator.serviceWorker.getRegistrations()).length : 0,
    history: history.length,
  };
  await fetch('/report?' + new URLSearchParams(found));
})().catch((e) => fetch('/report?error=' + encodeURIComponent(String(e))));
)JS";

// Sound the engine counts as playing audio, quiet enough for nobody to mind. Browsers let
// sound start only from a person's gesture: the customer clicks the page.
const char* kSoundScript = R"JS(
document.body.addEventListener('click', async () => {
  const context = new AudioContext();
  const tone = context.createOscillator();
  const gain = context.createGain();
  gain.gain.value = 0.01;
  tone.connect(gain).connect(context.destination);
  tone.start();
  await context.resume();
  if (context.state === 'running') fetch('/stored');
}, {once: true});
)JS";

// Every 100 ms this sets a fresh cookie and requests /beat, so the beat counter shows whether the
// page is still running.
const char* kFullScreenScript = R"JS(
document.body.addEventListener('click', () => document.documentElement.requestFullscreen());
setInterval(() => {
  document.cookie = 'beat=' + Date.now() + '; max-age=86400; path=/';
  fetch('/beat');
}, 100);
)JS";

// Drops the port so results are keyed by host name alone. rfind takes the last colon, so
// 'localhost:8080' gives 'localhost', and a value without a colon is kept whole.
std::string Host(const httplib::Request& req) {
    std::string host = req.get_header_value("Host");
    const size_t colon = host.rfind(':');
    return colon == std::string::npos ? host : host.substr(0, colon);
}

}  // namespace

// The handlers capture this, so the SessionSite must outlive the server it registers on.
void SessionSite::AddPages(httplib::Server& server) {
    server.Get("/set.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(Page("#d50000", kSetScript, "<a id='file' href='/customer-file.txt'></a>"), "text/html");
    });
    server.Get("/check.html", [this](const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            // Records the Cookie header exactly as the browser sent it, kept apart from what the
            // page's own script reports.
            cookies_[Host(req)] = req.get_header_value("Cookie");
        }
        // no-store keeps the check page out of every cache, so each visit reaches the server and
        // refreshes cookies_.
        res.set_header("Cache-Control", "no-store");
        res.set_content(Page("#00c853", kCheckScript), "text/html");
    });
    server.Get("/private.html", [this](const httplib::Request&, httplib::Response& res) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            ++privateHits_;
        }
        // Kept an hour for this customer alone: a cache that outlives the customer serves
        // it to the next one without asking.
        res.set_header("Cache-Control", "private, max-age=3600");
        res.set_content(Page("#6200ea", "", "<p style='color:#fff;font:40px sans-serif'>Order 4471 for Ada</p>"),
                        "text/html");
    });
    server.Get("/account.html", [this](const httplib::Request& req, httplib::Response& res) {
        const bool signedIn = req.get_header_value("Authorization") == "Basic YWRhOnB3LTQ0NzE=";  // ada:pw-4471
        {
            std::lock_guard<std::mutex> guard(lock_);
            // Each request raises exactly one counter: a matching Authorization header counts as
            // signed in, and anything else counts as a challenge.
            ++(signedIn ? signedInHits_ : signInsAsked_);
        }
        res.set_header("Cache-Control", "no-store");
        // A 401 with a Basic challenge makes the browser ask for credentials. The body is still a
        // page, in a colour distinct from the signed-in one.
        if (!signedIn) {
            res.status = 401;
            res.set_header("WWW-Authenticate", "Basic realm=\"Shop accounts\"");
        }
        res.set_content(Page(signedIn ? "#ff6d00" : "#000000", ""), "text/html");
    });
    server.Get("/full.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(Page("#00b8d4", kFullScreenScript), "text/html");
    });
    server.Get("/beat", [this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard<std::mutex> guard(lock_);
        ++beats_;
        res.set_content("", "text/plain");
    });
    server.Get("/dropped.html", [this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard<std::mutex> guard(lock_);
        ++droppedHits_;
        res.set_content(Page("#000000", ""), "text/html");
    });
    server.Get("/sound.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(Page("#2962ff", kSoundScript), "text/html");
    });
    server.Get("/sw.js", [](const httplib::Request&, httplib::Response& res) {
        // skipWaiting lets the worker activate at once, so navigator.serviceWorker.ready resolves
        // in the store page's script.
        res.set_content("self.addEventListener('install', () => self.skipWaiting());", "text/javascript");
    });
    server.Get("/customer-file.txt", [](const httplib::Request&, httplib::Response& res) {
        // The attachment disposition makes the browser save the file under this name instead of
        // showing it.
        res.set_header("Content-Disposition", "attachment; filename=\"customer-file.txt\"");
        res.set_content("the customer's own file\n", "application/octet-stream");
    });
    server.Get("/stored", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> guard(lock_);
        stored_[Host(req)] = true;
        res.set_content("", "text/plain");
    });
    server.Get("/failed", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> guard(lock_);
        // Only setFailed is written here. A later /report for the same host replaces the whole map
        // and drops this entry.
        reports_[Host(req)]["setFailed"] = req.get_param_value("why");
        res.set_content("", "text/plain");
    });
    server.Get("/report", [this](const httplib::Request& req, httplib::Response& res) {
        std::map<std::string, std::string> found;
        // Every query parameter is copied as text, so the counts arrive as strings such as '0'.
        for (const auto& [key, value] : req.params) found[key] = value;
        std::lock_guard<std::mutex> guard(lock_);
        reports_[Host(req)] = std::move(found);
        res.set_content("", "text/plain");
    });
}

void SessionSite::ClearReports() {
    std::lock_guard<std::mutex> guard(lock_);
    // Clearing cookies_ too means CookieSeen returns '' for a host until its check page is fetched
    // again.
    reports_.clear();
    cookies_.clear();
}

std::map<std::string, std::string> SessionSite::Report(const std::string& host) {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = reports_.find(host);
    // Returns a copy, which is empty for a host that has not reported yet; callers wait on that
    // emptiness.
    return it == reports_.end() ? std::map<std::string, std::string>{} : it->second;
}

std::string SessionSite::CookieSeen(const std::string& host) {
    std::lock_guard<std::mutex> guard(lock_);
    // operator[] inserts an empty entry for an unknown host, so an unseen host reads as ''.
    return cookies_[host];
}

int SessionSite::PrivateHits() {
    std::lock_guard<std::mutex> guard(lock_);
    return privateHits_;
}

bool SessionSite::Stored(const std::string& host) {
    std::lock_guard<std::mutex> guard(lock_);
    // An unknown host is inserted as false, so polling before the store page reports returns
    // false.
    return stored_[host];
}

int SessionSite::SignedInHits() {
    std::lock_guard<std::mutex> guard(lock_);
    return signedInHits_;
}

int SessionSite::SignInsAsked() {
    std::lock_guard<std::mutex> guard(lock_);
    return signInsAsked_;
}

int SessionSite::Beats() {
    std::lock_guard<std::mutex> guard(lock_);
    return beats_;
}

int SessionSite::DroppedHits() {
    std::lock_guard<std::mutex> guard(lock_);
    return droppedHits_;
}

}  // namespace e2e
