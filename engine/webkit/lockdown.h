#pragma once

#include <webkit/webkit.h>

namespace engine::webkit {

// Context-menu items that leave the browser for a tool of the system: the inspector, the
// input-method and Unicode control menus, the emoji chooser.
bool OpensSystemTool(WebKitContextMenuAction action);
// Removes those items from the menu and its submenus, and submenus left empty.
void RemoveSystemTools(WebKitContextMenu* menu);

}  // namespace engine::webkit
