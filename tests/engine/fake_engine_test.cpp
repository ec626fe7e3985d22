#include "engine/fake/fake_engine.h"

#include <gtest/gtest.h>

namespace engine::fake {
namespace {

class Recorder : public ViewDelegate {
public:
    void NavigationStarting(NavigationStartingArgs& args) override {
        started.push_back(args.uri);
        args.cancel = args.uri == cancelUri;
    }
    void NavigationCompleted(const NavigationCompletedArgs& args) override { completed.push_back(args); }
    void WebMessageReceived(const std::string&, const std::string& json) override { messages.push_back(json); }
    std::string cancelUri;
    std::vector<std::string> started, messages;
    std::vector<NavigationCompletedArgs> completed;
};

TEST(FakeEngineTest, NavigationsLoadWhenTheEngineRunsNotWhenAsked) {
    auto queue = std::make_shared<FakeQueue>();
    Recorder recorder;
    FakeView view({}, &recorder, queue);
    ASSERT_EQ(view.Navigate("https://a.example/"), kOk);
    EXPECT_TRUE(recorder.started.empty());
    EXPECT_EQ(view.Source(), "");
    queue->RunPending();
    EXPECT_EQ(recorder.started, std::vector<std::string>{"https://a.example/"});
    EXPECT_EQ(view.Source(), "https://a.example/");
    ASSERT_EQ(recorder.completed.size(), 1u);
    EXPECT_TRUE(recorder.completed[0].isSuccess);
}

TEST(FakeEngineTest, CancelledNavigationCompletesAsCancelledAndKeepsThePage) {
    auto queue = std::make_shared<FakeQueue>();
    Recorder recorder;
    recorder.cancelUri = "https://blocked.example/";
    FakeView view({}, &recorder, queue);
    view.Navigate("https://a.example/");
    view.Navigate("https://blocked.example/");
    queue->RunPending();
    EXPECT_EQ(view.Source(), "https://a.example/");
    ASSERT_EQ(recorder.completed.size(), 2u);
    EXPECT_FALSE(recorder.completed[1].isSuccess);
    EXPECT_EQ(recorder.completed[1].webErrorStatus, kWebErrorOperationCanceled);
}

TEST(FakeEngineTest, ScriptCompletionsComeLaterAndNeverAfterTheViewIsGone) {
    auto queue = std::make_shared<FakeQueue>();
    Recorder recorder;
    auto view = std::make_unique<FakeView>(ViewOptions{}, &recorder, queue);
    view->scriptReplies.push_back({kOk, "42"});
    std::string first, second = "unset";
    view->ExecuteScript("a", [&](Result, std::string json) { first = json; });
    EXPECT_EQ(first, "");
    queue->RunPending();
    EXPECT_EQ(first, "42");
    view->ExecuteScript("b", [&](Result, std::string json) { second = json; });
    view.reset();
    queue->RunPending();
    EXPECT_EQ(second, "unset");
}

TEST(FakeEngineTest, DeferralCompletedWithItsViewLoadsTheTargetThere) {
    auto queue = std::make_shared<FakeQueue>();
    Recorder opener, popupRecorder;
    FakeView view({}, &opener, queue);
    std::shared_ptr<NewWindowDeferral> deferral;
    struct Taker : Recorder {
        std::shared_ptr<NewWindowDeferral>* out;
        void NewWindowRequested(NewWindowRequestedArgs& args) override { *out = args.GetDeferral(); }
    } taker;
    taker.out = &deferral;
    FakeView source({}, &taker, queue);
    source.RaiseNewWindowRequested("https://popup.example/", true);
    ASSERT_NE(deferral, nullptr);
    EXPECT_TRUE(deferral->IsUserInitiated());
    ViewOptions options;
    options.newWindow = deferral;
    FakeView popup(options, &popupRecorder, queue);
    deferral->Complete(&popup);
    queue->RunPending();
    EXPECT_EQ(popup.Source(), "https://popup.example/");
    EXPECT_TRUE(popup.navigations.empty());
    // A view made for another purpose cannot take a window over.
    FakeView stranger({}, &popupRecorder, queue);
    auto other = std::make_shared<FakeNewWindowDeferral>("https://x.example/", false);
    other->Complete(&stranger);
    queue->RunPending();
    EXPECT_EQ(stranger.Source(), "");
    EXPECT_EQ(other->newWindow, nullptr);
}

TEST(FakeEngineTest, ViewsMadeWithoutWebMessagesNeitherSendNorReceive) {
    Recorder recorder;
    FakeView site({}, &recorder);
    site.RaiseWebMessage("{\"cmd\":\"exitBrowser\"}");
    site.PostWebMessageAsJson("{}");
    EXPECT_TRUE(recorder.messages.empty());
    EXPECT_TRUE(site.posted.empty());
}

}  // namespace
}  // namespace engine::fake
