// A probe that measures a dialog from inside the process that owns it: fonts and
// dialog base units are that process's own, so another process cannot read them.
// WindowProbe.dll carries the hook; a test hooks the dialog's thread with it, sends
// the dialog PROBE_MESSAGE with a reply window in wParam, and the hook answers with
// a WM_COPYDATA holding a ProbeReport. Sent FAULT_MESSAGE instead, the hook raises an
// access violation at the dialog procedure's address, there in the dialog's thread: a
// fault in the program's own code while it handles a message sent from another
// process, which Wine would drop unless the program ends itself on it. Sent
// LOAD_MESSAGE, it calls LoadLibraryW with PLANTED_DLL_NAME there, on the dialog's
// thread, and answers with a LoadReport: what the program's own DLL search finds.
#pragma once

#include <windows.h>

constexpr wchar_t PROBE_MESSAGE_NAME[] = L"FocusgateTestWindowProbe";
constexpr wchar_t FAULT_MESSAGE_NAME[] = L"FocusgateTestWindowFault";
constexpr ULONG_PTR PROBE_REPORT_TAG = 0x50524F42; // dwData of the reply
constexpr char PROBE_HOOK_NAME[] = "ProbeHook";    // the DLL's exported hook procedure
constexpr wchar_t LOAD_MESSAGE_NAME[] = L"FocusgateTestLoadPlanted";
constexpr ULONG_PTR LOAD_REPORT_TAG = 0x4C4F4144; // dwData of the load's reply
// A bare name that no DLL of Windows or Wine has, so only a planted file can answer it.
constexpr wchar_t PLANTED_DLL_NAME[] = L"FocusgatePlantedTest.dll";

constexpr int PROBE_MAX_CONTROLS = 24;
constexpr int PROBE_NAME_LENGTH = 64;
constexpr int PROBE_TEXT_LENGTH = 160;

// One child control as its own process sees it.
struct ProbedControl {
    int id;
    DWORD style;
    wchar_t className[PROBE_NAME_LENGTH];
    wchar_t text[PROBE_TEXT_LENGTH];
    RECT rect;                             // window rectangle in the dialog's client coordinates
    SIZE client;                           // client area
    wchar_t fontFamily[PROBE_NAME_LENGTH]; // the family of the font file its font resolved to
    int fontHeight;                        // tmHeight of its font
    BOOL isText;                           // a static control that draws its text
    UINT drawFlags;                        // the DrawTextW flags its style implies
    SIZE needed;                           // DT_CALCRECT at the client width, in its own font
    SIZE oneLine;                          // DT_CALCRECT of the whole text on one line
};

struct ProbeReport {
    wchar_t fontName[PROBE_NAME_LENGTH];   // the face named in the dialog font's LOGFONT
    wchar_t fontFamily[PROBE_NAME_LENGTH]; // the family of the font file it resolved to
    LONG fontHeight;                       // lfHeight
    int baseUnitX;                         // MapDialogRect of 4 x 8 dialog units
    int baseUnitY;
    SIZE window; // the dialog's window rectangle
    SIZE client; // and its client area
    int controlCount;
    ProbedControl controls[PROBE_MAX_CONTROLS];
    // The warning label again, measured with the text it shows while commands are refused.
    ProbedControl refusal;
};

// What LoadLibraryW(PLANTED_DLL_NAME) did inside the probed process.
struct LoadReport {
    BOOL loaded;
    DWORD error;            // GetLastError when it did not load
    wchar_t path[MAX_PATH]; // the file it loaded, when it did
};
