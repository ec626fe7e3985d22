#include "os/fake/fake_desktop.h"

#include <chrono>

namespace os::fake {

FakeUiLoop::FakeUiLoop() : queue_(std::make_shared<TaskQueue>()) {}

FakeUiLoop::~FakeUiLoop() { queue_->Close(); }

void FakeUiLoop::PostTask(std::function<void()> task) { queue_->PostTask(std::move(task)); }

void FakeUiLoop::StartTimer(TimerId id, unsigned periodMs, bool repeat, std::function<void()> onExpiry) {
    timers[id] = Timer{periodMs, repeat, std::move(onExpiry)};
}

void FakeUiLoop::KillTimer(TimerId id) { timers.erase(id); }

void FakeUiLoop::Run() {
    while (!quitPending_)
        if (RunPending() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    quitPending_ = false;
}

int FakeUiLoop::RunPending() {
    int ran = 0;
    while (std::function<void()> task = queue_->TakeOne()) {
        task();
        ++ran;
    }
    return ran;
}

bool FakeUiLoop::FireTimer(TimerId id) {
    auto it = timers.find(id);
    if (it == timers.end()) return false;
    std::function<void()> onExpiry = it->second.onExpiry;
    if (!it->second.repeat) timers.erase(it);
    onExpiry();
    return true;
}

void FakeWindow::Destroy() {
    if (destroyed) return;
    destroyed = true;
    delegate->OnDestroyed();
}

void FakeWindow::Record(const char* call, WindowState newState) {
    calls.push_back(call);
    if (style == WindowStyle::Normal) state = newState;
}

void FakeWindow::SetStyle(WindowStyle newStyle) {
    style = newStyle;
    calls.push_back(newStyle == WindowStyle::FullScreen ? "full screen style" : "normal style");
    if (newStyle == WindowStyle::FullScreen) {
        state = WindowState::Fullscreen;
        client = Rect{0, 0, monitor.Width(), monitor.Height()};
    } else if (state == WindowState::Fullscreen) {
        state = WindowState::Normal;
        client = Rect{0, 0, normal.Width(), normal.Height()};
    }
}

void FakeWindow::SetPlacement(const Placement& placement) {
    calls.push_back(placement.maximized ? "placement maximized" : "placement normal");
    normal = placement.normal;
    if (style == WindowStyle::Normal) state = placement.maximized ? WindowState::Maximized : WindowState::Normal;
}

void FakeWindow::Resize(int width, int height, WindowState newState) {
    client = Rect{0, 0, width, height};
    state = newState;
    delegate->OnSize(width, height, newState);
}

std::unique_ptr<Window> FakeDesktop::CreateTopLevel(const std::string& title, WindowDelegate* delegate) {
    if (failWindows) return nullptr;
    auto window = std::make_unique<FakeWindow>(title, delegate);
    lastWindow = window.get();
    return window;
}

std::unique_ptr<Window> FakeDesktop::CreateOwnedWindow(Window& owner, const OwnedWindowOptions& options,
                                                       WindowDelegate* delegate) {
    if (failWindows) return nullptr;
    auto window = std::make_unique<FakeWindow>(options.title, delegate);
    window->owner = &owner;
    window->options = options;
    if (auto* fakeOwner = dynamic_cast<FakeWindow*>(&owner))
        window->frame = CentredOn(fakeOwner->frame, options.width, options.height);
    window->client = Rect{0, 0, options.width, options.height};
    window->shown = true;
    lastOwnedWindow = window.get();
    return window;
}

bool FakeDesktop::AnswerFolderChooser(const std::string& path) {
    for (FolderChooser& chooser : folderChoosers) {
        if (!chooser.chosen) continue;
        auto chosen = std::move(chooser.chosen);
        chooser.chosen = nullptr;
        chosen(path);
        return true;
    }
    return false;
}

bool FakeDesktop::AnswerAlert(bool yes) {
    for (Alert& alert : alerts) {
        if (!alert.answered) continue;
        auto answered = std::move(alert.answered);
        alert.answered = nullptr;
        answered(yes);
        return true;
    }
    return false;
}

}  // namespace os::fake
