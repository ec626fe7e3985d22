/*
 * Runs the operator's control panel: an owned window holding one engine view that is kept on the
 * admin page and exchanges JSON web messages with it. Create makes the window and asks for the
 * view; OnViewCreated sets the view up and navigates. WebMessageReceived accepts messages only
 * from the admin page, and OnWebMessage dispatches on "cmd"; before authentication only
 * "activity", "hello", "login" and "close" do anything. Each reply carries the request's reqId
 * back. Work that finishes later holds a weak copy of alive_ and drops its reply once Destroy has
 * replaced it, and a settings write the store fails is rolled back to the document it held before.
 */
#include "admin/admin_window.h"

#include <optional>

#include "app/folders.h"
#include "app/log.h"
#include "app/version.h"
#include "downloads/tool_paths.h"
#include "pages/language.h"
#include "policy/internal_origin.h"
#include "settings/defaults.h"
#include "settings/keys.h"
#include "settings/read.h"
#include "settings/settings.h"
#include "settings/settings_store.h"
#include "tabs/internal_serving.h"

namespace admin {
namespace {

using nlohmann::json;

constexpr uint8_t kBackground[3] = {10, 12, 16};
constexpr const char* kProductSuffix = " \u2014 Vandrel Browser";
// Versions are short dotted numbers; anything longer is not one.
constexpr std::size_t kMaxVersionBytes = 64;

// Eight localized entries; PanelTitle picks one through pages::LocalizedText from the settings it
// is given.
constexpr pages::LocalizedRow kPanelTitles = {"لوحة التحكم",        "Control panel",      "Панель управления",
                                              "Panel de control",   "Panneau de contrôle", "Басқару тақтасы",
                                              "Boshqaruv paneli",   "Kontrol paneli"};

// A field the command may carry: absent gives the fallback, a value of another type none.
std::optional<std::string> StringArgument(const json& message, const char* name, const std::string& fallback) {
    // For example, {"password":5} gives nullopt, which callers answer with badRequest, while a
    // message without "password" gives the fallback "".
    auto it = message.find(name);
    if (it == message.end()) return fallback;
    if (!it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Each reply echoes this so the page can match it to its request; a missing or non-integer reqId
// becomes 0, so all such replies carry 0.
json ReqId(const json& message) {
    auto it = message.find("reqId");
    return it != message.end() && it->is_number_integer() ? *it : json(0);
}

// Keys of a save the store will not take: unknown, or of another type than their default.
json RejectedKeys(const json& config) {
    // Runs on the config after the managed keys were taken out, so it never lists a managed key;
    // it only reports, and the whole config has already gone to ApplyAdminConfig.
    json rejected = json::array();
    for (auto it = config.begin(); it != config.end(); ++it)
        if (!settings::AcceptsAdminValue(it.key(), it.value())) rejected.push_back(it.key());
    return rejected;
}

// Takes the managed keys out of a save; the keys taken out, for the reply.
json TakeOutManaged(json& config, const settings::ManagedSettings& managed) {
    json taken = json::array();
    // erase returns the iterator after the removed key, so the loop advances only in the else
    // branch; incrementing after an erase would skip the next key.
    for (auto it = config.begin(); it != config.end();) {
        if (managed.Manages(it.key())) {
            taken.push_back(it.key());
            it = config.erase(it);
        } else {
            ++it;
        }
    }
    return taken;
}

// Gate before the real check: a password over kMaxPasswordBytes or with an embedded NUL fails
// without being verified.
bool TypeablePassword(const std::string& password) {
    return password.size() <= kMaxPasswordBytes && password.find('\0') == std::string::npos;
}

}  // namespace

std::string PanelTitle(const json& settings) { return pages::LocalizedText(settings, kPanelTitles) + kProductSuffix; }

std::string AdminPageUrl() { return policy::InternalUrl("admin.html"); }

// The URL must begin with the page URL and end there or go on with a query or fragment:
// AdminPageUrl() + "?update=1" passes, AdminPageUrl() + "x" fails, and a shorter URL fails the
// compare.
bool IsAdminPageUrl(const std::string& url) {
    const std::string page = AdminPageUrl();
    if (url.compare(0, page.size(), page) != 0) return false;
    return url.size() == page.size() || url[page.size()] == '?' || url[page.size()] == '#';
}

AdminWindow::AdminWindow(AdminHost& host, LoginGuard& guard) : host_(host), guard_(guard) {}

AdminWindow::~AdminWindow() { Destroy(); }

// Fails before any window exists when there is no owner or the engine is not up yet; the tick
// taken here lets idle time count from the opening.
bool AdminWindow::Create() {
    onUiThread_("AdminWindow::Create");
    os::Window* owner = host_.OwnerWindow();
    engine::Environment* environment = host_.Environment();
    if (!owner || !environment) return false;
    lastInputTick_ = host_.Desktop().TickCount();
    os::OwnedWindowOptions options;
    options.title = PanelTitle(Settings::Snapshot());
    options.width = kPanelWidth;
    options.height = kPanelHeight;
    options.minWidth = kPanelMinWidth;
    options.minHeight = kPanelMinHeight;
    options.keepAbove = settings::Read(host_.WindowSettings(), settings::kKioskMode);
    window_ = host_.Desktop().CreateOwnedWindow(*owner, options, this);
    if (!window_) return false;
    window_->SetBackgroundColor(kBackground[0], kBackground[1], kBackground[2]);
    engine::ViewOptions viewOptions;
    viewOptions.webMessages = true;
    viewOptions.hostPagesOnly = true;
    // The view arrives later; Destroy swaps alive_ for a new pointer, so this weak copy expires
    // and the callback closes the orphaned view instead of using a destroyed panel.
    std::weak_ptr<int> alive = alive_;
    environment->CreateView(window_->Parent(), viewOptions, this,
                            [this, alive](engine::Result code, std::unique_ptr<engine::View> view) {
                                if (!alive.lock()) {
                                    if (view) view->Close();
                                    return;
                                }
                                OnViewCreated(code, std::move(view));
                            });
    // True once the window exists; a view that later fails only leaves the window empty, logged in
    // OnViewCreated.
    return true;
}

void AdminWindow::OnViewCreated(engine::Result code, std::unique_ptr<engine::View> view) {
    // A failed or empty result, or a window already gone, closes whatever view came and leaves the
    // panel without a page.
    if (code != engine::kOk || !view || !window_) {
        app::Log("Admin controller failed: " + std::to_string(code));
        if (view) view->Close();
        return;
    }
    // A view already held is closed before being replaced, so the panel never keeps two.
    if (view_) view_->Close();
    view_ = std::move(view);
    (void)view_->SetBackgroundColor(kBackground[0], kBackground[1], kBackground[2]);
    engine::ViewSettings viewSettings;
    viewSettings.devTools = false;
    viewSettings.statusBar = false;
    viewSettings.zoomControl = false;
    viewSettings.passwordAutosave = false;
    viewSettings.generalAutofill = false;
    view_->ApplySettings(viewSettings);
    // The panel never leaves its page; it carries the window's rules so one set serves every view.
    view_->SetRequestRules(host_.WindowSettings());
    (void)view_->AddWebResourceRequestedFilter(
        engine::RequestFilter{std::string(policy::kInternalOrigin) + "/*", engine::ResourceContext::All});
    // Sized once here; OnSize keeps the view matched to the client area afterwards.
    view_->SetBounds(window_->ClientRect());
    (void)view_->Navigate(host_.TakeOpensUpdate() ? policy::InternalUrl("admin.html?update=1") : AdminPageUrl());
    view_->Focus();
}

// A panel that is hidden and waiting for disposal is not shown again.
void AdminWindow::BringToFront() {
    onUiThread_("AdminWindow::BringToFront");
    if (!window_ || hidden_) return;
    if (window_->State() == os::WindowState::Minimized) window_->Restore();
    window_->Present();
}

void AdminWindow::Destroy() {
    onUiThread_("AdminWindow::Destroy");
    // Replacing alive_ expires every weak copy handed out so far, so pending callbacks drop their
    // replies. Running Destroy again, as the destructor does, finds both pointers null and does
    // nothing more.
    alive_ = std::make_shared<int>(0);
    if (view_) view_->Close();
    view_.reset();
    if (window_) window_->Destroy();
    window_.reset();
}

void AdminWindow::OnSize(int, int, os::WindowState) {
    if (view_ && window_) view_->SetBounds(window_->ClientRect());
}

void AdminWindow::OnCloseRequested() {
    // A second close request is ignored, so the host hears AdminClosed once; the window is only
    // hidden here and left for the host to dispose of.
    if (hidden_) return;
    hidden_ = true;
    host_.AdminClosed();
    if (window_) window_->Hide();
}

void AdminWindow::WebResourceRequested(engine::WebResourceRequest& request) {
    // The filter added in OnViewCreated limits these requests to the internal origin.
    tabs::ServeInternalResource(request, pages::ViewKind::Admin);
}

void AdminWindow::NavigationStarting(engine::NavigationStartingArgs& args) {
    // Any navigation away from the admin page is canceled, here for the top frame and below for
    // subframes.
    if (!IsAdminPageUrl(args.uri)) args.cancel = true;
}

void AdminWindow::FrameNavigationStarting(engine::NavigationStartingArgs& args) {
    if (!IsAdminPageUrl(args.uri)) args.cancel = true;
}

// Every request for a new window is marked handled without anything being opened.
void AdminWindow::NewWindowRequested(engine::NewWindowRequestedArgs& args) { args.handled = true; }

void AdminWindow::ProcessFailed(engine::ProcessFailedKind kind) {
    // Without its page the panel is an empty window.
    if (view_ && (kind == engine::ProcessFailedKind::RenderProcessExited ||
                  kind == engine::ProcessFailedKind::RenderProcessUnresponsive))
        (void)view_->Navigate(AdminPageUrl());
}

void AdminWindow::WebMessageReceived(const std::string& source, const std::string& text) {
    // Messages from any other source are dropped; parsing without exceptions yields a discarded
    // value for bad JSON, which is not an object, so malformed text is ignored rather than thrown.
    if (!IsAdminPageUrl(source)) return;
    json message = json::parse(text, nullptr, false);
    if (message.is_object()) OnWebMessage(message);
}

void AdminWindow::Send(const json& message) {
    // The replace handler swaps invalid UTF-8 in strings for U+FFFD instead of throwing while
    // serializing.
    if (view_) view_->PostWebMessageAsJson(message.dump(-1, ' ', false, json::error_handler_t::replace));
}

void AdminWindow::Reply(json result, const json& reqId) {
    onUiThread_("AdminWindow::Reply");
    // Overwrites any reqId the result already had.
    result["reqId"] = reqId;
    Send(result);
}

json AdminWindow::UpdateJson() {
    const json settings = Settings::Snapshot();
    std::optional<updater::Info> info = updater::CheckForUpdate(host_.Cloud().update, settings, true);
    // Null when no update is offered; "signed" is true only when the info carries a signature, and
    // "skipped" compares against the stored skip version.
    if (!info) return nullptr;
    return {{"version", info->version},
            {"notes", info->notes},
            {"signed", !info->signature.empty()},
            {"skipped", settings::Read(settings, settings::kSkipUpdateVersion) == info->version}};
}

// Builds the status fresh on each call, and through UpdateJson runs CheckForUpdate each time.
json AdminWindow::StatusJson() {
    return {{"noPassword", Settings::IsDefaultAdminPassword()},
            {"hasYtDlp", downloads::HasYtDlp()},
            {"hasFfmpeg", downloads::HasFfmpeg()},
            {"isDefaultBrowser", host_.IsDefaultBrowser()},
            {"cloudConfigured", !Settings::PanelUrl().empty()},
            {"offline", host_.Cloud().offline},
            {"machineId", Settings::MachineId()},
            {"settingsFile", app::SettingsPath()},
            {"version", app::kVersion},
            {"update", UpdateJson()},
            {"managed", settings::ManagedStatusJson(Settings::Managed())}};
}

void AdminWindow::SettingsChanged() {
    onUiThread_("AdminWindow::SettingsChanged");
    // Request rules follow the window's settings even before login, but the config and status go
    // only to an authenticated page.
    if (view_) view_->SetRequestRules(host_.WindowSettings());
    if (authenticated_) Send({{"type", "settings"}, {"config", Settings::AdminView()}, {"status", StatusJson()}});
}

json AdminWindow::Welcome() { return {{"ok", true}, {"config", Settings::AdminView()}, {"status", StatusJson()}}; }

void AdminWindow::OnWebMessage(const json& message) {
    onUiThread_("AdminWindow::OnWebMessage");
    auto cmdField = message.find("cmd");
    // A missing or non-string cmd becomes "", which matches no command.
    const std::string cmd = cmdField != message.end() && cmdField->is_string() ? cmdField->get<std::string>() : "";
    const json reqId = ReqId(message);
    // The page speaks only when the operator does something, and reports input too.
    lastInputTick_ = host_.Desktop().TickCount();
    // Only refreshes the input tick; no reply is sent.
    if (cmd == "activity") return;

    if (cmd == "hello") {
        // While the default password is still in place, hello logs the page in without asking for
        // one.
        if (Settings::IsDefaultAdminPassword()) {
            authenticated_ = true;
            Reply(Welcome(), reqId);
        } else if (const int locked = guard_.LockedSeconds(); locked > 0) {
            // A lock left by an earlier opening, or by the browser before a restart.
            Reply({{"ok", false}, {"locked", locked}}, reqId);
        } else {
            // Not locked but protected: the page must send a login.
            Reply({{"ok", false}}, reqId);
        }
        return;
    }
    if (cmd == "login") return Login(message, reqId);
    // Runs later from the loop, outside this message's handler; the weak copy drops the task if
    // the panel is destroyed first.
    if (cmd == "close") {
        std::weak_ptr<int> alive = alive_;
        host_.Desktop().Loop().PostTask([this, alive] {
            if (alive.lock()) OnCloseRequested();
        });
        return;
    }
    // Every command below needs a login; without one it is dropped with no reply.
    if (!authenticated_) return;

    if (cmd == "save") {
        Save(message, reqId);
    } else if (cmd == "changePassword") {
        ChangePassword(message, reqId);
    } else if (cmd == "pickFolder") {
        PickFolder(reqId);
    } else if (cmd == "status") {
        Reply({{"status", StatusJson()}}, reqId);
    } else if (cmd == "installTools") {
        InstallTools(message, reqId);
    } else if (cmd == "setDefaultBrowser") {
        host_.OpenDefaultAppsSettings();
        Reply({{"ok", true}}, reqId);
    } else if (cmd == "clearData") {
        ClearData(reqId);
    } else if (cmd == "syncPanel") {
        host_.SyncCloud();
        Reply({{"ok", true}}, reqId);
    } else if (cmd == "updateInstall") {
        UpdateInstall(reqId);
    } else if (cmd == "updateSkip") {
        UpdateSkip(message, reqId);
    } else if (cmd == "exitBrowser") {
        // Closing the browser disposes of this panel: not from inside its own event.
        AdminHost* host = &host_;
        // No reply is sent for this command.
        host_.PosterForWorkers()([host] { host->RequestClose(); });
    }
}

void AdminWindow::Login(const json& message, const json& reqId) {
    // While locked the guard refuses without running the check; an overlong or NUL-bearing
    // password runs it and counts as a failure toward the lockout.
    std::optional<std::string> password = StringArgument(message, "password", "");
    if (!password) return Reply({{"ok", false}, {"error", "badRequest"}}, reqId);
    LoginGuard::Result result = guard_.Attempt(
        [&] { return TypeablePassword(*password) && Settings::VerifyAdminPassword(*password); });
    if (result.lockedSeconds > 0) return Reply({{"ok", false}, {"locked", result.lockedSeconds}}, reqId);
    if (!result.ok) return Reply({{"ok", false}}, reqId);
    authenticated_ = true;
    Reply(Welcome(), reqId);
}

void AdminWindow::Save(const json& message, const json& reqId) {
    auto field = message.find("config");
    // An absent config is treated as an empty object, so the save goes ahead with no keys;
    // refusals carry the stored view so the page can show what is in force.
    json config = field == message.end() ? json::object() : *field;
    auto refuse = [&](const char* error) {
        Reply({{"ok", false}, {"error", error}, {"restart", false}, {"config", Settings::AdminView()}}, reqId);
    };
    if (!config.is_object()) return refuse("badRequest");
    // Measured on the serialized text, so a config over kMaxConfigBytes is refused whole as
    // "tooLarge".
    if (config.dump(-1, ' ', false, json::error_handler_t::replace).size() > kMaxConfigBytes)
        return refuse("tooLarge");

    // The panel shows managed keys read-only; a page that sends them anyway changes nothing.
    const json managed = TakeOutManaged(config, Settings::Managed());
    // Taken before the write so ApplySettings can compare the old settings with the stored ones.
    const json previous = Settings::Snapshot();
    json before;
    const bool stored = Settings::Update([&](json& document) {
        // Copied inside the update so the rollback restores exactly the document the store held at
        // that moment.
        before = document;
        Settings::ApplyAdminConfig(document, config);
    });
    if (!stored) {
        // The store keeps a change it could not write; take it back, so what runs is what is on disk.
        (void)Settings::Update([&](json& document) { document = before; });
        return refuse("notSaved");
    }
    // The reply's "restart" tells the page whether the browser restarts to apply the save.
    const bool restart = host_.ApplySettings(previous);
    // The save may change the request rules, so the view takes them again.
    if (view_) view_->SetRequestRules(host_.WindowSettings());
    Reply({{"ok", true}, {"restart", restart}, {"config", Settings::AdminView()}, {"rejected", RejectedKeys(config)},
           {"managed", managed}},
          reqId);
}

void AdminWindow::ChangePassword(const json& message, const json& reqId) {
    std::optional<std::string> password = StringArgument(message, "password", "");
    if (!password) return Reply({{"ok", false}, {"error", "badRequest"}}, reqId);
    // The rules are checked before the managed test, so an unacceptable password reports "rules"
    // even when the password is managed.
    if (!settings::IsAcceptableNewAdminPassword(*password) || !TypeablePassword(*password))
        return Reply({{"ok", false}, {"error", "rules"}}, reqId);
    if (Settings::Managed().ManagesPassword()) return Reply({{"ok", false}, {"error", "managed"}}, reqId);
    json before;
    const bool stored = Settings::Update([&](json& document) {
        before = document;
        settings::SetPasswordInto(document, *password);
    });
    if (!stored) {
        // A password only in memory would give way to the old one at the next start.
        (void)Settings::Update([&](json& document) { document = before; });
        return Reply({{"ok", false}, {"error", "notSaved"}}, reqId);
    }
    // Status is rebuilt from the new state, so "noPassword" reflects the password just stored.
    Reply({{"ok", true}, {"status", StatusJson()}}, reqId);
}

void AdminWindow::PickFolder(const json& reqId) {
    // Without a window there is nothing to own the dialog, so an empty path is returned at once.
    if (!window_) return Reply({{"path", ""}}, reqId);
    std::weak_ptr<int> alive = alive_;
    host_.Desktop().ChooseFolder(*window_, PanelTitle(Settings::Snapshot()),
                                 [this, alive, reqId](const std::string& path) {
                                     if (alive.lock()) Reply({{"path", path}}, reqId);
                                 });
}

void AdminWindow::InstallTools(const json& message, const json& reqId) {
    auto field = message.find("ffmpeg");
    // ffmpeg is included only for a literal true; a missing or non-boolean field means false.
    const bool withFfmpeg = field != message.end() && field->is_boolean() && field->get<bool>();
    WorkerPost post = host_.PosterForWorkers();
    std::weak_ptr<int> alive = alive_;
    host_.InstallTools(withFfmpeg, [this, post, alive, reqId](bool ok) {
        // done may run on a worker thread, so the reply is posted to the UI loop first; post drops
        // it if the main window is gone, and the weak check drops it if only the panel is.
        post([this, alive, reqId, ok] {
            if (alive.lock()) Reply({{"ok", ok}, {"status", StatusJson()}}, reqId);
        });
    });
}

void AdminWindow::ClearData(const json& reqId) {
    std::weak_ptr<int> alive = alive_;
    // The host runs done once on the UI thread, so unlike InstallTools no post is needed here.
    host_.ClearBrowsingData([this, alive, reqId](bool ok) {
        if (alive.lock()) Reply({{"ok", ok}}, reqId);
    });
}

void AdminWindow::UpdateInstall(const json& reqId) {
    // The update is looked up again here rather than taken from the page; with none available the
    // reply is "none".
    std::optional<updater::Info> info = updater::CheckForUpdate(host_.Cloud().update, Settings::Snapshot(), true);
    if (!info) return Reply({{"ok", false}, {"error", "none"}}, reqId);
    WorkerPost post = host_.PosterForWorkers();
    std::weak_ptr<int> alive = alive_;
    AdminHost* host = &host_;
    auto progress = [this, post, alive](updater::Stage stage, std::uint64_t received, std::uint64_t total) {
        // Each progress report is posted to the UI loop and sent as an unsolicited "update"
        // message without a reqId.
        post([this, alive, stage, received, total] {
            if (alive.lock())
                Send({{"type", "update"}, {"stage", updater::StageName(stage)}, {"received", received}, {"total", total}});
        });
    };
    auto done = [this, post, alive, host, reqId](bool success, const std::string& error) {
        // The posted task runs only while the main window lives, so the host is there.
        post([this, alive, host, reqId, success, error] {
            if (alive.lock()) Reply({{"ok", success}, {"error", error}}, reqId);
            // Only the reply depends on the panel still living; a successful install closes the
            // browser even when the panel has already been destroyed.
            if (success) host->RequestClose();
        });
    };
    updater::Install(*info, progress, done, host_.UpdateEnvironment());
}

void AdminWindow::UpdateSkip(const json& message, const json& reqId) {
    std::optional<std::string> version = StringArgument(message, "version", "");
    // A non-string version or one over kMaxVersionBytes is refused, with status so the page stays
    // current.
    if (!version || version->size() > kMaxVersionBytes)
        return Reply({{"ok", false}, {"error", "badRequest"}, {"status", StatusJson()}}, reqId);
    const bool stored =
        Settings::Update([&](json& document) { document[settings::kSkipUpdateVersion.name] = *version; });
    // "ok" reports whether the store wrote the version; the status carries the updated "skipped"
    // flag.
    Reply({{"ok", stored}, {"status", StatusJson()}}, reqId);
}

}  // namespace admin
