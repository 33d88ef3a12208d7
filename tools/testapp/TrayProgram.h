// What TestApp --tray answers: it plays a program with a notification icon, whose one
// window stays hidden and opens the icon's menu as such programs do. The messages are
// posted to that window from another process.
#pragma once

#include <windows.h>

// Makes the hidden window the foreground and opens a popup menu from it; the window
// stays in front after the menu closes, as the system leaves it.
constexpr UINT TRAY_OPEN_MENU = WM_APP + 1;
// Ends the open menu, as a click beside it does.
constexpr UINT TRAY_CLOSE_MENU = WM_APP + 2;
// Shows the window, as a menu's "Open" shows the program's window.
constexpr UINT TRAY_SHOW_WINDOW = WM_APP + 3;

// The class of the popup menu window the system opens.
constexpr wchar_t POPUP_MENU_CLASS[] = L"#32768";
