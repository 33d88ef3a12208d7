// Helpers for driving Focusgate.exe from outside; see EndToEndSupport.h.
#include "EndToEndSupport.h"

#include <algorithm>

#include "activation/PresenceCheck.h"
#include "resources/resource.h"

namespace {

// Both controls answer the length first, so the text fits the buffer exactly.
std::wstring ItemText(HWND control, UINT lengthMessage, UINT textMessage, WPARAM index)
{
    const LRESULT length = SendMessageW(control, lengthMessage, index, 0);
    if (length < 0)
        return {};
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const LRESULT copied = SendMessageW(control, textMessage, index, reinterpret_cast<LPARAM>(text.data()));
    text.resize(copied < 0 ? 0 : static_cast<std::size_t>(copied));
    return text;
}

std::vector<std::wstring> Items(HWND control, UINT countMessage, UINT lengthMessage, UINT textMessage)
{
    std::vector<std::wstring> items;
    const LRESULT count = SendMessageW(control, countMessage, 0, 0);
    for (LRESULT i = 0; i < count; ++i)
        items.push_back(ItemText(control, lengthMessage, textMessage, static_cast<WPARAM>(i)));
    return items;
}

} // namespace

std::vector<std::wstring> SelectorItems(HWND dialog)
{
    return Items(GetDlgItem(dialog, IDC_RUNNING_APPS), CB_GETCOUNT, CB_GETLBTEXTLEN, CB_GETLBTEXT);
}

std::vector<std::wstring> MonitoredLines(HWND dialog)
{
    return Items(GetDlgItem(dialog, IDC_MONITORED_APPS), LB_GETCOUNT, LB_GETTEXTLEN, LB_GETTEXT);
}

bool SelectApp(HWND dialog, const std::wstring& name)
{
    HWND selector = GetDlgItem(dialog, IDC_RUNNING_APPS);
    const LRESULT index = SendMessageW(selector, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                       reinterpret_cast<LPARAM>(name.c_str()));
    if (index == CB_ERR)
        return false;
    return SendMessageW(selector, CB_SETCURSEL, static_cast<WPARAM>(index), 0) == index;
}

bool AddApp(const FocusgateProcess& focusgate, const std::wstring& name)
{
    if (!SelectApp(focusgate.Dialog(), name))
        return false;
    focusgate.Command(IDC_ADD);
    return PumpUntil([&] {
        const auto lines = MonitoredLines(focusgate.Dialog());
        return std::find(lines.begin(), lines.end(), name) != lines.end();
    });
}

bool OffPictureShows(HWND dialog)
{
    return IsWindowVisible(GetDlgItem(dialog, IDC_IMAGE_OFF)) != FALSE;
}

bool WarningShows(HWND dialog)
{
    return IsWindowVisible(GetDlgItem(dialog, WARNING_LABEL_ID)) != FALSE;
}

std::wstring CopyTestApp(const std::wstring& folder, const std::wstring& fileName)
{
    std::wstring target = MakeScratchFolder(folder) + fileName;
    if (!CopyFileW(BuiltProgram(L"TestApp.exe").c_str(), target.c_str(), TRUE))
        return {};
    return target;
}

bool RunningApp::Start(const std::wstring& path, const std::wstring& title)
{
    if (!process.Start(path, L"--title \"" + title + L"\""))
        return false;
    window = WaitForProcessWindow(process.Id(), title);
    return window != nullptr;
}

std::wstring CopyTestAppToLongPath(const std::wstring& fileName)
{
    constexpr std::size_t FOLDER_LENGTH = 255; // with its trailing backslash
    std::wstring folder = MakeScratchFolder(L"long");
    while (folder.size() < FOLDER_LENGTH) {
        const std::size_t room = FOLDER_LENGTH - folder.size() - 1; // one for the backslash
        folder += std::wstring(std::min<std::size_t>(room, 60), L'd') + L"\\";
        CreateDirectoryW((L"\\\\?\\" + folder).c_str(), nullptr);
    }
    const std::wstring path = folder + fileName;
    CopyFileW(BuiltProgram(L"TestApp.exe").c_str(), (L"\\\\?\\" + path).c_str(), FALSE);
    return path;
}

LongPathApp::~LongPathApp()
{
    if (!window)
        return;
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    UniqueHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, processId));
    if (process) {
        TerminateProcess(process.Get(), 1);
        WaitForSingleObject(process.Get(), 5000);
    }
}

bool LongPathApp::Start(const std::wstring& path, const std::wstring& title)
{
#ifdef WINE_PROGRAM
    // Z:\a\b is /a/b: the build tree lies on the Linux root, which Wine maps to Z:.
    if (path.compare(0, 3, L"Z:\\") != 0)
        return false;
    std::wstring linuxPath = path.substr(2);
    std::replace(linuxPath.begin(), linuxPath.end(), L'\\', L'/');
    std::wstring commandLine =
        L"Z:\\bin\\sh -c \"" + Widen(WINE_PROGRAM) + L" '" + linuxPath + L"' --title '" + title + L"'\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        return false;
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    PumpUntil([&] { return (window = FindWindowW(L"FocusgateTestApp", title.c_str())) != nullptr; });
    return window != nullptr;
#else
    (void)path;
    (void)title;
    return false;
#endif
}

bool HoldsFor(const std::function<bool()>& condition, DWORD milliseconds)
{
    bool failed = false;
    PumpUntil(
        [&] {
            failed = !condition();
            return failed;
        },
        milliseconds);
    return !failed;
}

std::string Joined(const std::vector<std::string>& payloads)
{
    std::string text;
    for (const std::string& payload : payloads)
        text += (text.empty() ? "" : " ") + payload;
    return text;
}
