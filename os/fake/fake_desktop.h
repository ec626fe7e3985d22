#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "os/desktop.h"
#include "os/task_queue.h"

namespace os::fake {

// A loop that runs only when the test says so.
class FakeUiLoop : public UiLoop {
public:
    struct Timer {
        unsigned periodMs = 0;
        bool repeat = false;
        std::function<void()> onExpiry;
    };

    FakeUiLoop();
    ~FakeUiLoop() override;

    void PostTask(std::function<void()> task) override;
    std::shared_ptr<TaskPoster> Poster() override { return queue_; }
    bool OnUiThread() const override { return std::this_thread::get_id() == uiThread_; }
    void StartTimer(TimerId id, unsigned periodMs, bool repeat, std::function<void()> onExpiry) override;
    void KillTimer(TimerId id) override;
    // As the real loop's: only a Quit ends it, one made before it included, and each Quit
    // ends one run. Tasks posted from other threads run as they come.
    void Run() override;
    void Quit() override {
        quitCalled = true;
        quitPending_ = true;
    }

    // Runs queued tasks, including those they post, until none is left. Returns how many ran.
    int RunPending();
    bool HasTimer(TimerId id) const { return timers.count(id) != 0; }
    // Fires a running timer as if its period had passed; false when it is not running.
    bool FireTimer(TimerId id);

    std::map<TimerId, Timer> timers;
    bool quitCalled = false;

private:
    const std::thread::id uiThread_ = std::this_thread::get_id();
    bool quitPending_ = false;
    // Shared with the posters handed out, which may outlive the loop as the real ones do.
    std::shared_ptr<TaskQueue> queue_;
};

class FakeWindow : public Window {
public:
    explicit FakeWindow(std::string title, WindowDelegate* delegate)
        : title(std::move(title)), delegate(delegate) {}

    void SetTitle(const std::string& t) override { title = t; }
    void ShowMaximized(const Rect& r) override {
        restore = r;
        normal = r;
        state = WindowState::Maximized;
        shown = true;
    }
    WindowState State() const override { return state; }
    Rect ClientRect() const override { return client; }
    void Restore() override { Record("restore", WindowState::Normal); }
    void Minimize() override { Record("minimize", WindowState::Minimized); }
    void Maximize() override { Record("maximize", WindowState::Maximized); }
    void BeginMoveDrag() override { ++moveDrags; }
    void Present() override { ++presented; }
    void Hide() override { shown = false; }
    NativeParent Parent() override { return NativeParent{this}; }
    void SetBackgroundColor(uint8_t r, uint8_t g, uint8_t b) override { background = {r, g, b}; }
    void Destroy() override;
    WindowStyle Style() const override { return style; }
    // Like a window manager that honours it: full screen reports the monitor's size.
    void SetStyle(WindowStyle newStyle) override;
    Placement GetPlacement() const override { return Placement{normal, state == WindowState::Maximized}; }
    void SetPlacement(const Placement& placement) override;
    void SetKeepAbove(bool above) override {
        keepAbove = above;
        calls.push_back(above ? "above" : "not above");
    }
    void SetSystemShortcutsInhibited(bool inhibited) override {
        shortcutsInhibited = inhibited;
        calls.push_back(inhibited ? "inhibit shortcuts" : "restore shortcuts");
    }

    // Test side: the desktop resized the window or changed its state.
    void Resize(int width, int height, WindowState newState);

    std::string title;
    WindowDelegate* delegate;
    Rect restore;
    Rect client{0, 0, 1280, 800};
    Rect frame{0, 0, 1280, 800};  // on the screen
    // An owned window's: its owner and how it was asked for.
    Window* owner = nullptr;
    OwnedWindowOptions options;
    WindowState state = WindowState::Normal;
    std::vector<uint8_t> background;
    bool shown = false;
    bool destroyed = false;
    int presented = 0;
    int moveDrags = 0;
    WindowStyle style = WindowStyle::Normal;
    Rect normal{100, 80, 1100, 780};  // the restored rectangle; a test moves the window here
    Rect monitor{0, 0, 1920, 1080};
    bool keepAbove = false;
    bool shortcutsInhibited = false;
    // Style, placement, state, keep-above and shortcut calls in order, by name.
    std::vector<std::string> calls;

private:
    void Record(const char* call, WindowState newState);
};

class FakeDesktop : public Desktop {
public:
    UiLoop& Loop() override { return loop; }
    Rect WorkArea() override { return workArea; }
    std::unique_ptr<Window> CreateTopLevel(const std::string& title, WindowDelegate* delegate) override;
    void ShowAlert(Window*, const std::string& title, const std::string& text, bool yesNo,
                   std::function<void(bool)> answered) override {
        alerts.push_back(Alert{title, text, yesNo, std::move(answered)});
    }
    uint32_t OpenUri(const std::string& uri) override {
        openedUris.push_back(uri);
        return openUriResult;
    }
    void ClearClipboards() override { ++clipboardClears; }
    uint32_t TickCount() override { return tickCount; }
    std::optional<uint32_t> LastInputTick() override { return lastInputTick; }
    std::unique_ptr<Window> CreateOwnedWindow(Window& owner, const OwnedWindowOptions& options,
                                              WindowDelegate* delegate) override;
    void ChooseFolder(Window& parent, const std::string& title,
                      std::function<void(const std::string&)> chosen) override {
        folderChoosers.push_back(FolderChooser{&parent, title, std::move(chosen)});
    }

    // Test side: answers the oldest alert still open; false when none is.
    bool AnswerAlert(bool yes);
    // Test side: answers the oldest folder chooser still open ("" = cancelled).
    bool AnswerFolderChooser(const std::string& path);

    struct Alert {
        std::string title;
        std::string text;
        bool yesNo = false;
        std::function<void(bool)> answered;
    };
    std::vector<Alert> alerts;  // every alert shown; answered ones have an empty callback
    struct FolderChooser {
        Window* parent = nullptr;
        std::string title;
        std::function<void(const std::string&)> chosen;
    };
    std::vector<FolderChooser> folderChoosers;  // answered ones have an empty callback
    std::vector<std::string> openedUris;
    uint32_t openUriResult = 0;  // what OpenUri reports: 0 handed over, else a failure code
    int clipboardClears = 0;

    FakeUiLoop loop;
    // The test's clock; nobody has touched the keyboard or pointer since tick 0.
    uint32_t tickCount = 0;
    std::optional<uint32_t> lastInputTick = 0u;
    Rect workArea{0, 0, 1920, 1040};
    bool failWindows = false;
    FakeWindow* lastWindow = nullptr;  // owned by whoever asked for it
    FakeWindow* lastOwnedWindow = nullptr;  // likewise
};

}  // namespace os::fake
