#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace engine {

enum class DownloadState { InProgress, Interrupted, Completed };

// Why an interrupted download stopped. The numbers are the engine's own and are kept,
// so a reason read back from a log means the same on every backend.
using DownloadInterruptReason = int32_t;
inline constexpr DownloadInterruptReason kInterruptNone = 0;
inline constexpr DownloadInterruptReason kInterruptFileFailed = 1;
inline constexpr DownloadInterruptReason kInterruptNetworkFailed = 12;
inline constexpr DownloadInterruptReason kInterruptUserCanceled = 26;

// One download the engine performs. Shared: the backend holds it while the download runs
// and keeps it alive while it raises one of its events, so a handler may drop the last
// reference of its own. Everything runs on the UI thread.
class DownloadOperation {
public:
    virtual ~DownloadOperation() = default;

    // The address asked for; once redirects were followed, the last of them.
    virtual std::string Uri() const = 0;
    // The address the response came from; empty before the response.
    virtual std::string ResponseUri() const = 0;
    virtual std::string MimeType() const = 0;
    virtual int64_t BytesReceived() const = 0;
    // Zero or negative when the server gave no size.
    virtual int64_t TotalBytesToReceive() const = 0;
    virtual DownloadState State() const = 0;
    virtual DownloadInterruptReason InterruptReason() const = 0;
    virtual std::string ResultFilePath() const = 0;
    // The download ends interrupted with kInterruptUserCanceled; StateChanged follows.
    virtual void Cancel() = 0;

    // Handlers stay subscribed for the operation's life; there is no removal.
    virtual void AddBytesReceivedChanged(std::function<void()> handler) = 0;
    virtual void AddStateChanged(std::function<void()> handler) = 0;
};

struct DownloadStartingArgs {
    std::shared_ptr<DownloadOperation> operation;
    // In: the engine's suggestion, a full path or a bare file name. Out: where to save.
    std::string resultFilePath;
    bool cancel = false;   // set by the delegate: the download never starts
    bool handled = false;  // set by the delegate: the engine shows no download interface
};

}  // namespace engine
