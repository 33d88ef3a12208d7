// The stand-in frame host and packaged apps; see FramedApps.h.
#include "FramedApps.h"

namespace {

// The child of the given class that the process owns inside the window; null when none.
HWND FindChildOf(HWND parent, const std::wstring& className, DWORD processId)
{
    HWND child = nullptr;
    // Each search resumes behind the child found last, so children of the same class owned by
    // other processes are stepped over.
    while ((child = FindWindowExW(parent, child, className.c_str(), nullptr)) != nullptr) {
        DWORD owner = 0;
        GetWindowThreadProcessId(child, &owner);
        if (owner == processId)
            return child;
    }
    return nullptr;
}

} // namespace

bool FrameHostProcess::Start(const std::wstring& title, int frameCount)
{
    const std::wstring arguments =
        L"--class " + std::wstring(APP_FRAME_CLASS) + L" --windows " + std::to_wstring(frameCount);
    if (!host.Start(CopyTestApp(L"framehost", FRAME_HOST_NAME), title, arguments))
        return false;
    // The host's own start already waited for the first frame, whose title has no number. For
    // three frames the loop waits for "#2" and "#3".
    frames = {host.window};
    for (int i = 2; i <= frameCount; ++i) {
        frames.push_back(WaitForStartedWindow(host.process, title + L" #" + std::to_wstring(i)));
        if (!frames.back())
            return false;
    }
    return true;
}

DWORD FramedAppProcess(HWND frame)
{
    // Read first, as it serves both as the owner to rule out and as the answer when no other
    // process has a child here. An owner of 0, from a child that has just gone, is skipped.
    const DWORD host = WindowOwner(frame);
    for (HWND child = FindWindowExW(frame, nullptr, APP_CORE_WINDOW_CLASS, nullptr); child;
         child = FindWindowExW(frame, child, APP_CORE_WINDOW_CLASS, nullptr)) {
        const DWORD owner = WindowOwner(child);
        if (owner && owner != host)
            return owner;
    }
    return host;
}

bool FramedApp::Start(const std::wstring& program, HWND frame, const std::wstring& className,
                      const std::wstring& extraArguments)
{
    // A window handle means the same in every process of the session, so it can travel on the
    // command line as a decimal number.
    const auto handle = reinterpret_cast<UINT_PTR>(frame);
    std::wstring arguments = L"--parent " + std::to_wstring(handle) + L" --class \"" + className + L"\"";
    if (!extraArguments.empty())
        arguments += L" " + extraArguments;
    if (!process.Start(program, arguments))
        return false;
    // Ends on either the child window or the end of the process, so a program that exits early
    // fails at once instead of at the deadline. The window is matched by process as well, since
    // other apps may have children of that class in the frame.
    PumpUntil([&] { return (window = FindChildOf(frame, className, process.Id())) != nullptr || !process.Running(); });
    if (!window)
        ReportMissingWindow(process, L"child " + className);
    return window != nullptr;
}

bool FramedApp::End()
{
    PostMessageW(window, WM_CLOSE, 0, 0);
    // Pumped: destroying a child tells its parent, which may be a window of this thread.
    return PumpUntil([&] { return !process.Running() && !IsWindow(window); });
}
