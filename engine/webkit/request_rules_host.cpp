#include "engine/webkit/request_rules_host.h"

#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cstdlib>

#include "app/folders.h"
#include "app/instance_lock.h"
#include "app/log.h"
#include "engine/rules_file.h"
#include "engine/webkit/extension/rules_messages.h"

namespace engine::webkit {
namespace {

const char* const kHostKey = "vandrel-request-rules-host";
const char* const kBuildTreeFolder = "/webkit-extensions";
const char* const kInstalledFolder = "/../lib/vandrel-browser/webkit-extensions";

GVariant* RulesParameters(const std::string& path, std::uint64_t checksum) {
    return g_variant_new(kRulesType, path.c_str(), static_cast<guint64>(checksum));
}

}  // namespace

struct RequestRulesHost::Image {
    std::string path;
    std::uint64_t checksum = 0;
    ~Image() {
        if (!path.empty()) ::unlink(path.c_str());
    }
};

RequestRulesHost::RequestRulesHost(WebKitWebContext* context) : context_(context) {
    if (std::optional<std::string> runtime = app::InstanceDir()) {
        std::string pattern = *runtime + "/rules-XXXXXX";
        if (::mkdtemp(pattern.data())) folder_ = pattern;
    }
    const std::string extensions = ExtensionsDirectory();
    webkit_web_context_set_web_process_extensions_directory(context_, extensions.c_str());
    // The web processes run in a sandbox that sees only what it is given.
    if (!folder_.empty()) webkit_web_context_add_path_to_sandbox(context_, folder_.c_str(), TRUE);
    g_signal_connect(context_, "initialize-web-process-extensions", G_CALLBACK(OnInitializeWebProcess), this);
    g_object_set_data(G_OBJECT(context_), kHostKey, this);
}

RequestRulesHost::~RequestRulesHost() {
    g_object_set_data(G_OBJECT(context_), kHostKey, nullptr);
    g_signal_handlers_disconnect_by_data(context_, this);
    for (auto& [view, image] : views_) g_signal_handlers_disconnect_by_data(view, this);
    views_.clear();
    if (!folder_.empty()) ::rmdir(folder_.c_str());
}

RequestRulesHost* RequestRulesHost::ForContext(WebKitWebContext* context) {
    return context ? static_cast<RequestRulesHost*>(g_object_get_data(G_OBJECT(context), kHostKey)) : nullptr;
}

std::string RequestRulesHost::ExtensionsDirectory() {
    const std::string exeDir = app::ExeDir();
    struct stat info {};
    const std::string beside = exeDir + kBuildTreeFolder;
    if (::stat((beside + "/" + kExtensionFileName).c_str(), &info) == 0) return beside;
    return exeDir + kInstalledFolder;
}

std::shared_ptr<RequestRulesHost::Image> RequestRulesHost::ImageFor(const nlohmann::json& settings) {
    std::erase_if(bySettings_, [](const auto& entry) { return entry.second.expired(); });
    std::erase_if(byChecksum_, [](const auto& entry) { return entry.second.expired(); });
    std::string key = settings.dump();
    if (auto it = bySettings_.find(key); it != bySettings_.end()) return it->second.lock();

    const std::string bytes = policy::PolicyImage::Build(settings);
    ++compilations_;
    const std::uint64_t checksum = policy::PolicyImage::Open(bytes)->checksum();
    std::shared_ptr<Image> image;
    if (auto it = byChecksum_.find(checksum); it != byChecksum_.end()) image = it->second.lock();
    if (!image) {
        image = std::make_shared<Image>();
        image->checksum = checksum;
        // Unwritable: the path stays empty and the pages refuse everything outside.
        if (!folder_.empty()) image->path = WriteRulesFile(folder_, bytes);
        if (image->path.empty()) app::Log("Request rules could not be written; pages refuse every outside request");
        byChecksum_[checksum] = image;
    }
    bySettings_[std::move(key)] = image;
    return image;
}

const RequestRulesHost::Image* RequestRulesHost::CommonImage() const {
    const Image* common = views_.empty() ? nullptr : views_.begin()->second.get();
    for (const auto& [view, image] : views_)
        if (image.get() != common) return nullptr;
    return common;
}

void RequestRulesHost::AnnounceCommon() {
    const Image* common = CommonImage();
    const std::string path = common ? common->path : "";
    const std::uint64_t checksum = common ? common->checksum : 0;
    if (path == announcedPath_ && checksum == announcedChecksum_) return;
    announcedPath_ = path;
    announcedChecksum_ = checksum;
    webkit_web_context_send_message_to_all_extensions(
        context_, webkit_user_message_new(kCommonRulesMessage, RulesParameters(path, checksum)));
}

void RequestRulesHost::Track(WebKitWebView* view) {
    if (views_.try_emplace(view, nullptr).second)
        g_signal_connect(view, "user-message-received", G_CALLBACK(OnViewMessage), this);
}

void RequestRulesHost::SetRules(WebKitWebView* view, const nlohmann::json& settings) {
    std::shared_ptr<Image> image = ImageFor(settings);
    Track(view);
    views_[view] = image;
    webkit_web_view_send_message_to_page(
        view, webkit_user_message_new(kRulesMessage, RulesParameters(image->path, image->checksum)), nullptr,
        nullptr, nullptr);
    AnnounceCommon();
}

void RequestRulesHost::Forget(WebKitWebView* view) {
    auto it = views_.find(view);
    if (it == views_.end()) return;
    g_signal_handlers_disconnect_by_data(view, this);
    views_.erase(it);
    AnnounceCommon();
}

void RequestRulesHost::Refuse(WebKitWebView* view) {
    webkit_web_view_send_message_to_page(view, webkit_user_message_new(kRulesMessage, RulesParameters("", 0)), nullptr,
                                         nullptr, nullptr);
}

void RequestRulesHost::OnInitializeWebProcess(WebKitWebContext* context, gpointer data) {
    auto* self = static_cast<RequestRulesHost*>(data);
    GVariantBuilder pages;
    g_variant_builder_init(&pages, G_VARIANT_TYPE("a(tst)"));
    for (const auto& [view, image] : self->views_)
        if (image)
            g_variant_builder_add(&pages, "(tst)", static_cast<guint64>(webkit_web_view_get_page_id(view)),
                                  image->path.c_str(), static_cast<guint64>(image->checksum));
    const Image* common = self->CommonImage();
    // A page that moves to a new process on a cross-site navigation gets a new id there,
    // unknown here; with one set of rules for every view, it can filter from its first
    // request instead of refusing its own document while it asks.
    webkit_web_context_set_web_process_extensions_initialization_user_data(
        context, g_variant_new("(a(tst)st)", &pages, common ? common->path.c_str() : "",
                               static_cast<guint64>(common ? common->checksum : 0)));
}

gboolean RequestRulesHost::OnViewMessage(WebKitWebView* view, WebKitUserMessage* message, gpointer data) {
    auto* self = static_cast<RequestRulesHost*>(data);
    if (g_strcmp0(webkit_user_message_get_name(message), kRulesRequestMessage) != 0) return FALSE;
    auto it = self->views_.find(view);
    if (it == self->views_.end() || !it->second) return FALSE;
    webkit_user_message_send_reply(
        message, webkit_user_message_new(kRulesMessage, RulesParameters(it->second->path, it->second->checksum)));
    return TRUE;
}

}  // namespace engine::webkit
