#include "engine/webkit/webkit_download.h"

#include "engine/webkit/webkit_view.h"

namespace engine::webkit {

void WebkitDownload::Track(WebKitDownload* download) {
    auto operation = std::make_shared<WebkitDownload>(download);
    operation->self_ = operation;
    g_signal_connect(download, "decide-destination", G_CALLBACK(OnDecideDestination), operation.get());
    g_signal_connect(download, "received-data", G_CALLBACK(OnReceivedData), operation.get());
    g_signal_connect(download, "failed", G_CALLBACK(OnFailed), operation.get());
    g_signal_connect(download, "finished", G_CALLBACK(OnFinished), operation.get());
}

WebkitDownload::WebkitDownload(WebKitDownload* download) : download_(WEBKIT_DOWNLOAD(g_object_ref(download))) {}

WebkitDownload::~WebkitDownload() {
    g_signal_handlers_disconnect_by_data(download_, this);
    g_object_unref(download_);
}

std::string WebkitDownload::Uri() const {
    WebKitURIRequest* request = webkit_download_get_request(download_);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    return uri ? uri : "";
}

std::string WebkitDownload::ResponseUri() const {
    WebKitURIResponse* response = webkit_download_get_response(download_);
    const char* uri = response ? webkit_uri_response_get_uri(response) : nullptr;
    return uri ? uri : "";
}

std::string WebkitDownload::MimeType() const {
    WebKitURIResponse* response = webkit_download_get_response(download_);
    const char* mime = response ? webkit_uri_response_get_mime_type(response) : nullptr;
    return mime ? mime : "";
}

int64_t WebkitDownload::BytesReceived() const {
    return static_cast<int64_t>(webkit_download_get_received_data_length(download_));
}

int64_t WebkitDownload::TotalBytesToReceive() const {
    WebKitURIResponse* response = webkit_download_get_response(download_);
    return response ? static_cast<int64_t>(webkit_uri_response_get_content_length(response)) : 0;
}

void WebkitDownload::Cancel() {
    if (state_ == DownloadState::InProgress) webkit_download_cancel(download_);
}

void WebkitDownload::AddBytesReceivedChanged(std::function<void()> handler) {
    progressHandlers_.push_back(std::move(handler));
}

void WebkitDownload::AddStateChanged(std::function<void()> handler) { stateHandlers_.push_back(std::move(handler)); }

gboolean WebkitDownload::OnDecideDestination(WebKitDownload* download, const char* suggested, gpointer data) {
    auto* self = static_cast<WebkitDownload*>(data);
    auto keep = self->shared_from_this();
    // A view being closed has already let go of its engine view, so it is never asked.
    WebkitView* view = WebkitView::FromWebView(webkit_download_get_web_view(download));
    DownloadStartingArgs args;
    args.operation = keep;
    args.resultFilePath = suggested ? suggested : "";
    if (view) view->RaiseDownloadStarting(args);
    // Only an absolute path chosen by the host is written to; never the process's folder.
    if (!view || args.cancel || args.resultFilePath.empty() || args.resultFilePath[0] != '/') {
        webkit_download_cancel(download);
        return TRUE;
    }
    self->resultFilePath_ = args.resultFilePath;
    webkit_download_set_allow_overwrite(download, FALSE);
    webkit_download_set_destination(download, args.resultFilePath.c_str());
    return TRUE;
}

void WebkitDownload::OnReceivedData(WebKitDownload*, guint64, gpointer data) {
    auto* self = static_cast<WebkitDownload*>(data);
    self->Raise(self->progressHandlers_);
}

void WebkitDownload::OnFailed(WebKitDownload*, GError* error, gpointer data) {
    auto* self = static_cast<WebkitDownload*>(data);
    if (self->state_ != DownloadState::InProgress) return;
    self->state_ = DownloadState::Interrupted;
    self->reason_ = kInterruptNetworkFailed;
    if (error && error->domain == WEBKIT_DOWNLOAD_ERROR) {
        if (error->code == WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER) self->reason_ = kInterruptUserCanceled;
        if (error->code == WEBKIT_DOWNLOAD_ERROR_DESTINATION) self->reason_ = kInterruptFileFailed;
    }
    self->Raise(self->stateHandlers_);
}

void WebkitDownload::OnFinished(WebKitDownload*, gpointer data) {
    auto* self = static_cast<WebkitDownload*>(data);
    auto keep = self->shared_from_this();
    // WebKit signals finished after failed too; only a download that did not fail completed.
    if (self->state_ == DownloadState::InProgress) {
        self->state_ = DownloadState::Completed;
        self->Raise(self->stateHandlers_);
    }
    self->End();
}

void WebkitDownload::Raise(const std::vector<std::function<void()>>& handlers) {
    // A handler may drop what was the host's last reference.
    auto keep = shared_from_this();
    std::vector<std::function<void()>> copy = handlers;
    for (auto& handler : copy) handler();
}

void WebkitDownload::End() {
    g_signal_handlers_disconnect_by_data(download_, this);
    self_.reset();
}

}  // namespace engine::webkit
