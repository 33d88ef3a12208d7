// Where Focusgate looks for a DLL that code in it loads by a bare name after start: a
// DLL planted beside Focusgate.exe, as in a Downloads folder, must not be the one found.
// WindowProbe.dll makes the call inside Focusgate, on its dialog's thread.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "ProbeClient.h"
#include "TestSupport.h"
#include "WindowProbe.h"

namespace {

// Puts the folder into this process's DLL search, right after the program's own
// folder, and takes it out again on scope exit.
class DllDirectory {
public:
    explicit DllDirectory(const std::wstring& folder) : set(SetDllDirectoryW(folder.c_str()) != FALSE) {}
    ~DllDirectory()
    {
        if (set)
            SetDllDirectoryW(nullptr);
    }
    DllDirectory(const DllDirectory&) = delete;
    DllDirectory& operator=(const DllDirectory&) = delete;
    explicit operator bool() const { return set; }

private:
    bool set;
};

bool SamePath(const std::wstring& a, const std::wstring& b)
{
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// A folder holding a copy of Focusgate.exe and, beside it, a DLL of ours under a name
// that only that file answers; the folder, or empty when it cannot be made.
std::wstring FolderWithPlantedDll()
{
    std::wstring folder = MakeScratchFolder(L"planted");
    if (folder.empty() ||
        !CopyFileW(BuiltProgram(L"Focusgate.exe").c_str(), (folder + L"Focusgate.exe").c_str(), TRUE) ||
        !CopyFileW(BuiltProgram(L"WindowProbe.dll").c_str(), (folder + PLANTED_DLL_NAME).c_str(), TRUE))
        return {};
    return folder;
}

TEST(DllSearch, FocusgateLoadsNoDllPlantedInTheFolderItRunsFrom)
{
    const std::wstring folder = FolderWithPlantedDll();
    ASSERT_FALSE(folder.empty()) << "cannot make the folder, error " << GetLastError();

    // The file loads by that name wherever the search reaches its folder: this process
    // restricts nothing, so a refusal inside Focusgate is its restriction, not the file.
    {
        const DllDirectory searched(folder);
        ASSERT_TRUE(searched);
        const HMODULE planted = LoadLibraryW(PLANTED_DLL_NAME);
        ASSERT_NE(planted, nullptr) << "the planted DLL does not load even here, error " << GetLastError();
        wchar_t path[MAX_PATH] = {};
        GetModuleFileNameW(planted, path, MAX_PATH);
        FreeLibrary(planted);
        EXPECT_TRUE(SamePath(path, folder + PLANTED_DLL_NAME)) << Narrow(path);
    }

    FocusgateProcess focusgate;
    ASSERT_TRUE(focusgate.StartFrom(folder + L"Focusgate.exe")) << "Focusgate's window did not appear";
    LoadReport report{};
    // The probe itself, loaded by its full path, still loads into Focusgate.
    ASSERT_TRUE(AskProbe(focusgate.Dialog(), LOAD_MESSAGE_NAME, LOAD_REPORT_TAG, &report))
        << "the probe inside Focusgate did not answer";
    EXPECT_FALSE(report.loaded) << "Focusgate loaded " << Narrow(report.path);
    EXPECT_EQ(report.error, static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

} // namespace
