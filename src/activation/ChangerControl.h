// Switches the voice changer on or off through its main window.
#pragma once

#include <windows.h>

#include <atomic>

// The voice changer's main window is the top-level window with both of these.
constexpr wchar_t CHANGER_WINDOW_CLASS[] = L"SABLEWRENVOICECHANGER";
constexpr wchar_t CHANGER_WINDOW_TITLE[] = L"Sablewren Voice Changer";
constexpr ULONG_PTR CHANGER_COPYDATA_TAG = 42;
// The command payloads: three bytes each; cbData counts these only, the terminator is not sent.
constexpr char SWITCH_ON_PAYLOAD[] = "2|1";
constexpr char SWITCH_OFF_PAYLOAD[] = "2|0";
constexpr DWORD PAYLOAD_SIZE = 3;

// The shape of SendMessageW; tests put in one that refuses, as Windows does.
using MessageSender = LRESULT(WINAPI*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The send the commands go through: SendMessageW, unless a test puts in another. The
// messages to the dialog do not use it.
extern std::atomic<MessageSender> commandSender;

// The voice changer's main window, or null while it does not run.
HWND FindChanger();

// Sends the command when the wanted state differs from changerActive, then the
// picture message to notifyWindow. A command that Windows refuses leaves the belief
// and the picture as they were and sets commandsRefused; the dialog hears of each
// change this makes to that flag by UM_SHOW_REFUSAL. True when a command was delivered.
bool SetChangerActive(bool wanted);
