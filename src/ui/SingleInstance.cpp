// One Focusgate per user session; see SingleInstance.h.
#include "ui/SingleInstance.h"

#include <utility>

#include "core/Owners.h"
#include "resources/resource.h"

namespace {

constexpr wchar_t MAIN_WINDOW_CAPTION[] = L"" MAIN_CAPTION;
// A holder's window shows within milliseconds of being looked for; the lookup is cheap.
constexpr DWORD HOLDER_POLL_MS = 10;

// The name while this process holds it. Released in WM_DESTROY, before the shutdown
// pause, or by the system when the process ends.
UniqueHandle instanceName;

Elevation TokenElevationOf(HANDLE process)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token))
        return Elevation::Unknown;
    const UniqueHandle tokenOwner(token);
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    if (!GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size))
        return Elevation::Unknown;
    return elevation.TokenIsElevated ? Elevation::Elevated : Elevation::Ordinary;
}

DWORD WindowProcessId(HWND window)
{
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    return processId;
}

// None of these calls waits for the window's thread, so a hung Focusgate cannot hang
// this start; it comes forward once it answers again. The system grants the foreground
// to a process the user has just started, and that process may pass the right on: it
// does so before the message goes, or the holder could ask before it may. A holder run
// as administrator takes only the message from a start with fewer rights (the system
// drops the restore and the activation below); the two stay for a holder that does not
// answer the message, such as an earlier Focusgate.
void BringForward(HWND window)
{
    foregroundGranter(WindowProcessId(window));
    if (const UINT comeForward = RegisterComeForwardMessage())
        PostMessageW(window, comeForward, 0, 0);
    if (IsIconic(window))
        ShowWindowAsync(window, SW_RESTORE);
    SetForegroundWindow(window);
}

// A holder this start may not open for SYNCHRONIZE is watched by its window instead. The
// window goes only after WM_DESTROY has returned, and the holder lets go of the name
// inside it, before its shutdown pause: once the window has gone, the name is free. The
// process itself lives on until its workers end (a second at most), and holds nothing a
// new Focusgate needs.
bool WaitForWindowToGo(HWND window, DWORD timeoutMs)
{
    const ULONGLONG start = GetTickCount64();
    while (IsWindow(window)) {
        if (GetTickCount64() - start >= timeoutMs)
            return false;
        Sleep(HOLDER_POLL_MS);
    }
    return true;
}

// What the start sees now; the wait began at waitStart (a GetTickCount64 time).
StartView LookAtOthers(Elevation ours, ULONGLONG waitStart, HWND* holder)
{
    StartView view;
    view.ours = ours;
    view.claim = nameClaimer();
    *holder = nullptr;
    if (view.claim == NameClaim::Ours)
        return view;
    *holder = FindHolderWindow();
    view.holderWindow = *holder != nullptr;
    view.holder = view.holderWindow ? elevationReader(WindowProcessId(*holder)) : Elevation::Unknown;
    view.waitOver = GetTickCount64() - waitStart >= HOLDER_WINDOW_WAIT_MS;
    return view;
}

bool OrdinaryHolder(const StartView& view)
{
    return view.claim == NameClaim::Held && view.holder == Elevation::Ordinary;
}

bool AnotherUsersHolder(const StartView& view)
{
    return view.claim == NameClaim::Denied && view.holder == Elevation::Unknown;
}

} // namespace

ElevationReader elevationReader = ProcessElevation;
NameClaimer nameClaimer = ClaimInstanceName;
MessageFilterChanger messageFilterChanger = ChangeWindowMessageFilterEx;
ForegroundGranter foregroundGranter = AllowSetForegroundWindow;

StartAction DecideStart(const StartView& view)
{
    if (view.claim == NameClaim::Ours)
        return StartAction::StartAsUsual;
    if (!view.holderWindow)
        return view.waitOver ? StartAction::StartAsUsual : StartAction::WaitForHolderWindow;
    // Only an elevated start can close another Focusgate (the system lets messages pass
    // from more rights to fewer, not back). It takes over from an ordinary holder, and
    // from one whose name and rights it may not read at all: another user's, as a start
    // with an administrator's password typed in meets the ordinary one (or another
    // administrator's elevated one) of this session. Any other holder is left running.
    if (view.ours == Elevation::Elevated && (OrdinaryHolder(view) || AnotherUsersHolder(view)))
        return StartAction::TakeOver;
    return StartAction::BringHolderForward;
}

NameClaim ClaimInstanceName()
{
    if (instanceName)
        return NameClaim::Ours;
    SetLastError(ERROR_SUCCESS);
    HANDLE name = CreateMutexW(nullptr, FALSE, INSTANCE_NAME);
    const DWORD error = GetLastError();
    // A handle on the holder's object would keep the object, and the name, alive after
    // the holder lets go: it is closed at once.
    UniqueHandle opened(name);
    if (opened && error != ERROR_ALREADY_EXISTS) {
        instanceName = std::move(opened);
        return NameClaim::Ours;
    }
    return !opened && error == ERROR_ACCESS_DENIED ? NameClaim::Denied : NameClaim::Held;
}

void ReleaseInstanceName()
{
    instanceName.Reset();
}

Elevation ProcessElevation(DWORD processId)
{
    const UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    return process ? TokenElevationOf(process.Get()) : Elevation::Unknown;
}

HWND FindHolderWindow()
{
    // FindWindowExW reads the caption the system keeps and sends the window nothing.
    const DWORD self = GetCurrentProcessId();
    for (HWND window = FindWindowExW(nullptr, nullptr, WC_DIALOG, MAIN_WINDOW_CAPTION); window;
         window = FindWindowExW(nullptr, window, WC_DIALOG, MAIN_WINDOW_CAPTION)) {
        if (IsWindowVisible(window) && WindowProcessId(window) != self)
            return window;
    }
    return nullptr;
}

UINT RegisterComeForwardMessage()
{
    return RegisterWindowMessageW(COME_FORWARD_MESSAGE_NAME);
}

void LetComeForwardIn(HWND dialog, UINT comeForward)
{
    if (comeForward)
        messageFilterChanger(dialog, comeForward, MSGFLT_ALLOW, nullptr);
}

bool CloseHolder(HWND window, DWORD timeoutMs)
{
    // Opened while the window still names the process. Another user's process may refuse
    // even this; its window is asked all the same, as the system lets the message through.
    const UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, WindowProcessId(window)));
    // Posted, as the close box's WM_SYSCOMMAND becomes it: a hung holder closes once it
    // answers again, and this start does not wait on it past the time.
    if (!PostMessageW(window, WM_CLOSE, 0, 0))
        return false;
    if (!process)
        return WaitForWindowToGo(window, timeoutMs);
    return WaitForSingleObject(process.Get(), timeoutMs) == WAIT_OBJECT_0;
}

bool ClaimInstanceOrHandOver()
{
    const Elevation ours = elevationReader(GetCurrentProcessId());
    const ULONGLONG waitStart = GetTickCount64();
    for (;;) {
        HWND holder = nullptr;
        switch (DecideStart(LookAtOthers(ours, waitStart, &holder))) {
        case StartAction::StartAsUsual:
            return true;
        case StartAction::WaitForHolderWindow:
            Sleep(HOLDER_POLL_MS);
            break;
        case StartAction::BringHolderForward:
            BringForward(holder);
            return false;
        case StartAction::TakeOver:
            // Once only: a holder that did not end in time keeps its window, and this
            // start goes on beside it rather than refuse what its user asked for.
            CloseHolder(holder, TAKE_OVER_WAIT_MS);
            ClaimInstanceName();
            return true;
        }
    }
}
