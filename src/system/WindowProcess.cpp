// Reads which process stands behind a window, looking into the frame host's frames and
// behind the ghosts of hung windows, which windows are the shell's transit windows and
// which programs Windows' panels.
#include "system/WindowProcess.h"

#include <algorithm>
#include <cstddef>

#include "core/AppList.h"

namespace {

constexpr std::size_t LongestListedClass()
{
    std::size_t longest = std::max(std::size(APP_FRAME_CLASS), std::size(GHOST_WINDOW_CLASS)) - 1;
    for (const std::wstring_view name : SHELL_TRANSIT_CLASSES)
        longest = std::max(longest, name.size());
    return longest;
}

// Room for one code unit more than the longest listed name and the terminator: a longer
// class then reads longer than every listed one, not as one cut to a listed length.
constexpr int CLASS_BUFFER_LENGTH = static_cast<int>(LongestListedClass()) + 2;

// Only the frame's direct children are searched, from first on: that is where the
// system puts the app's window. The host may hold windows of that class of its own.
void ResolveFrameFrom(HWND frame, HWND first, WindowProcess& behind)
{
    behind.processId = behind.frameHost;
    behind.appWindow = behind.frameHost ? frame : nullptr;
    for (HWND child = first; child; child = FindWindowExW(frame, child, APP_CORE_WINDOW_CLASS, nullptr)) {
        const DWORD owner = WindowOwner(child);
        if (owner && owner != behind.frameHost) {
            behind.processId = owner;
            behind.appWindow = child;
            return;
        }
    }
}

HWND FirstAppWindowChild(HWND frame)
{
    return FindWindowExW(frame, nullptr, APP_CORE_WINDOW_CLASS, nullptr);
}

WindowProcess ReadFrame(HWND frame)
{
    WindowProcess behind;
    behind.kind = WindowKind::AppFrame;
    behind.frameHost = WindowOwner(frame);
    behind.frame = frame;
    ResolveFrameFrom(frame, FirstAppWindowChild(frame), behind);
    return behind;
}

// The window a ghost stands for, to be read as if it were in front itself; null when
// that is not known: no resolver, no answer, or a window gone meanwhile.
HWND HungWindowBehind(HWND ghost, GhostResolver resolveGhost)
{
    const HWND hung = resolveGhost ? resolveGhost(ghost) : nullptr;
    return WindowOwner(hung) ? hung : nullptr;
}

} // namespace

WindowKind ReadWindowKind(HWND window)
{
    if (!window)
        return WindowKind::Ordinary;
    wchar_t buffer[CLASS_BUFFER_LENGTH];
    const int length = GetClassNameW(window, buffer, CLASS_BUFFER_LENGTH);
    const std::wstring_view className(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
    if (TextEquals(className, APP_FRAME_CLASS))
        return WindowKind::AppFrame;
    if (TextEquals(className, GHOST_WINDOW_CLASS))
        return WindowKind::Ghost;
    const bool transit = std::ranges::any_of(SHELL_TRANSIT_CLASSES,
                                             [&](std::wstring_view listed) { return TextEquals(className, listed); });
    return transit ? WindowKind::ShellTransit : WindowKind::Ordinary;
}

bool IsShellPanelPath(std::wstring_view path)
{
    // npos + 1 is 0: a path without a backslash is a file name.
    const std::wstring_view name = path.substr(path.rfind(L'\\') + 1);
    return std::ranges::any_of(SHELL_PANEL_PROGRAMS, [&](std::wstring_view listed) {
        return name.size() == listed.size() &&
               CompareStringOrdinal(name.data(), static_cast<int>(name.size()), listed.data(),
                                    static_cast<int>(listed.size()), TRUE) == CSTR_EQUAL;
    });
}

DWORD WindowOwner(HWND window)
{
    DWORD processId = 0;
    if (window)
        GetWindowThreadProcessId(window, &processId);
    return processId;
}

HWND HungWindowOfGhost(HWND ghost)
{
    using HungWindowFromGhostWindowCall = HWND(WINAPI*)(HWND);
    const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    // Through void*: FARPROC's own signature is not the function's.
    const auto call = user32 ? reinterpret_cast<HungWindowFromGhostWindowCall>(
                                   reinterpret_cast<void*>(GetProcAddress(user32, "HungWindowFromGhostWindow")))
                             : nullptr;
    return call ? call(ghost) : nullptr;
}

WindowProcess ReadWindowProcess(HWND window, GhostResolver resolveGhost)
{
    WindowKind kind = ReadWindowKind(window);
    if (kind == WindowKind::Ghost) {
        // The ghost's owner is the window manager, no application: the user is still in
        // the hung one, whose own window the system hides meanwhile.
        window = HungWindowBehind(window, resolveGhost);
        kind = window ? ReadWindowKind(window) : WindowKind::ShellTransit;
    }
    switch (kind) {
    case WindowKind::AppFrame:
        return ReadFrame(window);
    case WindowKind::ShellTransit:
    case WindowKind::Ghost: // a ghost behind a ghost: resolved once, no further
        return {WindowKind::ShellTransit};
    case WindowKind::Ordinary:
        break;
    }
    const DWORD owner = WindowOwner(window);
    return {WindowKind::Ordinary, owner, 0, owner ? window : nullptr};
}

bool LookIntoFrameAgain(WindowProcess& behind)
{
    const HWND first = FirstAppWindowChild(behind.frame);
    // A window's owner never changes: the same app window still first is the same app.
    if (first && first == behind.appWindow)
        return false;
    const DWORD before = behind.processId;
    ResolveFrameFrom(behind.frame, first, behind);
    return behind.processId != before;
}
