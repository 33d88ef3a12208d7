// Prints what reading one process's path and one Refresh of the running applications
// cost with the program's reader (limited query access, QueryFullProcessImageNameW),
// beside the same work done by reading the path from the process's memory (query and
// memory-read access, K32GetModuleFileNameExW), and the read from the system's record by
// id, which the reader falls back to for a process that refuses to be opened, beside the
// read through a handle; and a refusing TestApp copy read beside an ordinary one, as the
// focus watcher and as discovery read them. It prints figures and asserts nothing.
//
//   PathBenchmark.exe [ROUNDS] [APPS]   (defaults: 200 rounds, no extra applications)
//
// APPS starts that many TestApp copies first, for a longer process list.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "TestApps.h"
#include "TestSupport.h"
#include "core/Owners.h"
#include "core/SharedState.h"
#include "discovery/RunningApps.h"
#include "resources/resource.h"
#include "system/ProcessPath.h"
#include "system/ProcessRecord.h"
#include "system/WindowProcess.h"

namespace {

constexpr DWORD MAX_PROCESS_IDS = 10240;

// The reader compared against: query and memory-read access, the path read from the
// process's module list, cut paths read again at full length.
std::wstring ReadPathFromMemory(DWORD processId)
{
    UniqueHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId));
    if (!process)
        return {};
    wchar_t shortBuffer[MAX_PATH + 1];
    DWORD length = K32GetModuleFileNameExW(process.Get(), nullptr, shortBuffer, MAX_PATH + 1);
    if (length < MAX_PATH + 1)
        return std::wstring(shortBuffer, length);
    std::vector<wchar_t> longBuffer(LONGEST_PATH + 1);
    length = K32GetModuleFileNameExW(process.Get(), nullptr, longBuffer.data(), LONGEST_PATH + 1);
    return length > LONGEST_PATH ? std::wstring() : std::wstring(longBuffer.data(), length);
}

using PathReader = std::wstring (*)(DWORD processId);

std::vector<DWORD> RunningProcessIds()
{
    std::vector<DWORD> ids(MAX_PROCESS_IDS);
    DWORD bytes = 0;
    if (!K32EnumProcesses(ids.data(), static_cast<DWORD>(ids.size() * sizeof(DWORD)), &bytes))
        return {};
    ids.resize(bytes / sizeof(DWORD));
    ids.erase(std::remove(ids.begin(), ids.end(), 0u), ids.end());
    return ids;
}

// Discovery's own steps with the other reader: what a Refresh cost with it.
void RefreshReadingMemory(HWND dialog)
{
    runningApps.Clear();
    for (DWORD id : RunningProcessIds()) {
        const std::wstring path = ReadPathFromMemory(id);
        if (!path.empty() && !FindEntryByPath(runningApps, path))
            runningApps.Append(MakeAppEntry(path));
    }
    HWND selector = GetDlgItem(dialog, IDC_RUNNING_APPS);
    SendMessageW(selector, CB_RESETCONTENT, 0, 0);
    for (std::size_t i = 0; i < runningApps.Count(); ++i)
        SendMessageW(selector, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(runningApps.At(i).name.c_str()));
    SendMessageW(selector, CB_SETCURSEL, 0, 0);
}

void RefreshWithTheProgramsReader(HWND dialog)
{
    RefreshRunningApps(dialog);
}

struct Samples {
    std::vector<double> ours;
    std::vector<double> other;
};

// The record by id alone, as the reader takes it for a process that refuses a handle.
std::wstring ReadPathById(DWORD processId)
{
    return ReadImagePathById(processId);
}

// Every process once per round, the two readers taking turns on each, so both see
// the same processes under the same load.
Samples TimeReads(const std::vector<DWORD>& ids, int rounds, PathReader ours, PathReader other)
{
    Samples samples;
    for (int round = 0; round < rounds; ++round) {
        for (DWORD id : ids) {
            const PathReader readers[2] = {ours, other};
            for (int turn = 0; turn < 2; ++turn) {
                const int which = (turn + round) % 2;
                const Stopwatch watch;
                readers[which](id);
                (which == 0 ? samples.ours : samples.other).push_back(watch.ElapsedMs() * 1000);
            }
        }
    }
    return samples;
}

