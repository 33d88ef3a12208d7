// The system's record of a process by id: the native names it gives turned into the
// Win32 form over a given map of drive devices, and the text it gives beside the text
// the handle route gives for the same processes.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "TestApps.h"
#include "TestSupport.h"
#include "Text.h"
#include "core/Owners.h"
#include "core/ProcessPath.h"
#include "core/ProcessRecord.h"

namespace {

using Letters = std::vector<std::pair<wchar_t, std::wstring>>;

// Puts each device at its letter's offset from 'A', so C goes to index 2 and Z to 25. Letters must
// be capitals: 'a' would give 32, past the 26 places. The order of the pairs does not matter, as F
// before E still fills index 4 for E and 5 for F.
DriveDevices MapOf(const Letters& letters)
{
    DriveDevices map;
    for (const auto& [letter, device] : letters)
        map.devices[letter - L'A'] = device;
    return map;
}

// What the fake QueryDosDeviceW gives on each read: the first map, then the second.
DriveDevices firstRead;
DriveDevices laterRead;
// Counts the calls of the fake and also picks which map it gives, so it has to be 0 again before
// each case.
int reads = 0;

// Overwrites all 26 places, so a letter the given map lacks loses the device it had. It leaves
// map.read as it finds it.
void ReadFakeDevices(DriveDevices& map)
{
    // The count is compared before it goes up: the first call sees 0 and gives firstRead, any
    // later one gives laterRead.
    const DriveDevices& given = reads++ == 0 ? firstRead : laterRead;
    for (int letter = 0; letter < 26; ++letter)
        map.devices[letter] = given.devices[letter];
}

constexpr wchar_t VOLUME_1[] = L"\\Device\\HarddiskVolume1";
constexpr wchar_t VOLUME_3[] = L"\\Device\\HarddiskVolume3";
// VOLUME_1 is a prefix of this text. A match on the prefix alone, without looking for a separator
// after it, would take volume 10 for volume 1 and leave a stray 0 in the path.
constexpr wchar_t VOLUME_10[] = L"\\Device\\HarddiskVolume10";

TEST(NativeImageName, TakesTheWin32Form)
{
    // 7 + 300 + 9 = 316 characters before any drive or device is added, well over the 260 of
    // MAX_PATH, so a conversion through a buffer of that size would fail or cut the path.
    const std::wstring deep = L"\\Games\\" + std::wstring(300, L'd') + L"\\Game.exe";
    const struct {
        const char* what;
        std::wstring native;
        bool readBefore; // the map was read by an earlier name
        Letters devices; // what the map holds, or its first read gives
        Letters reread;  // what a read after that gives
        std::wstring expected;
        // Names that hold their own drive or share need no device and expect 0, as does a hit on a
        // map already read. No case expects more than 1: a miss on a map this name has just read
        // must not cause a second read.
        int reads; // of the devices, by this name
    } cases[] = {
        {"a volume",
         L"\\Device\\HarddiskVolume1\\Games\\Game.exe",
         false,
         {{L'C', VOLUME_1}},
         {},
         L"C:\\Games\\Game.exe",
         1},
        {"volume 10 beside volume 1",
         L"\\Device\\HarddiskVolume10\\Game.exe",
         false,
         {{L'C', VOLUME_1}, {L'D', VOLUME_10}},
         {},
         L"D:\\Game.exe",
         1},
        {"volume 1 beside volume 10",
         L"\\Device\\HarddiskVolume1\\Game.exe",
         false,
         {{L'C', VOLUME_10}, {L'D', VOLUME_1}},
         {},
         L"D:\\Game.exe",
         1},
        {R"(a drive under \??\)", L"\\??\\Z:\\work\\Game.exe", false, {}, {}, L"Z:\\work\\Game.exe", 0},
        {R"(a share under \??\UNC\)",
         L"\\??\\UNC\\server\\share\\Game.exe",
         false,
         {},
         {},
         L"\\\\server\\share\\Game.exe",
         0},
        {"a share through Mup",
         L"\\Device\\Mup\\server\\share\\Game.exe",
         false,
         {},
         {},
         L"\\\\server\\share\\Game.exe",
         0},
        {"a mapped drive's share through the redirector",
         L"\\Device\\LanmanRedirector\\;Z:0000000000012345\\server\\share\\Game.exe",
         false,
         {},
         {},
         L"\\\\server\\share\\Game.exe",
         0},
        {"a subst letter first is passed over",
         L"\\Device\\HarddiskVolume1\\Games\\Game.exe",
         false,
         {{L'D', L"\\??\\C:\\Games"}, {L'E', VOLUME_1}},
         {},
         L"E:\\Games\\Game.exe",
         1},
        {"one device under two letters takes the first",
         L"\\Device\\HarddiskVolume1\\Game.exe",
         false,
         {{L'F', VOLUME_1}, {L'E', VOLUME_1}},
         {},
         L"E:\\Game.exe",
         1},
        {"a device with no letter (a volume in a folder)",
         L"\\Device\\HarddiskVolume3\\Game.exe",
         false,
         {{L'C', VOLUME_1}},
         {},
         L"",
         1},
        {"a drive attached since the map was read",
         L"\\Device\\HarddiskVolume3\\Game.exe",
         true,
         {{L'C', VOLUME_1}},
         {{L'C', VOLUME_1}, {L'G', VOLUME_3}},
         L"G:\\Game.exe",
         1},
        {"a miss read again stays a miss",
         L"\\Device\\HarddiskVolume3\\Game.exe",
         true,
         {{L'C', VOLUME_1}},
         {{L'C', VOLUME_1}},
         L"",
         1},
        {"a hit on a map read before reads nothing",
         L"\\Device\\HarddiskVolume1\\Game.exe",
         true,
         {{L'C', VOLUME_1}},
         {},
         L"C:\\Game.exe",
         0},
        {"longer than MAX_PATH", VOLUME_1 + deep, false, {{L'C', VOLUME_1}}, {}, L"C:" + deep, 1},
        {"the device in another letter case, the rest as given",
         L"\\DEVICE\\harddiskvolume1\\Games\\GAME.exe",
         false,
         {{L'C', VOLUME_1}},
         {},
         L"C:\\Games\\GAME.exe",
         1},
        {R"(\??\ and UNC in another letter case)",
         L"\\??\\unc\\Server\\Share\\Game.exe",
         false,
         {},
         {},
         L"\\\\Server\\Share\\Game.exe",
         0},
        {"the volume itself, no separator after it", VOLUME_1, false, {{L'C', VOLUME_1}}, {}, L"", 1},
        {R"(a volume by its GUID under \??\)",
         L"\\??\\Volume{01234567-89ab-cdef-0123-456789abcdef}\\Game.exe",
         false,
         {},
         {},
         L"",
         0},
        {"no device", L"\\SystemRoot\\System32\\Game.exe", false, {{L'C', VOLUME_1}}, {}, L"", 0},
        {"nothing", L"", false, {{L'C', VOLUME_1}}, {}, L"", 0},
    };
    for (const auto& c : cases) {
        DriveDevices map;
        if (c.readBefore) {
            // The map starts out filled and marked as read, so the first call of the fake is
            // already the reread, and firstRead takes c.reread. For the drive attached later, the
            // map knows only C, volume 3 misses, one read brings in G, and the result is
            // G:\Game.exe.
            map = MapOf(c.devices);
            map.read = true;
            firstRead = MapOf(c.reread);
        } else {
            firstRead = MapOf(c.devices);
        }
        // Matters only if a name causes a second read, which the check of the count below then
        // reports.
        laterRead = MapOf(c.reread);
        reads = 0;
        EXPECT_EQ(Win32PathFromNative(c.native, map, ReadFakeDevices), c.expected) << c.what;
        EXPECT_EQ(reads, c.reads) << c.what;
    }
}

// What the handle route met for a process it gave no path for: each of its steps with
// the error it ended in, for the message of a failed check.
std::string WhyTheHandleRouteGaveNothing(DWORD processId)
{
    const UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    if (!process)
        return "OpenProcess failed with error " + std::to_string(GetLastError());
    wchar_t path[MAX_PATH + 1];
    DWORD length = MAX_PATH + 1;
    const bool read = QueryFullProcessImageNameW(process.Get(), 0, path, &length) != FALSE;
    // Taken before GetExitCodeProcess, which could replace the thread's last error with its own.
    const DWORD readError = read ? 0 : GetLastError();
    DWORD exitCode = 0;
    const bool exited = !GetExitCodeProcess(process.Get(), &exitCode) || exitCode != STILL_ACTIVE;
    // This is a new attempt, made after the one that gave nothing, so it may succeed; the message
    // then shows the path it gives now.
    return (read ? "QueryFullProcessImageNameW now gives \"" + Narrow(std::wstring(path, length)) + "\""
                 : "QueryFullProcessImageNameW failed with error " + std::to_string(readError)) +
           (exited ? "; the process has ended, code " + std::to_string(exitCode) : "; the process runs");
}

// A TestApp copy started one way or another, named for the message of a failed check.
struct Started {
    const char* what;
    DWORD processId;
};

// Each openable process gives one text by either route: a program added while it could
// be opened must still match once it refuses.
TEST(ProcessRecord, GivesTheTextOfTheHandleRouteForTheSameProcess)
{
    if (!SystemRecordAnswersById())
        GTEST_SKIP() << "this system gives no record by id (SystemProcessIdInformation): nothing to compare";
    const std::wstring plainPath = CopyTestApp(L"record-plain", L"Plain.exe");
    RunningApp plain;
    ASSERT_TRUE(plain.Start(plainPath, L"Record plain"));
    RunningApp restricted;
    ASSERT_TRUE(restricted.StartRestricted(CopyTestApp(L"record-restricted", L"Elevated.exe"), L"Record restricted"));

    // One path started in two letter cases, in either order.
    std::vector<std::unique_ptr<RunningApp>> cases;
    // Each pass starts both spellings, which makes four processes. They stay in the vector, so the
    // first spelling's program is not closed before the second one starts.
    for (const bool capitalsFirst : {true, false}) {
        const std::wstring onDisk = CopyTestApp(L"record-letter-case", L"Game.exe");
        ASSERT_FALSE(onDisk.empty());
        std::wstring capitals = onDisk;
        // Changes the whole path in place, folders included; the length stays the same.
        CharUpperBuffW(capitals.data(), static_cast<DWORD>(capitals.size()));
        for (const std::wstring& path : capitalsFirst ? std::vector{capitals, onDisk} : std::vector{onDisk, capitals}) {
            cases.push_back(std::make_unique<RunningApp>());
            // The size already counts the entry just added, so the titles end in 1 to 4 and each
            // window has its own.
            ASSERT_TRUE(cases.back()->Start(path, L"Record case " + std::to_wstring(cases.size())));
        }
    }
    std::vector<Started> started = {{"a plain copy", plain.process.Id()},
                                    {"a restricted copy", restricted.process.Id()}};
    // Must follow the order of the starts above, since the loop below pairs names and processes by
    // index alone.
    const char* const caseNames[] = {"capitals, started first", "as stored, started second", "as stored, started first",
                                     "capitals, started second"};
    for (std::size_t i = 0; i < cases.size(); ++i)
        started.push_back({caseNames[i], cases[i]->process.Id()});

    // Declared outside the block so that it lives until the comparisons below, which look the
    // process up by its id.
    LongPathApp longPath;
    if (RunningUnderWine()) {
        ASSERT_TRUE(longPath.Start(CopyTestAppToLongPath(L"LongPathApp.exe"),
                                   L"Record long path " + std::to_wstring(GetCurrentProcessId())));
        // A path that fits in MAX_PATH would pass without testing the long case.
        ASSERT_GT(longPath.Path().size(), static_cast<std::size_t>(MAX_PATH));
        started.push_back({"a path longer than MAX_PATH", longPath.Id()});
    }

    for (const Started& one : started) {
        PathSource source;
        const std::wstring byHandle = ReadMainModulePath(one.processId, source);
        // Without this, a text obtained some other way could be compared, and a match would say
        // nothing about the handle route.
        ASSERT_EQ(source, PathSource::Handle) << one.what << ": the handle route must answer";
        // The reason is looked up only when the check fails, because the streamed message is not
        // evaluated otherwise.
        ASSERT_FALSE(byHandle.empty()) << one.what << ": " << WhyTheHandleRouteGaveNothing(one.processId);
        // An exact comparison, letter case included. The native name in the message shows whether
        // a difference was there before the conversion or came from it.
        EXPECT_EQ(ReadImagePathById(one.processId), byHandle)
            << one.what << ", native name " << Narrow(NativeImageNameById(one.processId));
    }
}

} // namespace
