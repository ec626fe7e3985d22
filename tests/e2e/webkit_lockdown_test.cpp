#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "engine/webkit/webkit_view.h"
#include "tests/e2e/webkit_fixture.h"

namespace e2e {

using namespace std::chrono_literals;

engine::View* WebkitBackendTest::Load(Recorder& recorder, const std::string& body) {
    server().Get("/page", [body](const httplib::Request&, httplib::Response& res) { res.set_content(body, "text/html"); });
    StartServer();
    engine::View* view = MakeView({}, &recorder);
    EXPECT_TRUE(LoadAndWait(view, recorder, Url("/page")));
    return view;
}

namespace {

guint Toplevels() { return g_list_model_get_n_items(gtk_window_get_toplevels()); }

// A file field covering the whole view, so a click anywhere opens its chooser.
constexpr const char* kUploadPage =
    "<body style='margin:0'><input type=file id=f "
    "style='position:fixed;left:0;top:0;width:800px;height:600px'>"
    "<script>let clicks = 0; f.addEventListener('click', () => { document.title = 'clicked ' + ++clicks; })</script>";

}  // namespace

// Unlocked, the same click opens the system's chooser, a top-level window of its own; a
// real chooser has at times crashed this process, so the suite never opens one.
TEST_F(WebkitBackendTest, LockdownAFileFieldClickedLockedDownOpensNoChooserAndTakesNoFile) {
    Recorder recorder;
    environment_->SetLockdown(true);
    engine::View* view = Load(recorder, kUploadPage);
    const guint before = Toplevels();
    ASSERT_TRUE(XdoTool({"mousemove", "400", "300", "click", "1"}));
    ASSERT_TRUE(RunUntil([&] { return view->DocumentTitle() == "clicked 1"; }));
    RunFor(500ms);
    EXPECT_EQ(Toplevels(), before);
    EXPECT_EQ(Eval(view, "f.files.length"), "0");
}

// Unlocked, the engine's print dialog holds the page's script until it is answered, which
// a test cannot do for it; locked down, print returns at once and nothing opens.
TEST_F(WebkitBackendTest, LockdownPrintingLockedDownReturnsAtOnceWithoutADialog) {
    Recorder recorder;
    environment_->SetLockdown(true);
    engine::View* view = Load(recorder, "<title>to print</title><p>receipt");
    const guint before = Toplevels();
    EXPECT_EQ(Eval(view, "window.print(); window.print(); 'returned'"), "\"returned\"");
    RunFor(500ms);
    EXPECT_EQ(Toplevels(), before);
}

TEST_F(WebkitBackendTest, LockdownAContextMenuLockedDownKeepsTheEditingItemsAndLosesTheSystemTools) {
    Recorder recorder;
    engine::View* view = Load(recorder, "<body style='margin:0'><textarea id=t "
                                            "style='position:fixed;left:0;top:0;width:800px;height:600px'>"
                                            "text</textarea>");
    std::vector<std::vector<WebKitContextMenuAction>> menus;
    // Connected after the backend's own handler, so it sees the menu as it would show.
    auto* webView = static_cast<engine::webkit::WebkitView*>(view)->WebView();
    g_signal_connect(webView, "context-menu", G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu,
                                                            WebKitHitTestResult*, gpointer data) -> gboolean {
        std::vector<WebKitContextMenuAction> actions;
        for (GList* at = webkit_context_menu_get_items(menu); at; at = at->next)
            actions.push_back(webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(at->data)));
        static_cast<std::vector<std::vector<WebKitContextMenuAction>>*>(data)->push_back(actions);
        return TRUE;  // never shown in the test
    }), &menus);
    auto contains = [](const std::vector<WebKitContextMenuAction>& actions, WebKitContextMenuAction action) {
        return std::find(actions.begin(), actions.end(), action) != actions.end();
    };

    ASSERT_TRUE(XdoTool({"mousemove", "400", "300", "click", "3"}));
    ASSERT_TRUE(RunUntil([&] { return menus.size() == 1; }));
    EXPECT_TRUE(contains(menus[0], WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI));

    environment_->SetLockdown(true);
    ASSERT_TRUE(XdoTool({"mousemove", "400", "300", "click", "3"}));
    ASSERT_TRUE(RunUntil([&] { return menus.size() == 2; }));
    EXPECT_TRUE(contains(menus[1], WEBKIT_CONTEXT_MENU_ACTION_PASTE));
    for (WebKitContextMenuAction tool :
         {WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI, WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS,
          WEBKIT_CONTEXT_MENU_ACTION_UNICODE, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT})
        EXPECT_FALSE(contains(menus[1], tool)) << tool;
}

}  // namespace e2e
