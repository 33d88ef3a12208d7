// The path reader against real processes: a copy's path as it was started, paths longer
// than MAX_PATH read whole, a restricted process read, a refusing one read from the
// system's record where the system keeps one (as discovery and the watcher each read it),
// and none for a process that has exited or does not exist.
#include <gtest/gtest.h>

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <string>
#include <vector>

#include "AppCopies.h"
#include "TestApps.h"
#include "TestSupport.h"
#include "activation/FocusWatcher.h"
#include "core/AppList.h"
#include "core/Owners.h"
#include "system/ProcessPath.h"
#include "system/WindowProcess.h"

namespace {

TEST(MainModulePath, ShortPathIsReadAsStarted)
{
    TestAppCopy app;
    ASSERT_NO_FATAL_FAILURE(StartCopy(app, L"short-path", L"Short path"));
    EXPECT_EQ(app.path, app.startedAs);
}

// The reader first tries a buffer of MAX_PATH + 1 code units: the lengths around its
// edge and one well beyond it.
TEST(MainModulePath, LongPathIsReadWhole)
{
    if (!RunningUnderWine())
        GTEST_SKIP() << "starts the long path through Wine's loader";
    const struct {
        const wchar_t* fileName;
        std::size_t length;
    } cases[] = {
        {L"A.exe", 260},  // fits the first buffer with its terminator
        {L"AB.exe", 261}, // the shortest that does not
        {L"TestApp.exe", 266},
    };
    for (const auto& c : cases) {
        LongPathApp app;
        ASSERT_TRUE(app.Start(CopyTestAppToLongPath(c.fileName), L"Read long path " + std::to_wstring(c.length) + L" " +
                                                                     std::to_wstring(GetCurrentProcessId())));
        ASSERT_EQ(app.Path().size(), c.length);
        const std::wstring path = ReadMainModulePath(app.Id());
        EXPECT_EQ(ExtractBaseName(path), c.fileName) << c.length;
        EXPECT_EQ(path, app.Path()) << c.length;
    }
}

// What reading the path from the process's memory needs.
constexpr DWORD QUERY_AND_READ_ACCESS = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ;

// Reproduces an elevated program: query plus memory-read access is refused, limited
// query access is not.
TEST(MainModulePath, RestrictedProcessIsRead)
{
    const std::wstring path = CopyTestApp(L"restricted-read", L"Elevated.exe");
    ASSERT_FALSE(path.empty());
    RunningApp app;
    ASSERT_TRUE(app.StartRestricted(path, L"Restricted read"));
    SetLastError(0);
    UniqueHandle refused(OpenProcess(QUERY_AND_READ_ACCESS, FALSE, app.process.Id()));
    ASSERT_FALSE(refused) << "the child must refuse query and memory-read access";
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    EXPECT_EQ(ReadMainModulePath(app.process.Id()), path);
}

TEST(MainModulePath, ARefusingProcessIsReadFromTheRecord)
{
    if (!SystemRecordAnswersById())
        GTEST_SKIP() << "this system gives no record by id (SystemProcessIdInformation), so a refusing process "
                        "reads as none";
    for (const RefusingStart& start : REFUSING_STARTS) {
        RunningApp app;
        ASSERT_NO_FATAL_FAILURE(StartRefusingCopy(app, start, L"Refusing read"));
        PathSource source = PathSource::Handle;
        EXPECT_EQ(ReadMainModulePath(app.process.Id(), source), app.startedFrom) << start.what;
        EXPECT_EQ(source, start.source) << start.what;
        FocusWatch watch;
        watch.window = app.window;
        watch.behind = ReadWindowProcess(app.window);
        source = PathSource::Handle;
        EXPECT_EQ(ReadPathBehind(watch, source), app.startedFrom) << start.what << ", as the watcher reads it";
        EXPECT_EQ(source, PathSource::RecordUnheld) << start.what << ", as the watcher reads it";
    }
}

TEST(MainModulePath, ARefusingProcessReadsAsNoneWithoutTheRecord)
{
    if (SystemRecordAnswersById())
        GTEST_SKIP() << "this system gives a record by id (SystemProcessIdInformation): the case needs one without";
    for (const RefusingStart& start : REFUSING_STARTS) {
        RunningApp app;
        ASSERT_NO_FATAL_FAILURE(StartRefusingCopy(app, start, L"Refusing read"));
        EXPECT_EQ(ReadMainModulePath(app.process.Id()), L"") << start.what;
    }
}

// The image path can still be queried while a handle keeps the process object alive,
// as its parent's may; an exited program must read as none all the same.
TEST(MainModulePath, ExitedProcessGivesEmpty)
{
    RunningApp app;
    ASSERT_TRUE(app.Start(CopyTestApp(L"exited-read", L"Exited.exe"), L"Exited read"));
    const DWORD id = app.process.Id();
    UniqueHandle kept(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, id));
    ASSERT_TRUE(kept);
    app.process.Terminate();
    ASSERT_EQ(WaitForSingleObject(kept.Get(), 0), WAIT_OBJECT_0);
    ASSERT_TRUE(UniqueHandle(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id)))
        << "the exited process can no longer be opened: this test needs it to";

    EXPECT_EQ(ReadMainModulePath(id), L"");
}

DWORD UnusedProcessId()
{
    std::vector<DWORD> ids(4096);
    DWORD bytes = 0;
    K32EnumProcesses(ids.data(), static_cast<DWORD>(ids.size() * sizeof(DWORD)), &bytes);
    ids.resize(bytes / sizeof(DWORD));
    DWORD candidate = 0x7FFFFFFC;
    while (std::find(ids.begin(), ids.end(), candidate) != ids.end())
        candidate -= 4;
    return candidate;
}

TEST(MainModulePath, NoProcessGivesEmpty)
{
    const DWORD ids[] = {0, UnusedProcessId()};
    for (DWORD id : ids)
        EXPECT_EQ(ReadMainModulePath(id), L"") << "process id " << id;
}

} // namespace
