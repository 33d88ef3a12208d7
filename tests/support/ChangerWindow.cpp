// Window procedures for the in-process peers.
#include "ChangerWindow.h"

#include "activation/ChangerControl.h"
#include "core/SharedState.h"

namespace {

constexpr wchar_t NOTIFY_CLASS[] = L"FocusgateTestNotify";

// Until CreateRecorder has stored the owner, GWLP_USERDATA reads as zero, hence the null check
// before recording.
LRESULT CALLBACK ChangerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COPYDATA) {
        auto* owner = reinterpret_cast<ChangerWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        const auto& data = *reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        // lpData is valid only while this message is handled, so cbData bytes are copied out; the
        // length comes from cbData, not from a terminator.
        const auto* bytes = static_cast<const char*>(data.lpData);
        if (owner)
            owner->received.push_back(
                {data.dwData, data.cbData, std::string(bytes, bytes + data.cbData), GetTickCount64()});
        return TRUE;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK NotifyProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == UM_SHOW_ON || message == UM_SHOW_OFF) {
        auto* owner = reinterpret_cast<NotifyWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        // On, off, on leaves "+-+", so a test can compare the order as well as the number of
        // messages.
        if (owner)
            owner->shown += message == UM_SHOW_ON ? '+' : '-';
        return 0;
    }
    if (message == UM_CHECK_CHANGER) {
        auto* owner = reinterpret_cast<NotifyWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (owner)
            owner->checks.push_back(owner->AgeMs());
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// The window keeps a bare pointer to its owner, so the owner must stay at one address for the
// window's life; both owner classes delete copying for this.
HWND CreateRecorder(const wchar_t* className, const wchar_t* title, WNDPROC procedure, void* owner)
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = className;
    RegisterClassW(&windowClass); // fails harmlessly when already registered
    // A hidden top-level window: FindWindowW finds it, it never takes the foreground.
    HWND window = CreateWindowExW(0, className, title, WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    // Messages sent during CreateWindowExW, such as WM_NCCREATE, arrive before this line and find
    // no owner.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
    return window;
}

} // namespace

ChangerWindow::ChangerWindow() : window(CreateRecorder(CHANGER_WINDOW_CLASS, CHANGER_WINDOW_TITLE, ChangerProc, this))
{
}

// Must run on the thread that made the window, as DestroyWindow fails from another.
ChangerWindow::~ChangerWindow()
{
    DestroyWindow(window);
}

// Command boundaries are lost: "1" then "2" reads the same as a single "12".
std::string ChangerWindow::ReceivedText() const
{
    std::string text;
    for (const ReceivedCommand& command : received)
        text += command.bytes;
    return text;
}

// The members initialise in declaration order, so the stopwatch already runs when the window is
// made.
NotifyWindow::NotifyWindow() : window(CreateRecorder(NOTIFY_CLASS, L"notify", NotifyProc, this)) {}

NotifyWindow::~NotifyWindow()
{
    DestroyWindow(window);
}