Samples TimeRefreshes(HWND dialog, int rounds)
{
    Samples samples;
    using Refresh = void (*)(HWND);
    const Refresh refreshes[2] = {RefreshWithTheProgramsReader, RefreshReadingMemory};
    for (int round = 0; round < rounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            const int which = (turn + round) % 2;
            const Stopwatch watch;
            refreshes[which](dialog);
            (which == 0 ? samples.ours : samples.other).push_back(watch.ElapsedMs());
        }
    }
    return samples;
}

// A process read through its window, as the watcher and discovery read it.
using AppReader = std::wstring (*)(const RunningApp& app);

// As the watcher reads the process behind the window in front: holding nothing across
// the record's query, a path from the record stands only while the window still has that owner.
std::wstring ReadAsWatcher(const RunningApp& app)
{
    PathSource source;
    std::wstring path = ReadMainModulePath(app.process.Id(), source, RecordHold::Nothing);
    if (source == PathSource::Handle)
        return path;
    return WindowOwner(app.window) == app.process.Id() ? path : std::wstring();
}

std::wstring ReadAsDiscovery(const RunningApp& app)
{
    return ReadMainModulePath(app.process.Id());
}

// The refusing copy and the ordinary one taking turns, as TimeReads does.
Samples TimeBeside(const RunningApp& refusing, const RunningApp& ordinary, int rounds, AppReader read)
{
    Samples samples;
    for (int round = 0; round < rounds; ++round) {
        const RunningApp* apps[2] = {&refusing, &ordinary};
        for (int turn = 0; turn < 2; ++turn) {
            const int which = (turn + round) % 2;
            const Stopwatch watch;
            read(*apps[which]);
            (which == 0 ? samples.ours : samples.other).push_back(watch.ElapsedMs() * 1000);
        }
    }
    return samples;
}

std::size_t CountReadable(const std::vector<DWORD>& ids, PathReader read)
{
    return static_cast<std::size_t>(std::count_if(ids.begin(), ids.end(), [&](DWORD id) { return !read(id).empty(); }));
}

void PrintRow(const char* figure, double ours, double other)
{
    std::printf("  %-24s %12.1f %12.1f %9.2f\n", figure, ours, other, other > 0 ? ours / other : 0.0);
}

INT_PTR CALLBACK BareDialogProc(HWND, UINT message, WPARAM, LPARAM)
{
    return message == WM_INITDIALOG;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    const int rounds = argc > 1 ? std::max(1, _wtoi(argv[1])) : 200;
    const int extraApps = argc > 2 ? std::max(0, _wtoi(argv[2])) : 0;

    std::vector<std::unique_ptr<RunningApp>> apps;
    for (int i = 0; i < extraApps; ++i) {
        auto app = std::make_unique<RunningApp>();
        if (!app->Start(CopyTestApp(L"pathbench", L"App" + std::to_wstring(i) + L".exe"),
                        L"Path benchmark " + std::to_wstring(i))) {
            std::fprintf(stderr, "cannot start application %d\n", i);
            return 1;
        }
        apps.push_back(std::move(app));
    }
    RunningApp ordinary;
    RunningApp refusing;
    if (!ordinary.Start(CopyTestApp(L"pathbench-beside", L"Ordinary.exe"), L"Path benchmark ordinary") ||
        !refusing.Start(CopyTestApp(L"pathbench-refusing", L"Refusing.exe"), L"Path benchmark refusing", L"--refuse")) {
        std::fprintf(stderr, "cannot start the refusing copy and the ordinary one\n");
        return 1;
    }
    HWND dialog = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_MAIN), nullptr, BareDialogProc, 0);
    if (!dialog) {
        std::fprintf(stderr, "cannot create the main dialog: error %lu\n", GetLastError());
        return 1;
    }

    const std::vector<DWORD> ids = RunningProcessIds();
    const Samples reads = TimeReads(ids, rounds, ReadMainModulePath, ReadPathFromMemory);
    const bool record = SystemRecordAnswersById();
    const Samples byId = record ? TimeReads(ids, rounds, ReadPathById, ReadMainModulePath) : Samples{};
    const Samples asWatcher = TimeBeside(refusing, ordinary, rounds, ReadAsWatcher);
    const Samples asDiscovery = TimeBeside(refusing, ordinary, rounds, ReadAsDiscovery);
    const Samples refreshes = TimeRefreshes(dialog, rounds);
    RefreshRunningApps(dialog);
    const std::size_t listed = runningApps.Count();
    RefreshReadingMemory(dialog);
    const std::size_t listedReadingMemory = runningApps.Count();

    SYSTEM_INFO system;
    GetSystemInfo(&system);
