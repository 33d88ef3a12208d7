// The looking thread and the words for what it saw.
#include "ForegroundTimeline.h"

#include <algorithm>

#include "StandInChanger.h"
#include "Text.h"

namespace {

std::string Describe(HWND window, HWND desktop)
{
    if (!window)
        return "no window";
    if (window == desktop)
        return "the desktop window";
    // Zeroed, so a window that vanishes before it is asked leaves empty names instead of stray
    // characters.
    wchar_t title[128] = {};
    wchar_t className[128] = {};
    // The text the system keeps for the window: nothing is sent to its thread.
    InternalGetWindowText(window, title, static_cast<int>(std::size(title)));
    GetClassNameW(window, className, static_cast<int>(std::size(className)));
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    return "\"" + Narrow(title) + "\" (class " + Narrow(className) + ", process " + std::to_string(processId) + ")";
}

} // namespace

// The two clocks are read together, so that a local time from a log can later be turned into a
// tick.
ForegroundTimeline::ForegroundTimeline() : startTick(GetTickCount64()), startLocalMs(LocalMillisecondsOfDay())
{
    // The first look is made here, before the thread exists, so the list of changes is never empty
    // once the object is built.
    Look();
    thread = UniqueHandle(CreateThread(nullptr, 0, &ForegroundTimeline::Run, this, 0, nullptr));
}

ForegroundTimeline::~ForegroundTimeline()
{
    stopping = true;
    // The thread uses this object's members, so it must have ended before they are destroyed.
    if (thread)
        WaitForSingleObject(thread.Get(), INFINITE);
}

DWORD WINAPI ForegroundTimeline::Run(LPVOID parameter)
{
    auto* self = static_cast<ForegroundTimeline*>(parameter);
    while (!self->stopping) {
        self->Look();
        Sleep(1);
    }
    return 0;
}

void ForegroundTimeline::Look()
{
    // Read on both sides of the look: this thread may lose the processor between any two calls.
    const ULONGLONG start = GetTickCount64();
    const HWND window = GetForegroundWindow();
    const ULONGLONG end = GetTickCount64();
    // Locked only after both clock readings, so waiting for a reader of the timeline does not
    // lengthen this look.
    std::lock_guard guard(lock);
    // If one look starts at 100 and the next ends at 112 with another window, the pause is 12, and
    // the change gets tick 112 and notBefore 100. The very first look has no predecessor and
    // counts from its own start.
    const ULONGLONG previousStart = lastLookStart ? lastLookStart : start;
    longestBetweenLooks = std::max(longestBetweenLooks, end - previousStart);
    lastLookStart = start;
    if (changes.empty() || changes.back().window != window)
        changes.push_back({end, previousStart, window, Describe(window, desktop)});
}

ULONGLONG ForegroundTimeline::LongestEmptyMs() const
{
    std::lock_guard guard(lock);
    const ULONGLONG now = GetTickCount64();
    // Starting from the longest pause means an empty stretch that fell wholly between two looks is
    // still allowed for.
    ULONGLONG longest = longestBetweenLooks;
    ULONGLONG emptySince = 0;
    bool empty = false;
    for (const Change& change : changes) {
        // No window followed by the desktop window, or the reverse, continues one stretch. Empty
        // with notBefore 100 and an application at tick 130 gives 30.
        const bool nowEmpty = !change.window || change.window == desktop;
        if (nowEmpty && !empty)
            emptySince = change.notBefore;
        if (!nowEmpty && empty)
            longest = std::max(longest, change.tick - emptySince);
        empty = nowEmpty;
    }
    // A stretch still open has no closing change, so it is measured up to now.
    if (empty)
        longest = std::max(longest, now - emptySince);
    return longest;
}

ULONGLONG ForegroundTimeline::LongestUnseenMs() const
{
    std::lock_guard guard(lock);
    return longestBetweenLooks;
}

std::string ForegroundTimeline::InFrontAt(ULONGLONG tick) const
{
    std::lock_guard guard(lock);
    // Finds the first change later than the tick; the one before it was in front. With changes at
    // 100 and 150, tick 149 gives the first, since 49 ms, and tick 150 the second, since 0 ms.
    const auto after = std::upper_bound(changes.begin(), changes.end(), tick,
                                        [](ULONGLONG at, const Change& change) { return at < change.tick; });
    if (after == changes.begin())
        return "before the first look";
    const Change& inFront = *(after - 1);
    return inFront.described + " since " + std::to_string(tick - inFront.tick) + " ms before";
}

std::string ForegroundTimeline::InFrontAtLocalTime(unsigned long localMs) const
{
    const long long sinceStart = MillisecondsFrom(startLocalMs, localMs);
    // A time before the start would be negative and wrap when made unsigned, so it is held at the
    // start.
    return InFrontAt(startTick + static_cast<ULONGLONG>(std::max(0LL, sinceStart)));
}
