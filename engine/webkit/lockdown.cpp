#include "engine/webkit/lockdown.h"

namespace engine::webkit {

bool OpensSystemTool(WebKitContextMenuAction action) {
    switch (action) {
        case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
        case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
        case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
        case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
            return true;
        default:
            return false;
    }
}

void RemoveSystemTools(WebKitContextMenu* menu) {
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* at = items; at; at = at->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(at->data);
        WebKitContextMenu* submenu = webkit_context_menu_item_get_submenu(item);
        if (submenu) RemoveSystemTools(submenu);
        const bool emptied = submenu && webkit_context_menu_get_n_items(submenu) == 0;
        if (emptied || OpensSystemTool(webkit_context_menu_item_get_stock_action(item)))
            webkit_context_menu_remove(menu, item);
    }
    g_list_free(items);
}

}  // namespace engine::webkit
