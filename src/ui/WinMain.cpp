// Focusgate's entry point: state set-up, the modeless main dialog and its message loop.
#include <windows.h>

#include "core/CrashOnFault.h"
#include "core/SharedState.h"
#include "resources/resource.h"
#include "ui/MainDialog.h"
#include "ui/SingleInstance.h"

namespace {

// The workers end within about 100 ms of the close; a longer wait means one is
// stuck in a send to a hung voice changer.
constexpr DWORD WORKER_STOP_TIMEOUT_MS = 1000;

void RunMessageLoop()
{
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (IsDialogMessageW(sharedState.mainDialog, &message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void ReleaseStartupResources()
{
    if (sharedState.onBitmap)
        DeleteObject(sharedState.onBitmap);
    if (sharedState.offBitmap)
        DeleteObject(sharedState.offBitmap);
    DeleteCriticalSection(&listLock);
}

} // namespace

// The entry point's signature is the platform's, with its annotations (code analysis
// checks a definition against the declaration), so the command line stays PWSTR.
// NOLINTNEXTLINE(readability-non-const-parameter)
int WINAPI wWinMain(_In_ HINSTANCE instance, _In_opt_ HINSTANCE, _In_ PWSTR commandLine, _In_ int showCommand)
{
    CrashOnFaultInOwnCode();
    // A DLL that any code in the process loads by a bare name from now on comes from
    // System32 only, never from the folder the program was started from, which may be a
    // Downloads folder holding whatever else was saved there. Should the call fail, the
    // search stays the system's default, as before; nothing else depends on it.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    // Before anything is set up: a second start hands over to the running Focusgate and
    // ends, its command line unread, with no window, no worker and nothing sent.
    if (!ClaimInstanceOrHandOver())
        return 0;
    // Any text after the program name (the runtime has dropped the blanks) picks the plain look.
    sharedState.plainLook = commandLine && commandLine[0] != L'\0';
    sharedState.instance = instance;
    InitializeCriticalSection(&listLock);
    sharedState.onBitmap = LoadBitmapW(instance, MAKEINTRESOURCEW(IDB_ON));
    sharedState.offBitmap = LoadBitmapW(instance, MAKEINTRESOURCEW(IDB_OFF));

    sharedState.mainDialog = CreateDialogParamW(instance, MAKEINTRESOURCEW(IDD_MAIN), nullptr, MainDialogProc, 0);
    if (!sharedState.mainDialog)
        return 0;
    ShowWindow(sharedState.mainDialog, showCommand);
    RunMessageLoop();

    if (!WaitForWorkers(WORKER_STOP_TIMEOUT_MS)) {
        // A worker still inside a send would use the lock and lists after their release:
        // end the process here, which stops it first, and leave both in place.
        ExitProcess(0);
    }
    ReleaseStartupResources();
    return 0;
}
