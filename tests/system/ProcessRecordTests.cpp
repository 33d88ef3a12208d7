// The system's record of a process by id: the native names it gives turned into the
// Win32 form over a given map of drive devices, and the text it gives beside the text
// the handle route gives for the same processes.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "TestApps.h"
#include "TestSupport.h"
#include "Text.h"
#include "core/Owners.h"
#include "system/NativePath.h"
#include "system/ProcessPath.h"
#include "system/ProcessRecord.h"

namespace {

using Letters = std::vector<std::pair<wchar_t, std::wstring>>;

DriveDevices MapOf(const Letters& letters)
{
    DriveDevices map;
    for (const auto& [letter, device] : letters)
        map.devices[letter - L'A'] = device;
    return map;
}

// What the fake QueryDosDeviceW gives for each letter now, and how often it was asked.
DriveDevices devicesNow;
int reads = 0;

std::wstring ReadFakeDevice(int letter)
{
    ++reads;
    return devicesNow.devices[letter];
}

// One read of the whole map: every letter.
constexpr int WHOLE_MAP = 26;

constexpr wchar_t VOLUME_1[] = L"\\Device\\HarddiskVolume1";
constexpr wchar_t VOLUME_3[] = L"\\Device\\HarddiskVolume3";
constexpr wchar_t VOLUME_7[] = L"\\Device\\HarddiskVolume7";
constexpr wchar_t VOLUME_10[] = L"\\Device\\HarddiskVolume10";
// A RAM disk whose driver does not register with the mount manager.
constexpr wchar_t IMDISK[] = L"\\Device\\ImDisk0";

// When the map a name meets was last read whole.
enum class Read {
    Never,
    EarlierRound, // before the Refresh or foreground window under way
    ThisRound,
};

// Which route's conversion a row checks: the record's names, the handle route's paths.
enum class Route { Record, Handle, Both };

TEST(NativeImageName, TakesTheWin32Form)
{
    const std::wstring deep = L"\\Games\\" + std::wstring(300, L'd') + L"\\Game.exe";
    const struct {
        const char* what;
        std::wstring native;
        Read read;    // when the map was last read whole
        Letters held; // what the map holds then
        Letters now;  // what the system gives for each letter now
        std::wstring expected;
        int reads;                 // of a letter, by this name (and the earlier one)
        std::wstring earlier = {}; // a name converted first in the same round
        Route route = Route::Record;
    } cases[] = {
        {"a volume",
         L"\\Device\\HarddiskVolume1\\Games\\Game.exe",
         Read::Never,
         {},
         {{L'C', VOLUME_1}},
         L"C:\\Games\\Game.exe",
         WHOLE_MAP},
        {"volume 10 beside volume 1",
         L"\\Device\\HarddiskVolume10\\Game.exe",
         Read::Never,
         {},
         {{L'C', VOLUME_1}, {L'D', VOLUME_10}},
         L"D:\\Game.exe",
         WHOLE_MAP},
        {"volume 1 beside volume 10",
         L"\\Device\\HarddiskVolume1\\Game.exe",
         Read::Never,
         {},
         {{L'C', VOLUME_10}, {L'D', VOLUME_1}},
         L"D:\\Game.exe",
         WHOLE_MAP},
        {R"(a drive under \??\)", L"\\??\\Z:\\work\\Game.exe", Read::Never, {}, {}, L"Z:\\work\\Game.exe", 0},
        {R"(a share under \??\UNC\)",
         L"\\??\\UNC\\server\\share\\Game.exe",
         Read::Never,
         {},
         {},
         L"\\\\server\\share\\Game.exe",
         0},
        {"a share through Mup",
         L"\\Device\\Mup\\server\\share\\Game.exe",
         Read::Never,
         {},
         {},
         L"\\\\server\\share\\Game.exe",
         0},
        {"a mapped drive's share through the redirector",
         L"\\Device\\LanmanRedirector\\;Z:0000000000012345\\server\\share\\Game.exe",
         Read::Never,
         {},
         {},
         L"\\\\server\\share\\Game.exe",
         0},
        {"a mapped drive's share through the SMB redirector's provider under Mup",
         L"\\Device\\Mup\\;LanmanRedirector\\;Z:0000000000012345\\server\\share\\Game.exe",
         Read::Never,
         {},
         {},
         L"\\\\server\\share\\Game.exe",
         0},
        {"a share through the SMB redirector's provider under Mup, no drive",
         L"\\Device\\Mup\\;lanmanredirector\\server\\share\\Game.exe",
         Read::Never,
         {},
         {},
         L"\\\\server\\share\\Game.exe",
         0},
        {"another provider under Mup keeps its device form",
         L"\\Device\\Mup\\;RdpDr\\;:1\\tsclient\\C\\Game.exe",
         Read::Never,
         {},
         {},
         L"\\Device\\Mup\\;RdpDr\\;:1\\tsclient\\C\\Game.exe",
         0},
        {"another provider with a mapped drive's connection keeps its device form",
         L"\\Device\\Mup\\;WebDavRedirector\\;W:0000000000012345\\server\\DavWWWRoot\\Game.exe",
         Read::Never,
         {},
         {},
         L"\\Device\\Mup\\;WebDavRedirector\\;W:0000000000012345\\server\\DavWWWRoot\\Game.exe",
         0},
        {"a subst letter first is passed over",
         L"\\Device\\HarddiskVolume1\\Games\\Game.exe",
         Read::Never,
         {},
         {{L'D', L"\\??\\C:\\Games"}, {L'E', VOLUME_1}},
         L"E:\\Games\\Game.exe",
         WHOLE_MAP},
        {"one device under two letters takes the first",
         L"\\Device\\HarddiskVolume1\\Game.exe",
         Read::Never,
         {},
         {{L'F', VOLUME_1}, {L'E', VOLUME_1}},
         L"E:\\Game.exe",
         WHOLE_MAP},
        {"a device with no letter (a volume in a folder) keeps its device form",
         L"\\Device\\HarddiskVolume3\\Game.exe",
         Read::Never,
         {},
         {{L'C', VOLUME_1}},
         L"\\Device\\HarddiskVolume3\\Game.exe",
         WHOLE_MAP},
        {"a drive attached since the map was read",
         L"\\Device\\HarddiskVolume3\\Game.exe",
         Read::EarlierRound,
         {{L'C', VOLUME_1}},
         {{L'C', VOLUME_1}, {L'G', VOLUME_3}},
         L"G:\\Game.exe",
         WHOLE_MAP},
        {"a miss read again keeps its device form",
         L"\\Device\\HarddiskVolume3\\Game.exe",
         Read::EarlierRound,
         {{L'C', VOLUME_1}},
         {{L'C', VOLUME_1}},
         L"\\Device\\HarddiskVolume3\\Game.exe",
         WHOLE_MAP},
        {"a miss on a map read whole in this round reads nothing",
         L"\\Device\\HarddiskVolume3\\Game.exe",
         Read::ThisRound,
         {{L'C', VOLUME_1}},
         {{L'C', VOLUME_1}, {L'G', VOLUME_3}},
         L"\\Device\\HarddiskVolume3\\Game.exe",
         0},
        {"two names on a volume with no letter in one round read the map once",
         L"\\Device\\HarddiskVolume3\\Game.exe",
         Read::EarlierRound,
         {{L'C', VOLUME_1}},
         {{L'C', VOLUME_1}},
         L"\\Device\\HarddiskVolume3\\Game.exe",
         WHOLE_MAP,
         L"\\Device\\HarddiskVolume3\\Other.exe"},
        {"a hit on a map read before reads its letter alone",
         L"\\Device\\HarddiskVolume1\\Game.exe",
         Read::EarlierRound,
         {{L'C', VOLUME_1}},
         {{L'C', VOLUME_1}},
         L"C:\\Game.exe",
         1},
        {"a letter given to another volume since: the volume's letter now",
         L"\\Device\\HarddiskVolume7\\Game.exe",
         Read::EarlierRound,
         {{L'E', VOLUME_7}},
         {{L'E', VOLUME_3}, {L'F', VOLUME_7}},
         L"F:\\Game.exe",
         1 + WHOLE_MAP},
        {"a letter given to another volume, met again in the same round",
         L"\\Device\\HarddiskVolume7\\Game.exe",
         Read::ThisRound,
         {{L'E', VOLUME_7}},
         {{L'E', VOLUME_3}, {L'F', VOLUME_7}},
         L"\\Device\\HarddiskVolume7\\Game.exe",
         1},
        {"an ImDisk volume under a letter",
         L"\\Device\\ImDisk0\\Games\\Game.exe",
         Read::Never,
         {},
         {{L'C', VOLUME_1}, {L'R', IMDISK}},
         L"R:\\Games\\Game.exe",
         WHOLE_MAP,
         {},
         Route::Both},
        {"an ImDisk volume with no letter keeps its device form",
         L"\\Device\\ImDisk0\\Games\\Game.exe",
         Read::Never,
         {},
         {{L'C', VOLUME_1}},
         L"\\Device\\ImDisk0\\Games\\Game.exe",
         WHOLE_MAP,
         {},
         Route::Both},
        {"a Win32 path from the handle route is left as it is",
         L"Z:\\work\\Game.exe",
         Read::Never,
         {},
         {{L'C', VOLUME_1}},
         L"Z:\\work\\Game.exe",
         0,
         {},
         Route::Handle},
        {"longer than MAX_PATH", VOLUME_1 + deep, Read::Never, {}, {{L'C', VOLUME_1}}, L"C:" + deep, WHOLE_MAP},
        {"the device in another letter case, the rest as given",
         L"\\DEVICE\\harddiskvolume1\\Games\\GAME.exe",
         Read::Never,
         {},
         {{L'C', VOLUME_1}},
         L"C:\\Games\\GAME.exe",
         WHOLE_MAP},
        {R"(\??\ and UNC in another letter case)",
         L"\\??\\unc\\Server\\Share\\Game.exe",
         Read::Never,
         {},
         {},
         L"\\\\Server\\Share\\Game.exe",
         0},
        {"the volume itself, no separator after it", VOLUME_1, Read::Never, {}, {{L'C', VOLUME_1}}, L"", 0},
        {"a device with nothing after its separator",
         L"\\Device\\HarddiskVolume3\\",
         Read::Never,
         {},
         {{L'C', VOLUME_1}},
         L"",
         0},
        {R"(a volume by its GUID under \??\)",
         L"\\??\\Volume{01234567-89ab-cdef-0123-456789abcdef}\\Game.exe",
         Read::Never,
         {},
         {},
         L"",
         0},
        {"no device", L"\\SystemRoot\\System32\\Game.exe", Read::Never, {}, {{L'C', VOLUME_1}}, L"", 0},
        {"nothing", L"", Read::Never, {}, {{L'C', VOLUME_1}}, L"", 0},
    };
    constexpr unsigned ROUND = 7;
    for (const auto& c : cases) {
        devicesNow = MapOf(c.now);
        DriveDevices before;
        if (c.read != Read::Never) {
            before = MapOf(c.held);
            before.round = c.read == Read::ThisRound ? ROUND : ROUND - 1;
        }
        if (c.route != Route::Handle) {
            DriveDevices map = before;
            reads = 0;
            if (!c.earlier.empty())
                Win32PathFromNative(c.earlier, map, ROUND, ReadFakeDevice);
            EXPECT_EQ(Win32PathFromNative(c.native, map, ROUND, ReadFakeDevice), c.expected) << c.what;
            EXPECT_EQ(reads, c.reads) << c.what;
        }
        if (c.route != Route::Record) {
            DriveDevices map = before;
            reads = 0;
            EXPECT_EQ(Win32PathFromImagePath(c.native, map, ROUND, ReadFakeDevice), c.expected)
                << c.what << ", by the handle route";
            EXPECT_EQ(reads, c.reads) << c.what << ", by the handle route";
        }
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
    const DWORD readError = read ? 0 : GetLastError();
    DWORD exitCode = 0;
    const bool exited = !GetExitCodeProcess(process.Get(), &exitCode) || exitCode != STILL_ACTIVE;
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
    for (const bool capitalsFirst : {true, false}) {
        const std::wstring onDisk = CopyTestApp(L"record-letter-case", L"Game.exe");
        ASSERT_FALSE(onDisk.empty());
        std::wstring capitals = onDisk;
        CharUpperBuffW(capitals.data(), static_cast<DWORD>(capitals.size()));
        for (const std::wstring& path : capitalsFirst ? std::vector{capitals, onDisk} : std::vector{onDisk, capitals}) {
            cases.push_back(std::make_unique<RunningApp>());
            ASSERT_TRUE(cases.back()->Start(path, L"Record case " + std::to_wstring(cases.size())));
        }
    }
    std::vector<Started> started = {{"a plain copy", plain.process.Id()},
                                    {"a restricted copy", restricted.process.Id()}};
    const char* const caseNames[] = {"capitals, started first", "as stored, started second", "as stored, started first",
                                     "capitals, started second"};
    for (std::size_t i = 0; i < cases.size(); ++i)
        started.push_back({caseNames[i], cases[i]->process.Id()});

    LongPathApp longPath;
    if (RunningUnderWine()) {
        ASSERT_TRUE(longPath.Start(CopyTestAppToLongPath(L"LongPathApp.exe"),
                                   L"Record long path " + std::to_wstring(GetCurrentProcessId())));
        ASSERT_GT(longPath.Path().size(), static_cast<std::size_t>(MAX_PATH));
        started.push_back({"a path longer than MAX_PATH", longPath.Id()});
    }

    for (const Started& one : started) {
        PathSource source;
        const std::wstring byHandle = ReadMainModulePath(one.processId, source);
        ASSERT_EQ(source, PathSource::Handle) << one.what << ": the handle route must answer";
        ASSERT_FALSE(byHandle.empty()) << one.what << ": " << WhyTheHandleRouteGaveNothing(one.processId);
        EXPECT_EQ(ReadImagePathById(one.processId), byHandle)
            << one.what << ", native name " << Narrow(NativeImageNameById(one.processId));
    }
}

constexpr LONG STATUS_SUCCESS_CODE = 0;
constexpr LONG INFO_LENGTH_MISMATCH = static_cast<LONG>(0xC0000004L);
constexpr LONG INVALID_INFO_CLASS = static_cast<LONG>(0xC0000003L);
constexpr LONG INVALID_PARAMETER = static_cast<LONG>(0xC000000DL);

// How the stand-in for the record's query answers a buffer too small for the name.
enum class Mismatch {
    GivesNeededLength,    // the bytes it needs in MaximumLength
    LeavesLengths,        // MaximumLength as it was
    RefusesNonZeroLength, // the name's length left in Length, and any call with Length not 0 refused
};

// What the stand-in answers and what it was asked: the name it gives for every process,
// the MaximumLength of each call, and a process it ends before it answers, if any.
struct StandIn {
    Mismatch mismatch = Mismatch::GivesNeededLength;
    bool keepsNoRecord = false;
    std::wstring name;
    std::vector<USHORT> maximumLengths;
    ChildProcess* endFirst = nullptr;
};
StandIn standIn;

LONG NTAPI StandInQuery(ULONG infoClass, PVOID buffer, ULONG, PULONG)
{
    auto& info = *static_cast<ProcessIdInformation*>(buffer);
    standIn.maximumLengths.push_back(info.imageName.maximumLength);
    if (standIn.keepsNoRecord || infoClass != SYSTEM_PROCESS_ID_INFORMATION_CLASS)
        return INVALID_INFO_CLASS;
    if (standIn.mismatch == Mismatch::RefusesNonZeroLength && info.imageName.length != 0)
        return INVALID_PARAMETER;
    const auto bytes = static_cast<USHORT>(standIn.name.size() * sizeof(wchar_t));
    if (info.imageName.maximumLength < bytes) {
        if (standIn.mismatch != Mismatch::LeavesLengths)
            info.imageName.maximumLength = bytes;
        if (standIn.mismatch == Mismatch::RefusesNonZeroLength)
            info.imageName.length = bytes;
        return INFO_LENGTH_MISMATCH;
    }
    if (standIn.endFirst)
        standIn.endFirst->Terminate(); // waits for the exit
    std::copy(standIn.name.begin(), standIn.name.end(), info.imageName.buffer);
    info.imageName.length = bytes;
    return STATUS_SUCCESS_CODE;
}

// A name longer than the first buffer of MAX_PATH + 1 code units, in the \??\ form, which
// converts without the drive map.
const std::wstring LONG_FOLDER = std::wstring(400, L'n');

// The bytes of the largest name a UNICODE_STRING holds.
constexpr auto LARGEST_NAME_BYTES = static_cast<USHORT>(LONGEST_PATH * sizeof(wchar_t));
constexpr auto FIRST_BUFFER_BYTES = static_cast<USHORT>((MAX_PATH + 1) * sizeof(wchar_t));

TEST(ProcessRecord, ReadsANameLongerThanItsFirstBuffer)
{
    const std::wstring name = L"\\??\\C:\\" + LONG_FOLDER + L"\\Game.exe";
    const auto needed = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    const struct {
        const char* what;
        Mismatch mismatch;
        std::vector<USHORT> maximumLengths; // of each call
    } cases[] = {
        {"the bytes needed given", Mismatch::GivesNeededLength, {FIRST_BUFFER_BYTES, needed}},
        {"the lengths left as they were: the largest buffer",
         Mismatch::LeavesLengths,
         {FIRST_BUFFER_BYTES, LARGEST_NAME_BYTES}},
        {"the name's length left in Length, which must be 0 when asking",
         Mismatch::RefusesNonZeroLength,
         {FIRST_BUFFER_BYTES, needed}},
    };
    for (const auto& c : cases) {
        standIn = {c.mismatch, false, name, {}, nullptr};
        SystemRecord record;
        record.query = StandInQuery;
        EXPECT_EQ(ReadImagePathById(GetCurrentProcessId(), RecordHold::Synchronize, record),
                  L"C:\\" + LONG_FOLDER + L"\\Game.exe")
            << c.what;
        EXPECT_EQ(standIn.maximumLengths, c.maximumLengths) << c.what;
        EXPECT_FALSE(record.missing) << c.what;
    }
}

// STATUS_INVALID_INFO_CLASS: the system keeps no record by id (Wine 8). Kept by the
// record the caller gave, not by the program for every caller.
TEST(ProcessRecord, ASystemThatKeepsNoRecordIsNotAskedAgain)
{
    standIn = {};
    standIn.keepsNoRecord = true;
    SystemRecord record;
    record.query = StandInQuery;
    EXPECT_EQ(ReadImagePathById(GetCurrentProcessId(), RecordHold::Synchronize, record), L"");
    EXPECT_TRUE(record.missing);
    EXPECT_EQ(ReadImagePathById(GetCurrentProcessId(), RecordHold::Synchronize, record), L"");
    EXPECT_EQ(standIn.maximumLengths.size(), 1u) << "asked again after it said it keeps no record";

    SystemRecord another;
    another.query = StandInQuery;
    ReadImagePathById(GetCurrentProcessId(), RecordHold::Synchronize, another);
    EXPECT_EQ(standIn.maximumLengths.size(), 2u) << "one record's answer reached another";
}

// The process is held by a SYNCHRONIZE handle across the query; one that ended before
// the answer may have passed its id to a new process, whose path the answer may be.
TEST(ProcessRecord, GivesNoPathForAProcessThatEndsDuringTheQuery)
{
    RunningApp app;
    ASSERT_TRUE(app.Start(CopyTestApp(L"record-ends", L"Ends.exe"), L"Record ends"));
    const DWORD id = app.process.Id();
    standIn = {};
    standIn.name = L"\\??\\C:\\Games\\Ends.exe";
    standIn.endFirst = &app.process;
    SystemRecord record;
    record.query = StandInQuery;
    bool held = true;
    EXPECT_EQ(ReadImagePathById(id, RecordHold::Synchronize, record, &held), L"");
    ASSERT_FALSE(app.process.Running()) << "the stand-in must end the process before it answers";
    EXPECT_FALSE(held);

    // The same answer for a process that still runs is taken.
    RunningApp still;
    ASSERT_TRUE(still.Start(CopyTestApp(L"record-runs", L"Runs.exe"), L"Record runs"));
    standIn.endFirst = nullptr;
    EXPECT_EQ(ReadImagePathById(still.process.Id(), RecordHold::Synchronize, record, &held), L"C:\\Games\\Ends.exe");
    EXPECT_TRUE(held);
}

} // namespace