#ifdef NDEBUG
    const char* build = "Release";
#else
    const char* build = "Debug";
#endif
    std::printf("path reads and Refresh, %s, %lu cores, %s, %d rounds\n", build, system.dwNumberOfProcessors,
                RunningUnderWine() ? "Wine" : "Windows", rounds);
    std::printf("%zu processes (%d started here); paths read: %zu limited, %zu memory; Refresh lists %zu and %zu\n",
                ids.size(), extraApps, CountReadable(ids, ReadMainModulePath), CountReadable(ids, ReadPathFromMemory),
                listed, listedReadingMemory);
    std::printf("                           limited query  memory read     ratio\n");
    PrintRow("open, read, close p50 us", Percentile(reads.ours, 0.5), Percentile(reads.other, 0.5));
    PrintRow("open, read, close p90 us", Percentile(reads.ours, 0.9), Percentile(reads.other, 0.9));
    PrintRow("Refresh p50 ms", Percentile(refreshes.ours, 0.5), Percentile(refreshes.other, 0.5));
    PrintRow("Refresh p90 ms", Percentile(refreshes.ours, 0.9), Percentile(refreshes.other, 0.9));
    if (!record) {
        std::printf("read by id: this system gives no record by id (SystemProcessIdInformation)\n");
    } else {
        std::printf("read by id beside the handle route, the same %zu processes; paths read by id: %zu\n", ids.size(),
                    CountReadable(ids, ReadPathById));
        std::printf("                                   by id    by handle     ratio\n");
        PrintRow("read p50 us", Percentile(byId.ours, 0.5), Percentile(byId.other, 0.5));
        PrintRow("read p90 us", Percentile(byId.ours, 0.9), Percentile(byId.other, 0.9));
    }
    std::printf("a refusing copy (TestApp --refuse) beside an ordinary one; paths read: %s and %s as the watcher, "
                "%s and %s as discovery\n",
                ReadAsWatcher(refusing).empty() ? "none" : "one", ReadAsWatcher(ordinary).empty() ? "none" : "one",
                ReadAsDiscovery(refusing).empty() ? "none" : "one", ReadAsDiscovery(ordinary).empty() ? "none" : "one");
    std::printf("  %-24s %12s %12s %9s\n", "", "refusing", "ordinary", "ratio");
    PrintRow("as the watcher p50 us", Percentile(asWatcher.ours, 0.5), Percentile(asWatcher.other, 0.5));
    PrintRow("as the watcher p90 us", Percentile(asWatcher.ours, 0.9), Percentile(asWatcher.other, 0.9));
    PrintRow("as discovery p50 us", Percentile(asDiscovery.ours, 0.5), Percentile(asDiscovery.other, 0.5));
    PrintRow("as discovery p90 us", Percentile(asDiscovery.ours, 0.9), Percentile(asDiscovery.other, 0.9));
    DestroyWindow(dialog);
    return 0;
}
