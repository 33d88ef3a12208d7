// Program-wide state shared by the main thread, the focus watcher and the status poller.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "core/AppList.h"

// Private messages from the workers to the main dialog, always sent synchronously.
constexpr UINT UM_CHECK_CHANGER = WM_USER + 100; // run the presence check on the main thread
constexpr UINT UM_SHOW_ON = WM_USER + 101;       // the switch-on command went out
constexpr UINT UM_SHOW_OFF = WM_USER + 102;      // the switch-off command went out
constexpr UINT UM_SHOW_REFUSAL = WM_USER + 103;  // commands began or ceased to be refused

// Stored in lastForeground to make the watcher look again; no window handle is 1.
constexpr std::uintptr_t RECHECK_SENTINEL = 1;

struct SharedState {
    HINSTANCE instance = nullptr;     // wWinMain
    HWND mainDialog = nullptr;        // wWinMain
    HBRUSH backgroundBrush = nullptr; // dialog initialisation, once
    HBITMAP onBitmap = nullptr;       // wWinMain; released by wWinMain
    HBITMAP offBitmap = nullptr;      // wWinMain; released by wWinMain
    HWND onImage = nullptr;           // dialog initialisation
    HWND offImage = nullptr;          // dialog initialisation
    bool blinkShow = true;            // presence check (main thread only)
    HWND changerSeen = nullptr;       // presence check (main thread only): the window it found last
    bool plainLook = false;           // wWinMain

    // Touched by more than one thread.
    std::atomic<HWND> notifyWindow{nullptr};       // dialog initialisation; WM_DESTROY clears it
    std::atomic<std::uintptr_t> lastForeground{0}; // focus watcher; main thread stores RECHECK_SENTINEL
    std::atomic<bool> watcherRunning{false};       // focus watcher at its start; shutdown clears it
    std::atomic<bool> changerActive{false};        // voice changer control; presence check sets it
    std::atomic<bool> changerFound{false};         // status poller at its start; presence check
    // True while Windows refuses the commands to the voice changer's window. Voice changer
    // control sets it on a refused command and clears it on a delivered one; the presence
    // check clears it when that window is gone or replaced.
    std::atomic<bool> commandsRefused{false};
};

extern SharedState sharedState;

// Filled by discovery; main thread only.
extern AppList runningApps;
// Filled by Add and Clear, searched by the focus watcher: only under listLock.
extern AppList monitoredApps;
// Initialised by wWinMain before the dialog exists, deleted after the message loop.
extern CRITICAL_SECTION listLock;
