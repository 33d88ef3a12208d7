// The main dialog procedure: initialisation, colours, pictures, commands, coming forward
// when a second start asks, and shutdown (the close box, or an installer closing it).
#include "ui/MainDialog.h"

#include <initializer_list>

#include "activation/FocusWatcher.h"
#include "activation/PresenceCheck.h"
#include "core/Owners.h"
#include "core/SharedState.h"
#include "discovery/RunningApps.h"
#include "resources/resource.h"
#include "ui/MonitoredListCommands.h"
#include "ui/SingleInstance.h"

namespace {

constexpr COLORREF BACKGROUND_COLOUR = RGB(62, 115, 186);
constexpr COLORREF LABEL_TEXT_COLOUR = RGB(255, 255, 255);
constexpr DWORD SHUTDOWN_PAUSE_MS = 100;

// Started by the initialisation, waited for by wWinMain after the loop.
struct WorkerThreads {
    UniqueHandle poller;
    UniqueHandle watcher;
};
WorkerThreads workers;

// The number of the message a second start posts; 0 until the initialisation has
// registered it, and then the same for every later dialog of the process.
UINT comeForwardMessage = 0;

void SetDialogIcon(HWND dialog)
{
    // Shared icons loaded by LoadIconW are never destroyed: they live until the process ends.
    HICON icon = LoadIconW(sharedState.instance, MAKEINTRESOURCEW(IDI_MAIN));
    if (!icon)
        return;
    SendMessageW(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    SendMessageW(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
}

void CentreOverOwner(HWND dialog)
{
    HWND owner = GetParent(dialog);
    if (!owner)
        owner = GetDesktopWindow();
    RECT ownerRect;
    RECT dialogRect;
    GetWindowRect(owner, &ownerRect);
    GetWindowRect(dialog, &dialogRect);
    // Integer division truncates toward zero, as the centring wants.
    const int x = ownerRect.left + ((ownerRect.right - ownerRect.left) - (dialogRect.right - dialogRect.left)) / 2;
    const int y = ownerRect.top + ((ownerRect.bottom - ownerRect.top) - (dialogRect.bottom - dialogRect.top)) / 2;
    SetWindowPos(dialog, HWND_TOP, x, y, 0, 0, SWP_NOSIZE);
}

HWND CreatePicture(HWND dialog, const wchar_t* text, int id, POINT at, HBITMAP bitmap)
{
    HWND picture =
        CreateWindowExW(0, L"STATIC", text, WS_CHILD | WS_VISIBLE | SS_BITMAP, at.x, at.y, PICTURE_SIZE, PICTURE_SIZE,
                        dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), sharedState.instance, nullptr);
    SendMessageW(picture, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
    return picture;
}

// The pictures sit in the frame's right half, from the window's size after centring.
POINT PicturePosition(HWND dialog)
{
    RECT window;
    GetWindowRect(dialog, &window);
    const int width = window.right - window.left;
    const int height = window.bottom - window.top;
    return POINT{width - 128, (height - PICTURE_SIZE) / 2 - 40};
}

void CreatePictures(HWND dialog)
{
    const POINT at = PicturePosition(dialog);
    sharedState.onImage = CreatePicture(dialog, L"ON", IDC_IMAGE_ON, at, sharedState.onBitmap);
    sharedState.offImage = CreatePicture(dialog, L"OFF", IDC_IMAGE_OFF, at, sharedState.offBitmap);
    // Neither clips the other, so where both are visible the sibling painted last wins,
    // and siblings paint from the top of the order down: OFF must be the lower one.
    // Wine already links a new child at the bottom; the move makes it certain.
    SetWindowPos(sharedState.offImage, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

INT_PTR OnInitDialog(HWND dialog)
{
    SetDialogIcon(dialog);
    CentreOverOwner(dialog);
    sharedState.notifyWindow = dialog;
    if (!sharedState.backgroundBrush)
        sharedState.backgroundBrush = CreateSolidBrush(BACKGROUND_COLOUR); // lives for the whole run
    CreatePictures(dialog);
    comeForwardMessage = RegisterComeForwardMessage();
    LetComeForwardIn(dialog, comeForwardMessage);
    RefreshRunningApps(dialog);
    // The poller first: its first check runs before the watcher's first pass.
    workers.poller = UniqueHandle(StartStatusPoller());
    workers.watcher = UniqueHandle(StartFocusWatcher());
    return TRUE; // the system focuses the first tab stop, the selector
}

INT_PTR OnCommand(HWND dialog, WORD id)
{
    switch (id) {
    case IDOK:
    case IDCANCEL:
        return TRUE; // Enter and Esc do not close the window
    case IDC_REFRESH:
        RefreshRunningApps(dialog);
        return 0;
    case IDC_ADD:
        AddSelectedApp(dialog);
        return 0;
    case IDC_CLEAR:
        ClearMonitoredApps(dialog);
        return 0;
    }
    return 0;
}

INT_PTR OnColorDialog()
{
    return sharedState.plainLook ? 0 : reinterpret_cast<INT_PTR>(sharedState.backgroundBrush);
}

INT_PTR OnColorStatic(HDC dc)
{
    if (sharedState.plainLook)
        return 0;
    SetTextColor(dc, LABEL_TEXT_COLOUR);
    SetBkMode(dc, TRANSPARENT);
    return reinterpret_cast<INT_PTR>(sharedState.backgroundBrush);
}

// Asked for by a second start. Any program of the session may post the message, whatever
// its rights, since the window's filter lets it in: it carries nothing that is read.
void ComeForward(HWND dialog)
{
    if (IsIconic(dialog))
        ShowWindow(dialog, SW_RESTORE);
    SetForegroundWindow(dialog);
}

// An installer or updater closing running programs (the Restart Manager) asks for
// ENDSESSION_CLOSEAPP, and the program must then end: as the close box ends it. At any
// other end of the session (a log-off, a shut-down: lParam 0 or ENDSESSION_LOGOFF) the
// system ends the process itself once this returns, and with wParam FALSE the session
// goes on: either way nothing more is done, so the answer comes at once.
void OnEndSession(HWND dialog, WPARAM ending, LPARAM how)
{
    if (ending && (how & ENDSESSION_CLOSEAPP))
        DestroyWindow(dialog);
}

void OnDestroy()
{
    sharedState.watcherRunning = false; // the watcher ends after its current pass
    sharedState.notifyWindow = nullptr; // the poller ends at its next wake-up
    // With the window gone, a new start is an ordinary one, even while this process ends.
    ReleaseInstanceName();
    Sleep(SHUTDOWN_PAUSE_MS);
    PostQuitMessage(0);
}

} // namespace

INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A registered number is known only at run time, so it cannot be a case label.
    if (comeForwardMessage && message == comeForwardMessage) {
        ComeForward(dialog);
        return TRUE;
    }
    // One line a message, aligned, so the table reads at a glance. WM_QUERYENDSESSION is
    // left to the dialog manager, whose answer is yes: a case returning TRUE would answer
    // no, the result being what DWLP_MSGRESULT holds.
    // clang-format off
    switch (message) {
    case WM_INITDIALOG:     return OnInitDialog(dialog);
    case WM_COMMAND:        return OnCommand(dialog, LOWORD(wParam));
    case WM_CTLCOLORDLG:    return OnColorDialog();
    case WM_CTLCOLORSTATIC: return OnColorStatic(reinterpret_cast<HDC>(wParam));
    case WM_CLOSE:          DestroyWindow(dialog); return TRUE;
    case WM_DESTROY:        OnDestroy(); return TRUE;
    case WM_ENDSESSION:     OnEndSession(dialog, wParam, lParam); return TRUE;
    case UM_CHECK_CHANGER:  CheckChangerPresence(dialog); return 0;
    case UM_SHOW_ON:        ShowWindow(sharedState.offImage, SW_HIDE); return 0;
    case UM_SHOW_OFF:       ShowWindow(sharedState.offImage, SW_SHOW); return 0;
    case UM_SHOW_REFUSAL:   ShowCommandRefusal(dialog); return 0;
    }
    // clang-format on
    return FALSE; // the dialog manager does the rest
}

bool WaitForWorkers(DWORD timeoutMs)
{
    HANDLE running[2];
    DWORD count = 0;
    for (const UniqueHandle* worker : {&workers.poller, &workers.watcher}) {
        if (*worker)
            running[count++] = worker->Get();
    }
    if (count == 0)
        return true;
    return WaitForMultipleObjects(count, running, TRUE, timeoutMs) < WAIT_OBJECT_0 + count;
}
