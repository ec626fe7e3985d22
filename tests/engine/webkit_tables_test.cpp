#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include "engine/webkit/data_kinds.h"
#include "engine/webkit/lockdown.h"
#include "engine/webkit/virtual_key_map.h"

namespace engine::webkit {
namespace {

TEST(DataKindsTest, AccountKindsClearSiteDataAndIconsButNotTheCache) {
    const WebsiteDataClearing accounts = ClearingFor(0xBEE0);
    for (WebKitWebsiteDataTypes type :
         {WEBKIT_WEBSITE_DATA_COOKIES, WEBKIT_WEBSITE_DATA_LOCAL_STORAGE, WEBKIT_WEBSITE_DATA_SESSION_STORAGE,
          WEBKIT_WEBSITE_DATA_INDEXEDDB_DATABASES, WEBKIT_WEBSITE_DATA_DOM_CACHE,
          WEBKIT_WEBSITE_DATA_SERVICE_WORKER_REGISTRATIONS, WEBKIT_WEBSITE_DATA_HSTS_CACHE})
        EXPECT_NE(accounts.types & type, 0u) << type;
    EXPECT_EQ(accounts.types & (WEBKIT_WEBSITE_DATA_DISK_CACHE | WEBKIT_WEBSITE_DATA_MEMORY_CACHE), 0u);
    EXPECT_TRUE(accounts.favicons);
}

TEST(DataKindsTest, EachKindAloneClearsOnlyItsOwnData) {
    EXPECT_EQ(ClearingFor(kDataCookies).types, WEBKIT_WEBSITE_DATA_COOKIES);
    EXPECT_EQ(ClearingFor(kDataIndexedDb).types, WEBKIT_WEBSITE_DATA_INDEXEDDB_DATABASES);
    EXPECT_EQ(ClearingFor(kDataDiskCache).types, WEBKIT_WEBSITE_DATA_DISK_CACHE | WEBKIT_WEBSITE_DATA_MEMORY_CACHE);
    EXPECT_EQ(ClearingFor(kDataAllProfile).types, WEBKIT_WEBSITE_DATA_ALL);
    EXPECT_FALSE(ClearingFor(kDataCookies).favicons);
    for (BrowsingDataKinds nothing : {kDataFileSystems, kDataWebSql, kDataDownloadHistory, kDataGeneralAutofill,
                                      kDataPasswordAutosave, kDataSettings}) {
        EXPECT_EQ(ClearingFor(nothing).types, 0u) << nothing;
        EXPECT_FALSE(ClearingFor(nothing).favicons) << nothing;
    }
}

struct KeyCase {
    const char* name;
    unsigned keyval;
    VirtualKey key;
};

class VirtualKeyTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(VirtualKeyTest, MapsTheKeyval) { EXPECT_EQ(VirtualKeyFromKeyval(GetParam().keyval), GetParam().key); }

INSTANTIATE_TEST_SUITE_P(
    Cases, VirtualKeyTest,
    ::testing::Values(KeyCase{"LowerLetter", GDK_KEY_u, 'U'}, KeyCase{"UpperLetter", GDK_KEY_I, 'I'},
                      KeyCase{"Digit", GDK_KEY_7, '7'}, KeyCase{"F4", GDK_KEY_F4, kVkF4},
                      KeyCase{"F12", GDK_KEY_F12, kVkF12}, KeyCase{"ShiftTab", GDK_KEY_ISO_Left_Tab, kVkTab},
                      KeyCase{"Delete", GDK_KEY_Delete, kVkDelete}, KeyCase{"KeypadHome", GDK_KEY_KP_Home, kVkHome},
                      KeyCase{"Left", GDK_KEY_Left, kVkLeft}, KeyCase{"RightAlt", GDK_KEY_Alt_R, kVkMenu},
                      KeyCase{"Cyrillic", GDK_KEY_Cyrillic_ie, 0}, KeyCase{"Symbol", GDK_KEY_exclam, 0}),
    [](const auto& info) { return info.param.name; });

TEST(LockdownMenuTest, SystemToolsGoFromTheMenuAndItsSubmenusAndEmptiedSubmenusGoToo) {
    WebKitContextMenu* tools = webkit_context_menu_new();
    webkit_context_menu_append(tools, webkit_context_menu_item_new_from_stock_action(WEBKIT_CONTEXT_MENU_ACTION_UNICODE));
    WebKitContextMenu* mixed = webkit_context_menu_new();
    webkit_context_menu_append(mixed, webkit_context_menu_item_new_from_stock_action(WEBKIT_CONTEXT_MENU_ACTION_CUT));
    webkit_context_menu_append(mixed,
                               webkit_context_menu_item_new_from_stock_action(WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS));
    WebKitContextMenu* menu = webkit_context_menu_new();
    webkit_context_menu_append(menu, webkit_context_menu_item_new_from_stock_action(WEBKIT_CONTEXT_MENU_ACTION_COPY));
    webkit_context_menu_append(menu, webkit_context_menu_item_new_with_submenu("tools", tools));
    webkit_context_menu_append(menu, webkit_context_menu_item_new_with_submenu("mixed", mixed));
    webkit_context_menu_append(menu,
                               webkit_context_menu_item_new_from_stock_action(WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT));
    webkit_context_menu_append(menu,
                               webkit_context_menu_item_new_from_stock_action(WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI));

    RemoveSystemTools(menu);

    ASSERT_EQ(webkit_context_menu_get_n_items(menu), 2u);
    EXPECT_EQ(webkit_context_menu_item_get_stock_action(webkit_context_menu_first(menu)), WEBKIT_CONTEXT_MENU_ACTION_COPY);
    WebKitContextMenu* kept = webkit_context_menu_item_get_submenu(webkit_context_menu_last(menu));
    ASSERT_NE(kept, nullptr);
    ASSERT_EQ(webkit_context_menu_get_n_items(kept), 1u);
    EXPECT_EQ(webkit_context_menu_item_get_stock_action(webkit_context_menu_first(kept)), WEBKIT_CONTEXT_MENU_ACTION_CUT);
    g_object_unref(menu);
}

}  // namespace
}  // namespace engine::webkit
