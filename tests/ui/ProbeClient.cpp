// The tests' side of WindowProbe.dll; see ProbeClient.h.
#include "ProbeClient.h"

#include <cstring>

#include "TestSupport.h"
#include "WindowProbe.h"

// Each step needs the one before it, so any failure leaves the hook null, which is what operator
// bool reports to AskProbe.
ProbeHook::ProbeHook(HWND dialog) : module(LoadLibraryW(BuiltProgram(L"WindowProbe.dll").c_str()))
{
    if (!module)
        return;
    // Through the generic function type: GetProcAddress knows no signatures.
    const auto procedure =
        reinterpret_cast<HOOKPROC>(reinterpret_cast<void (*)()>(GetProcAddress(module, PROBE_HOOK_NAME)));
    if (procedure)
        hook = SetWindowsHookExW(WH_CALLWNDPROC, procedure, module, GetWindowThreadProcessId(dialog, nullptr));
}

ProbeHook::~ProbeHook()
{
    // The hook goes before the module because its procedure lies in that module's code.
    if (hook)
        UnhookWindowsHookEx(hook);
    if (module)
        FreeLibrary(module);
}

ProbeReplyWindow::ProbeReplyWindow(ULONG_PTR replyTag) : tag(replyTag)
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = Procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"FocusgateTestProbeReply";
    RegisterClassW(&windowClass); // the second time it is already there
    window = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             windowClass.hInstance, nullptr);
    // Messages sent during CreateWindowExW come before this pointer is stored; Procedure then
    // finds null and leaves them to DefWindowProcW.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

ProbeReplyWindow::~ProbeReplyWindow()
{
    if (window)
        DestroyWindow(window);
}

LRESULT CALLBACK ProbeReplyWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* self = reinterpret_cast<ProbeReplyWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    // The message is tested first because lParam points to a COPYDATASTRUCT only for WM_COPYDATA.
    if (message == WM_COPYDATA && self && data->dwData == self->tag) {
        // The sender's data is valid only while this message is handled, so it is copied; a later
        // reply with the same tag replaces it.
        const auto* first = static_cast<const BYTE*>(data->lpData);
        self->bytes.assign(first, first + data->cbData);
        return TRUE;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

bool ProbeReplyWindow::Take(void* reply, std::size_t size) const
{
    // With 8 bytes expected, a reply of 4 or none at all fails here and leaves the caller's buffer
    // untouched.
    if (bytes.size() != size)
        return false;
    std::memcpy(reply, bytes.data(), size);
    return true;
}

bool AskProbe(HWND dialog, const wchar_t* messageName, ULONG_PTR replyTag, void* reply, std::size_t replySize)
{
    ProbeHook hook(dialog);
    if (!hook)
        return false;
    ProbeReplyWindow replyWindow(replyTag);
    DWORD_PTR result = 0;
    // SMTO_NORMAL lets this thread take the incoming WM_COPYDATA while it waits. The send's own
    // outcome is not consulted: Take decides by what arrived.
    SendMessageTimeoutW(dialog, RegisterWindowMessageW(messageName), reinterpret_cast<WPARAM>(replyWindow.Get()), 0,
                        SMTO_NORMAL, DEFAULT_DEADLINE_MS, &result);
    return replyWindow.Take(reply, replySize);
}
