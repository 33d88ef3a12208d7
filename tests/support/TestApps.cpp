// Copies of TestApp.exe started as the user's applications; see TestApps.h.
#include "TestApps.h"

#include <algorithm>
#include <cstdio>

#include "Text.h"
#include "core/Owners.h"

namespace {

constexpr wchar_t EXTENDED_PREFIX[] = L"\\\\?\\";

#ifdef WINE_PROGRAM
// TestApp's window class: the long-path start finds its window by class and title.
constexpr wchar_t TEST_APP_CLASS[] = L"FocusgateTestApp";

std::wstring QuotedForShell(const std::wstring& text)
{
    return L"'" + text + L"'";
}
#endif

} // namespace

std::wstring CopyTestApp(const std::wstring& folder, const std::wstring& fileName)
{
    const std::wstring scratch = MakeScratchFolder(folder);
    if (scratch.empty()) {
        std::fprintf(stderr, "cannot make a scratch folder for %s: error %lu\n", Narrow(folder).c_str(),
                     GetLastError());
        return {};
    }
    std::wstring target = scratch + fileName;
    if (!CopyFileW(BuiltProgram(L"TestApp.exe").c_str(), target.c_str(), TRUE)) {
        std::fprintf(stderr, "cannot copy TestApp.exe to %s: error %lu\n", Narrow(target).c_str(), GetLastError());
        return {};
    }
    return target;
}

bool RunningApp::Start(const std::wstring& programPath, const std::wstring& title, const std::wstring& extraArguments)
{
    startedFrom = programPath;
    std::wstring arguments = L"--title " + QuoteArgument(title);
    if (!extraArguments.empty())
        arguments += L" " + extraArguments;
    return process.Start(startedFrom, arguments) && WaitForWindow(title);
}

bool RunningApp::StartRestricted(const std::wstring& programPath, const std::wstring& title)
{
    startedFrom = programPath;
    return process.StartRestricted(startedFrom, L"--title " + QuoteArgument(title)) && WaitForWindow(title);
}

bool RunningApp::StartRefusing(const std::wstring& programPath, const std::wstring& title, const wchar_t* sddl)
{
    startedFrom = programPath;
    return process.StartWithDescriptor(startedFrom, L"--title " + QuoteArgument(title), sddl) && WaitForWindow(title);
}

bool RunningApp::WaitForWindow(const std::wstring& title)
{
    window = WaitForStartedWindow(process, title);
    return window != nullptr;
}

std::wstring CopyTestAppToLongPath(const std::wstring& fileName)
{
    constexpr std::size_t FOLDER_LENGTH = 255; // with its trailing backslash
    std::wstring folder = MakeScratchFolder(L"long");
    while (folder.size() < FOLDER_LENGTH) {
        const std::size_t room = FOLDER_LENGTH - folder.size() - 1; // one for the backslash
        // A last folder needs a name and its backslash: never leave room for one alone,
        // whatever the length of the checkout's own path.
        const std::size_t name = room > 60 && room - 60 < 2 ? room - 2 : std::min<std::size_t>(room, 60);
        folder += std::wstring(name, L'd') + L"\\";
        CreateDirectoryW((EXTENDED_PREFIX + folder).c_str(), nullptr);
    }
    std::wstring path = folder + fileName;
    if (!CopyFileW(BuiltProgram(L"TestApp.exe").c_str(), (EXTENDED_PREFIX + path).c_str(), FALSE))
        return {};
    return path;
}

LongPathApp::~LongPathApp()
{
    if (!processId)
        return;
    UniqueHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, processId));
    if (process) {
        TerminateProcess(process.Get(), 1);
        WaitForSingleObject(process.Get(), 5000);
    }
}

bool LongPathApp::Start(const std::wstring& programPath, const std::wstring& title, const std::wstring& extraArguments)
{
#ifdef WINE_PROGRAM
    // Z:\a\b is /a/b: the build tree lies on the Linux root, which Wine maps to Z:.
    if (programPath.compare(0, 3, L"Z:\\") != 0)
        return false;
    path = programPath;
    std::wstring linuxPath = path.substr(2);
    std::replace(linuxPath.begin(), linuxPath.end(), L'\\', L'/');
    // exec leaves no shell behind, and the program holds none of this process's outputs.
    std::wstring commandLine = L"Z:\\bin\\sh -c \"exec " + QuotedForShell(Widen(WINE_PROGRAM)) + L" " +
                               QuotedForShell(linuxPath) + L" --title " + QuotedForShell(title) + L" " +
                               extraArguments + L" </dev/null >/dev/null 2>&1\"";
    PROCESS_INFORMATION started{};
    if (!CreateProcessLoudly(nullptr, commandLine, nullptr, &started, Job::LeftOut))
        return false;
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    PumpUntil([&] { return (window = FindWindowW(TEST_APP_CLASS, title.c_str())) != nullptr; });
    if (window)
        GetWindowThreadProcessId(window, &processId);
    else
        std::fprintf(stderr, "no window \"%s\" from %s within the deadline\n", Narrow(title).c_str(),
                     Narrow(path).c_str());
    return processId != 0;
#else
    (void)programPath;
    (void)title;
    (void)extraArguments;
    return false;
#endif
}
