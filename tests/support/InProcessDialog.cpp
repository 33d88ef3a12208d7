// The main dialog in the calling thread; see InProcessDialog.h.
#include "InProcessDialog.h"

#include <initializer_list>

#include "TestSupport.h"
#include "core/SharedState.h"
#include "resources/resource.h"
#include "ui/MainDialog.h"

InProcessDialog::InProcessDialog()
{
    // This state is global and outlives the object, so what an earlier dialog of the same program
    // left in it is reset before the next one starts its workers.
    runningApps.Clear();
    monitoredApps.Clear();
    sharedState.lastForeground = 0;
    sharedState.changerActive = false;
    sharedState.changerFound = false;
    sharedState.changerSeen = nullptr;
    sharedState.commandsRefused = false;
    sharedState.blinkShow = true;
    sharedState.instance = GetModuleHandleW(nullptr);
    InitializeCriticalSection(&listLock);
    sharedState.onBitmap = LoadBitmapW(sharedState.instance, MAKEINTRESOURCEW(IDB_ON));
    sharedState.offBitmap = LoadBitmapW(sharedState.instance, MAKEINTRESOURCEW(IDB_OFF));
}

InProcessDialog::~InProcessDialog()
{
    // Comes first because the workers may still use the bitmaps and the lock released below. After
    // an earlier Destroy it finds no dialog and only checks the workers again.
    Destroy();
    // wWinMain's order: the bitmaps, then the lock, once no worker can use them.
    for (HBITMAP* bitmap : {&sharedState.onBitmap, &sharedState.offBitmap}) {
        if (*bitmap)
            DeleteObject(*bitmap);
        *bitmap = nullptr;
    }
    DeleteCriticalSection(&listLock);
}

bool InProcessDialog::Create()
{
    dialog = CreateDialogParamW(sharedState.instance, MAKEINTRESOURCEW(IDD_MAIN), nullptr, MainDialogProc, 0);
    if (dialog)
        ShowWindow(dialog, SW_SHOW);
    return dialog != nullptr;
}

bool InProcessDialog::Destroy(DWORD timeoutMs)
{
    if (dialog)
        DestroyWindow(dialog);
    dialog = nullptr;
    // Each check waits 0 ms, so this thread keeps pumping between checks; blocking here would
    // leave a worker's send to it unanswered and neither could go on.
    return PumpUntil([] { return WaitForWorkers(0); }, timeoutMs);
}
