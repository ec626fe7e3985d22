#pragma once

#include <httplib.h>

#include <map>
#include <mutex>
#include <string>

// A site that keeps a customer's data in every store a browser offers, and reports what a
// later visit still finds: the cookie the server receives, and, through a request of its
// own, local storage, session storage, IndexedDB, Cache Storage, service workers and the
// tab's history length. Cache Storage and service workers need a secure context, which
// http://localhost is.
namespace e2e {

class SessionSite {
public:
    void AddPages(httplib::Server& server);
    // Forgets every report, so that the next one is seen as new.
    void ClearReports();

    // What the last visit of check.html on this host found; empty until one reported.
    std::map<std::string, std::string> Report(const std::string& host);
    // The Cookie header of the last check.html request on this host.
    std::string CookieSeen(const std::string& host);
    bool Stored(const std::string& host);
    // Requests for private.html, a page the server lets the browser cache for an hour.
    int PrivateHits();
    // Requests for account.html, a page behind HTTP Basic authentication: those that
    // carried the customer's name and password, and those asked to sign in.
    int SignedInHits();
    int SignInsAsked();
    // Calls home from full.html, a page that goes full screen on a click and then keeps
    // writing its cookie and calling its server.
    int Beats();
    // Requests for dropped.html, the address a customer drops on the tab strip.
    int DroppedHits();

    static constexpr const char* kAccountName = "ada";
    static constexpr const char* kAccountPassword = "pw-4471";

    // Page colours, to see which page a tab shows.
    static constexpr unsigned kSetPage = 0xd50000;
    static constexpr unsigned kCheckPage = 0x00c853;
    static constexpr unsigned kSoundPage = 0x2962ff;
    static constexpr unsigned kPrivatePage = 0x6200ea;
    static constexpr unsigned kAccountPage = 0xff6d00;
    static constexpr unsigned kFullScreenPage = 0x00b8d4;

private:
    std::mutex lock_;
    std::map<std::string, std::map<std::string, std::string>> reports_;
    std::map<std::string, std::string> cookies_;
    std::map<std::string, bool> stored_;
    int privateHits_ = 0;
    int signedInHits_ = 0;
    int signInsAsked_ = 0;
    int beats_ = 0;
    int droppedHits_ = 0;
};

}  // namespace e2e
