#pragma once

#include <webkit/webkit.h>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace engine::webkit {

// The browser side of request enforcement: points the web context at our web-process
// extension, compiles each distinct settings copy once into a rules file that every web
// process maps read-only, and hands each view's rules to its page, both when a web
// process starts and whenever the view's settings change. UI thread only. Views must be
// forgotten before they go; the host may go first, and then leaves them alone.
class RequestRulesHost {
public:
    explicit RequestRulesHost(WebKitWebContext* context);
    ~RequestRulesHost();
    RequestRulesHost(const RequestRulesHost&) = delete;
    RequestRulesHost& operator=(const RequestRulesHost&) = delete;

    // The host attached to the context, or null.
    static RequestRulesHost* ForContext(WebKitWebContext* context);

    // <executable's folder>/webkit-extensions when the module is there (the build tree),
    // else <executable's folder>/../lib/vandrel-browser/webkit-extensions (installed).
    static std::string ExtensionsDirectory();

    // Every view of the context is tracked from its creation: a view without rules keeps
    // its web process refusing outside requests, and no rules are then common to all views.
    void Track(WebKitWebView* view);
    void SetRules(WebKitWebView* view, const nlohmann::json& settings);
    void Forget(WebKitWebView* view);
    // Leaves the view's page with no rules, so that it refuses every outside request.
    void Refuse(WebKitWebView* view);

    // How many images were compiled: equal settings are compiled once.
    [[nodiscard]] int compilations() const { return compilations_; }
    [[nodiscard]] const std::string& folder() const { return folder_; }

private:
    struct Image;

    std::shared_ptr<Image> ImageFor(const nlohmann::json& settings);
    // The rules every view has, or null when they differ or there are no views.
    [[nodiscard]] const Image* CommonImage() const;
    // Tells every web process when the common rules changed.
    void AnnounceCommon();
    static void OnInitializeWebProcess(WebKitWebContext* context, gpointer self);
    static gboolean OnViewMessage(WebKitWebView* view, WebKitUserMessage* message, gpointer self);

    WebKitWebContext* context_;
    std::string folder_;  // private to this process; empty when it could not be made
    std::map<std::string, std::weak_ptr<Image>> bySettings_;
    std::map<std::uint64_t, std::weak_ptr<Image>> byChecksum_;
    std::map<WebKitWebView*, std::shared_ptr<Image>> views_;
    int compilations_ = 0;
    std::string announcedPath_;  // of the common rules last told to every web process
    std::uint64_t announcedChecksum_ = 0;
};

}  // namespace engine::webkit
