// The stand-in frame host and packaged apps; see FramedApps.h.
#include "FramedApps.h"

#include <algorithm>
#include <cstdio>

std::wstring CopyBuiltProgramAs(const std::wstring& builtName, const std::wstring& folder, const std::wstring& fileName)
{
    const std::wstring scratch = MakeScratchFolder(folder);
    std::wstring target = scratch + fileName;
    if (scratch.empty() || !CopyFileW(BuiltProgram(builtName).c_str(), target.c_str(), TRUE)) {
        std::fprintf(stderr, "cannot copy %s to %s: error %lu\n", Narrow(builtName).c_str(), Narrow(target).c_str(),
                     GetLastError());
        return {};
    }
    return target;
}

bool FrameHostProcess::Start(const std::vector<std::wstring>& titles)
{
    const std::wstring path = CopyBuiltProgramAs(L"FrameHost.exe", L"framehost", FRAME_HOST_NAME);
    std::wstring arguments;
    for (const std::wstring& title : titles)
        arguments += L" --title \"" + title + L"\"";
    if (path.empty() || !process.Start(path, arguments))
        return false;
    frames.clear();
    for (const std::wstring& title : titles)
        frames.push_back(WaitForProcessWindow(process.Id(), title));
    const auto missing = std::find(frames.begin(), frames.end(), nullptr);
    if (missing != frames.end())
        ReportMissingWindow(process, titles[static_cast<std::size_t>(missing - frames.begin())]);
    return missing == frames.end();
}

HWND FindChildOf(HWND parent, const std::wstring& className, DWORD processId)
{
    HWND child = nullptr;
    while ((child = FindWindowExW(parent, child, className.c_str(), nullptr)) != nullptr) {
        DWORD owner = 0;
        GetWindowThreadProcessId(child, &owner);
        if (owner == processId)
            return child;
    }
    return nullptr;
}

bool FramedApp::Start(const std::wstring& program, HWND parent, const std::wstring& className)
{
    frame = parent;
    const auto handle = reinterpret_cast<UINT_PTR>(parent);
    if (!process.Start(program, L"--parent " + std::to_wstring(handle) + L" --class \"" + className + L"\""))
        return false;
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
