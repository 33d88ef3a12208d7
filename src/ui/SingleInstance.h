// One Focusgate per user session: the claim on a named object that a start makes first,
// and what a start does when another Focusgate holds it.
#pragma once

#include <windows.h>

// In the session's own namespace, so each user signed in on the machine has a Focusgate
// of their own; the number keeps another program from taking the name by accident.
constexpr wchar_t INSTANCE_NAME[] = L"Local\\Focusgate.Running.ff48ad38-fcfd-4ba6-aba4-7177251ea1e1";

// How long a start waits for the window of the Focusgate that holds the name. A holder
// shows its window within its own start-up (well under a second, also beside a busy
// machine's), so a longer wait means the name is held by something that is no
// Focusgate: the start then goes on without the claim rather than never start.
constexpr DWORD HOLDER_WINDOW_WAIT_MS = 5000;
// How long an elevated start waits for the Focusgate it asked to close: a close takes
// its 100 ms pause and at most a second for a worker stuck in a send.
constexpr DWORD TAKE_OVER_WAIT_MS = 5000;

// The message a start posts to the running Focusgate, which then restores and activates
// itself. Registered by name, so that every process of the session gets one number for it.
constexpr wchar_t COME_FORWARD_MESSAGE_NAME[] = L"Focusgate.ComeForward.ff48ad38-fcfd-4ba6-aba4-7177251ea1e1";

// What asking for the name gave.
enum class NameClaim {
    Ours,   // created: no other Focusgate of this session runs
    Held,   // another holds it (or the name is another kind of object)
    Denied, // another holds it and this start may not open it: an elevated or another user's Focusgate's
};

enum class Elevation { Unknown, Ordinary, Elevated };

// What a start can see of another Focusgate.
struct StartView {
    NameClaim claim = NameClaim::Ours;
    bool holderWindow = false;             // a Focusgate window shows
    bool waitOver = false;                 // none has shown for HOLDER_WINDOW_WAIT_MS
    Elevation ours = Elevation::Unknown;   // this process's token
    Elevation holder = Elevation::Unknown; // the token of that window's process, if readable
};

enum class StartAction {
    StartAsUsual,
    WaitForHolderWindow,
    BringHolderForward, // and end with 0
    TakeOver,           // ask the holder to close, wait for it, then start as usual
};

// The rule, from what the start can see and nothing else.
StartAction DecideStart(const StartView& view);

// Asks for the name; when it is ours, it is kept until ReleaseInstanceName.
NameClaim ClaimInstanceName();

// The shape of ClaimInstanceName; tests put in one that reads the name as another
// user's (Denied), which a platform that runs every program as one user never shows.
using NameClaimer = NameClaim (*)();
// How ClaimInstanceOrHandOver first asks for the name: ClaimInstanceName, unless a test
// puts in another. A take-over claims through ClaimInstanceName itself.
extern NameClaimer nameClaimer;
// Gives the name up, so a start from now on is an ordinary one; nothing when not held.
void ReleaseInstanceName();

// The elevation of a process's token; Unknown when it cannot be read (another user's,
// or an elevated one's seen from ordinary rights).
Elevation ProcessElevation(DWORD processId);

// The shape of ProcessElevation; tests put in one that reads this process as elevated
// and the holder as ordinary, which a platform that gives every process the same token
// never shows.
using ElevationReader = Elevation (*)(DWORD processId);

// How ClaimInstanceOrHandOver reads its own and the holder's elevation: ProcessElevation,
// unless a test puts in another.
extern ElevationReader elevationReader;

// The number of COME_FORWARD_MESSAGE_NAME; 0 when the system registers no more messages.
UINT RegisterComeForwardMessage();

// The shape of ChangeWindowMessageFilterEx. Wine's lets every message through whatever
// it is asked, so tests put in one that records the call.
using MessageFilterChanger = BOOL(WINAPI*)(HWND window, UINT message, DWORD action, PCHANGEFILTERSTRUCT status);
// How LetComeForwardIn changes the filter: ChangeWindowMessageFilterEx, unless a test
// puts in another.
extern MessageFilterChanger messageFilterChanger;

// Lets the come-forward message (its number given) through the window's message filter,
// so that a start with fewer rights reaches a Focusgate run as administrator with it.
void LetComeForwardIn(HWND dialog, UINT comeForward);

// The shape of AllowSetForegroundWindow. Wine lets any process take the foreground, so
// tests put in one that records when the right was given, and to whom.
using ForegroundGranter = BOOL(WINAPI*)(DWORD processId);
// How a start gives the running Focusgate the right to take the foreground:
// AllowSetForegroundWindow, unless a test puts in another.
extern ForegroundGranter foregroundGranter;

// A visible Focusgate main window of another process; null when none shows.
HWND FindHolderWindow();

// Asks the Focusgate behind the window to close as its close box does, and waits for
// its process to end, or, where this process may not open that one, for the window to
// go; true when it did within the time.
bool CloseHolder(HWND window, DWORD timeoutMs);

// Called first by wWinMain. True: go on starting (the name is ours, or no Focusgate
// answers for it). False: the running Focusgate was brought to the front; end with 0.
bool ClaimInstanceOrHandOver();
