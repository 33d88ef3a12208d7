// One scene of applications, the stand-in and Focusgate; see Stage.h.
#include "Stage.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "Text.h"

std::wstring Stage::TitleFor(const std::wstring& fileName) const
{
    std::wstring title = fileName.substr(0, fileName.rfind(L'.'));
    std::size_t same = 0;
    for (const StartedApp& started : apps)
        same += started.fileName == fileName;
    // With two copies of a.exe already kept, the third is titled "a 3". Start finds a window by
    // its title, so copies must differ.
    return same ? title + L" " + std::to_wstring(same + 1) : title;
}

RunningApp* Stage::Keep(const std::wstring& fileName, std::unique_ptr<RunningApp> app, bool started)
{
    if (!started) {
        std::fprintf(stderr, "the application %s did not start\n", Narrow(fileName).c_str());
        return nullptr;
    }
    apps.push_back({fileName, std::move(app)});
    // The application is held by unique_ptr, so this pointer stays valid when the vector grows.
    return apps.back().app.get();
}

RunningApp* Stage::StartApp(const std::wstring& fileName, const std::wstring& extraArguments)
{
    auto app = std::make_unique<RunningApp>();
    const std::wstring path = CopyTestApp(fileName.substr(0, fileName.rfind(L'.')), fileName);
    // An empty path means the copy failed, and nothing is started. The title is worked out before
    // Keep adds this application, so it does not count itself.
    const bool started = !path.empty() && app->Start(path, TitleFor(fileName), extraArguments);
    return Keep(fileName, std::move(app), started);
}

RunningApp* Stage::StartRestrictedApp(const std::wstring& fileName)
{
    auto app = std::make_unique<RunningApp>();
    const std::wstring path = CopyTestApp(fileName.substr(0, fileName.rfind(L'.')), fileName);
    const bool started = !path.empty() && app->StartRestricted(path, TitleFor(fileName));
    return Keep(fileName, std::move(app), started);
}

RunningApp* Stage::StartRefusingApp(const std::wstring& fileName)
{
    auto app = std::make_unique<RunningApp>();
    const std::wstring path = CopyTestApp(fileName.substr(0, fileName.rfind(L'.')), fileName);
    const bool started = !path.empty() && app->StartRefusing(path, TitleFor(fileName));
    return Keep(fileName, std::move(app), started);
}

RunningApp* Stage::StartAppFrom(const std::wstring& path, const std::wstring& title)
{
    auto app = std::make_unique<RunningApp>();
    const bool started = app->Start(path, title);
    // Without a backslash, rfind gives npos, and npos + 1 is 0, so the whole path is the name. Its
    // letter case is kept, and App compares exactly.
    return Keep(path.substr(path.rfind(L'\\') + 1), std::move(app), started);
}

bool Stage::StartApps(const std::vector<std::wstring>& fileNames)
{
    // Stops at the first that does not start.
    return std::ranges::all_of(fileNames, [this](const std::wstring& fileName) { return StartApp(fileName); });
}

// Later copies under the same name are reached only through the pointer their start returned.
RunningApp& Stage::App(const std::wstring& fileName) const
{
    for (const StartedApp& started : apps) {
        if (started.fileName == fileName)
            return *started.app;
    }
    std::fprintf(stderr, "no application %s on the stage\n", Narrow(fileName).c_str());
    std::abort();
}

bool Stage::StartBesideChanger(const std::wstring& changerOptions)
{
    // A count of 1 shows the new command only if the log held none before.
    return changer.Start(changerOptions) && focusgate.Start() && changer.WaitForPayloadCount(1);
}

bool Stage::MonitorAndSwitchTo(const std::wstring& fileName) const
{
    // Counted before anything is done: a quick command counted here as already sent would leave
    // the wait expecting one too many.
    const std::size_t sent = changer.ReceivedCommands().size();
    return Monitor(fileName) && BringToFront(Window(fileName)) && changer.WaitForPayloadCount(sent + 1);
}

std::string Stage::Received() const
{
    return Joined(changer.ReceivedPayloads());
}
