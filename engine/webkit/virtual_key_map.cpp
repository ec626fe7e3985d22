#include "engine/webkit/virtual_key_map.h"

#include <gdk/gdkkeysyms.h>

namespace engine::webkit {
namespace {

struct KeyRow {
    unsigned keyval;
    VirtualKey key;
};

constexpr KeyRow kKeys[] = {
    {GDK_KEY_BackSpace, kVkBack},     {GDK_KEY_Tab, kVkTab},           {GDK_KEY_ISO_Left_Tab, kVkTab},
    {GDK_KEY_KP_Tab, kVkTab},         {GDK_KEY_Return, kVkReturn},     {GDK_KEY_KP_Enter, kVkReturn},
    {GDK_KEY_ISO_Enter, kVkReturn},   {GDK_KEY_Shift_L, kVkShift},     {GDK_KEY_Shift_R, kVkShift},
    {GDK_KEY_Control_L, kVkControl},  {GDK_KEY_Control_R, kVkControl}, {GDK_KEY_Alt_L, kVkMenu},
    {GDK_KEY_Alt_R, kVkMenu},         {GDK_KEY_Meta_L, kVkMenu},       {GDK_KEY_Meta_R, kVkMenu},
    {GDK_KEY_ISO_Level3_Shift, kVkMenu}, {GDK_KEY_Pause, kVkPause},    {GDK_KEY_Escape, kVkEscape},
    {GDK_KEY_space, kVkSpace},        {GDK_KEY_KP_Space, kVkSpace},    {GDK_KEY_Page_Up, kVkPrior},
    {GDK_KEY_KP_Page_Up, kVkPrior},   {GDK_KEY_Page_Down, kVkNext},    {GDK_KEY_KP_Page_Down, kVkNext},
    {GDK_KEY_End, kVkEnd},            {GDK_KEY_KP_End, kVkEnd},        {GDK_KEY_Home, kVkHome},
    {GDK_KEY_KP_Home, kVkHome},       {GDK_KEY_Left, kVkLeft},         {GDK_KEY_KP_Left, kVkLeft},
    {GDK_KEY_Up, kVkUp},              {GDK_KEY_KP_Up, kVkUp},          {GDK_KEY_Right, kVkRight},
    {GDK_KEY_KP_Right, kVkRight},     {GDK_KEY_Down, kVkDown},         {GDK_KEY_KP_Down, kVkDown},
    {GDK_KEY_Insert, kVkInsert},      {GDK_KEY_KP_Insert, kVkInsert},  {GDK_KEY_Delete, kVkDelete},
    {GDK_KEY_KP_Delete, kVkDelete},   {GDK_KEY_Super_L, kVkLeftWin},   {GDK_KEY_Super_R, kVkRightWin},
    {GDK_KEY_Menu, kVkApps},
};

}  // namespace

VirtualKey VirtualKeyFromKeyval(unsigned keyval) {
    if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) return KeyOfLetter(static_cast<char>('A' + (keyval - GDK_KEY_a)));
    if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) return KeyOfLetter(static_cast<char>(keyval));
    if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) return static_cast<VirtualKey>(keyval);
    if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F24) return kVkF1 + (keyval - GDK_KEY_F1);
    for (const KeyRow& row : kKeys)
        if (row.keyval == keyval) return row.key;
    return 0;
}

}  // namespace engine::webkit
