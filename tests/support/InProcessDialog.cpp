// The main dialog inside the test process; see InProcessDialog.h.
#include "InProcessDialog.h"

#include "core/AppList.h"
#include "core/SharedState.h"
#include "resources/resource.h"
#include "ui/MainDialog.h"

InProcessDialog::InProcessDialog()
{
    runningApps.Clear();
    monitoredApps.Clear();
    sharedState.lastForeground = 0;
    sharedState.changerActive = false;
    sharedState.blinkShow = true;
    sharedState.instance = GetModuleHandleW(nullptr);
    InitializeCriticalSection(&listLock);
    dialog = CreateDialogParamW(sharedState.instance, MAKEINTRESOURCEW(IDD_MAIN), nullptr, MainDialogProc, 0);
}

InProcessDialog::~InProcessDialog()
{
    if (!destroyed)
        Destroy();
    DeleteCriticalSection(&listLock);
}

bool InProcessDialog::Destroy(DWORD timeoutMs)
{
    destroyed = true;
    if (dialog)
        DestroyWindow(dialog);
    dialog = nullptr;
    // Pumping answers any send a worker makes on its way out.
    return PumpUntil([] { return WaitForWorkers(0); }, timeoutMs);
}
