// TestApp copies started for the tests of the path reader and of the watcher, each start
// checked as it goes: a copy whose path the system reports, and copies that refuse to be
// opened, started in the ways a game can refuse. Uses GoogleTest: for test programs only.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "TestApps.h"
#include "Text.h"
#include "system/ProcessPath.h"

// A TestApp copy started from a folder of its own; its path as the system reports it.
struct TestAppCopy : RunningApp {
    std::wstring startedAs;
    std::wstring path;
};

// Copies TestApp.exe into the folder, starts it and reads its path; each step that fails
// fails the test there.
inline void StartCopy(TestAppCopy& app, const std::wstring& folderName, const std::wstring& title,
                      const std::wstring& extraArguments = L"")
{
    app.startedAs = CopyTestApp(folderName, L"TestApp.exe");
    ASSERT_FALSE(app.startedAs.empty());
    ASSERT_TRUE(app.Start(app.startedAs, title, extraArguments)) << Narrow(title);
    app.path = ReadMainModulePath(app.process.Id());
    ASSERT_FALSE(app.path.empty());
}

// A process that refuses even limited query access: its descriptor given at its start,
// granting SYNCHRONIZE and PROCESS_TERMINATE or nothing at all, or set by the process
// itself. Read from the system's record: by discovery held by a SYNCHRONIZE handle where
// it grants one, by the watcher, which checks the window's owner again, with no handle.
// Wine grants a process's owner SYNCHRONIZE whatever its list says (seen under Wine 8 and
// 10), so the process that grants nothing names another owner.
struct RefusingStart {
    const char* what;
    const wchar_t* sddl; // null: the process sets REFUSING_DESCRIPTOR on itself (--refuse)
    PathSource source;
};
inline constexpr RefusingStart REFUSING_STARTS[] = {
    {"SYNCHRONIZE and PROCESS_TERMINATE from its start", REFUSING_DESCRIPTOR, PathSource::Record},
    {"nothing from its start, owned by SYSTEM", L"O:SYD:P", PathSource::RecordUnheld},
    {"SYNCHRONIZE and PROCESS_TERMINATE set by itself", nullptr, PathSource::Record},
};

// Starts the copy as the case says and checks that it refuses this test process.
inline void StartRefusingCopy(RunningApp& app, const RefusingStart& start, const std::wstring& title)
{
    const std::wstring path = CopyTestApp(L"refusing-read", L"Refusing.exe");
    ASSERT_FALSE(path.empty());
    if (start.sddl)
        ASSERT_TRUE(app.StartRefusing(path, title, start.sddl)) << start.what;
    else
        ASSERT_TRUE(app.Start(path, title, L"--refuse")) << start.what;
    ASSERT_EQ(LimitedQueryError(app.process.Id()), static_cast<DWORD>(ERROR_ACCESS_DENIED))
        << start.what << ": the copy must refuse limited query access";
}
