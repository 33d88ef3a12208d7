// Switches the voice changer on or off through its main window.
#pragma once

#include <windows.h>

// The voice changer's main window is the top-level window with both of these.
constexpr wchar_t CHANGER_WINDOW_CLASS[] = L"SABLEWRENVOICECHANGER";
constexpr wchar_t CHANGER_WINDOW_TITLE[] = L"Sablewren Voice Changer";
constexpr ULONG_PTR CHANGER_COPYDATA_TAG = 42;
// The command payloads: three bytes each; cbData counts these only, the terminator is not sent.
constexpr char SWITCH_ON_PAYLOAD[] = "2|1";
constexpr char SWITCH_OFF_PAYLOAD[] = "2|0";
constexpr DWORD PAYLOAD_SIZE = 3;

// The voice changer's main window, or null while it does not run.
HWND FindChanger();

// Sends the command when the wanted state differs from changerActive, then the
// picture message to notifyWindow. True when a command went out.
bool SetChangerActive(bool wanted);
