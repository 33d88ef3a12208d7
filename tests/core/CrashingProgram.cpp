// Crashes on purpose, for the harness tests of what a crash under test leaves behind: a
// bad read on the main thread; with "later" there too, after a moment, while a test
// that started it waits; with "worker" on a thread of its own; with "sent" in a
// window procedure, for a message another thread sent (which Wine's callback
// dispatcher would catch and drop); with "sent-system" there too, but inside the C
// runtime's DLL, where our own handler leaves it.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "core/CrashOnFault.h"
#include "core/Owners.h"

namespace {

// The address the crash reads: low, so no mapping holds it.
constexpr UINT_PTR BAD_ADDRESS = 0x146;
// Long enough for the test that started the program to be waiting when it crashes.
constexpr DWORD LATER_CRASH_DELAY_MS = 500;
constexpr UINT UM_CRASH = WM_USER + 1;        // in our code
constexpr UINT UM_CRASH_SYSTEM = WM_USER + 2; // inside a DLL of the system

// Read at run time, so the compiler does not see the bad access and warn of it.
const void* BadPointer()
{
    volatile UINT_PTR address = BAD_ADDRESS;
    return reinterpret_cast<const void*>(address);
}

// Not inlined, so the report names it as the faulting function.
__declspec(noinline) int ReadBadAddress()
{
    return *static_cast<const volatile int*>(BadPointer());
}

DWORD WINAPI CrashOnWorker(LPVOID)
{
    return static_cast<DWORD>(ReadBadAddress());
}

LRESULT CALLBACK CrashingWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == UM_CRASH)
        return ReadBadAddress();
    if (message == UM_CRASH_SYSTEM)
        return static_cast<LRESULT>(std::wcslen(static_cast<const wchar_t*>(BadPointer())));
    return DefWindowProcW(window, message, wParam, lParam);
}

UINT crashMessage = UM_CRASH;

DWORD WINAPI SendTheCrash(LPVOID window)
{
    SendMessageW(static_cast<HWND>(window), crashMessage, 0, 0);
    return 0;
}

// The main thread owns the window and takes the sent message in its message loop.
int CrashInSentMessage(UINT message)
{
    crashMessage = message;
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = CrashingWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"CrashingProgram";
    if (!RegisterClassW(&windowClass))
        return 1;
    HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"Crashing", WS_OVERLAPPED, 0, 0, 100, 100, nullptr,
                                  nullptr, windowClass.hInstance, nullptr);
    const UniqueHandle sender(window ? CreateThread(nullptr, 0, SendTheCrash, window, 0, nullptr) : nullptr);
    if (!sender)
        return 1;
    // Runs the sent message; ends when the sender does, which it does only once the
    // crash was dropped.
    HANDLE waited = sender.Get();
    while (MsgWaitForMultipleObjects(1, &waited, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
        MSG queued;
        while (PeekMessageW(&queued, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&queued);
    }
    return 1; // the crash was dropped
}

} // namespace

int main(int argc, char** argv)
{
    CrashOnFaultInOwnCode();
    std::printf("crashing on purpose\n");
    std::fflush(stdout);
    const char* where = argc > 1 ? argv[1] : "main";
    if (std::strcmp(where, "sent") == 0)
        return CrashInSentMessage(UM_CRASH);
    if (std::strcmp(where, "sent-system") == 0)
        return CrashInSentMessage(UM_CRASH_SYSTEM);
    if (std::strcmp(where, "later") == 0)
        Sleep(LATER_CRASH_DELAY_MS);
    if (std::strcmp(where, "worker") == 0) {
        const UniqueHandle worker(CreateThread(nullptr, 0, CrashOnWorker, nullptr, 0, nullptr));
        if (worker)
            WaitForSingleObject(worker.Get(), INFINITE);
        return 1; // the thread did not start: no crash
    }
    return ReadBadAddress();
}
