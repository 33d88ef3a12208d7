// Closing the window while Focusgate is under each kind of load ends the process with
// exit code 0 within CLOSE_BOUND_MS, every time.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

#include "ReliabilitySupport.h"
#include "core/SharedState.h"
#include "resources/resource.h"

namespace {

// Runs the load on a thread of its own from Start until the destructor.
class Load {
public:
    using Step = std::function<void()>;
    explicit Load(Step work) : step(std::move(work)) {}
    ~Load() { Stop(); }
    void Start()
    {
        thread = std::thread([this] {
            while (running)
                this->step();
        });
    }
    void Stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

private:
    Step step;
    std::atomic<bool> running{true};
    std::thread thread;
};

struct LoadCase {
    const char* name;
    // The load for the stage's Focusgate of this close; it may start the stand-in it needs.
    std::function<std::unique_ptr<Load>(Stage&)> make;
    // The stand-in's options; null: no stand-in.
    const wchar_t* changerOptions;
};

void PrintTo(const LoadCase& c, std::ostream* out)
{
    *out << c.name;
}

class ShutdownUnderLoad : public ::testing::TestWithParam<LoadCase> {};

TEST_P(ShutdownUnderLoad, EveryCloseEndsTheProcessWithZeroPromptly)
{
    const LoadCase& c = GetParam();
    const int closes = Scaled(2, 12); // 60 closes in a soak
    // The applications are started once for all closes; the stand-in and Focusgate anew for each.
    Stage stage;
    ASSERT_TRUE(stage.StartApps({L"Game.exe", L"Other.exe"}));
    double slowestMs = 0;
    double totalMs = 0;
    int checked = 0;
    for (int i = 0; i < closes; ++i) {
        SCOPED_TRACE(testing::Message() << "close " << i + 1);
        if (c.changerOptions) {
            ASSERT_TRUE(stage.StartBesideChanger(c.changerOptions)); // past the start-up recheck's send
        } else {
            ASSERT_TRUE(stage.StartFocusgate());
        }
        FocusgateProcess& focusgate = stage.focusgate;
        ASSERT_TRUE(stage.Monitor(L"Game.exe"));
        const std::unique_ptr<Load> load = c.make(stage);
        load->Start();
        PumpFor(static_cast<DWORD>(50 + 37 * i % 200)); // close at a different moment each time
        DWORD exitCode = 1;
        double closeMs = 0;
        ASSERT_TRUE(CloseTimed(focusgate, &exitCode, &closeMs)) << "not ended within " << CLOSE_BOUND_MS << " ms";
        load->Stop();
        stage.changer.Stop();
        EXPECT_EQ(exitCode, 0u);
        slowestMs = std::max(slowestMs, closeMs);
        totalMs += closeMs;
        ++checked;
        ReportProgress(c.name, checked, closes);
    }
    std::printf("%s: exits checked: %d, all with code 0; close took %.0f ms on average, %.0f ms at most\n", c.name,
                checked, totalMs / checked, slowestMs);
}

std::unique_ptr<Load> Storm(Stage& stage)
{
    const std::vector<HWND> windows{stage.Window(L"Game.exe"), stage.Window(L"Other.exe"), stage.Dialog()};
    return std::make_unique<Load>([windows, seed = 7u]() mutable { StormFocus(windows, 100, seed++); });
}

// Refresh, Add and Clear as fast as the window answers, while helper processes come and go.
std::unique_ptr<Load> ListCommands(Stage& stage)
{
    const HWND dialog = stage.Dialog();
    return std::make_unique<Load>([dialog] {
        for (const int id : {IDC_REFRESH, IDC_ADD, IDC_CLEAR}) {
            DWORD_PTR result = 0;
            SendMessageTimeoutW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0, SMTO_NORMAL, ANSWER_BOUND_MS,
                                &result);
        }
        ChildProcess child;
        if (child.Start(BuiltProgram(L"TestApp.exe"), L"--hidden --title Churn"))
            child.Terminate();
    });
}

// The private messages and WM_COPYDATA from outside, as fast as the window takes them.
std::unique_ptr<Load> MessageFlood(Stage& stage)
{
    const HWND dialog = stage.Dialog();
    return std::make_unique<Load>([dialog] {
        char payload[] = "2|1";
        COPYDATASTRUCT data{42, 3, payload};
        const struct {
            UINT message;
            LPARAM lParam;
        } messages[] = {
            {UM_CHECK_CHANGER, 0}, {UM_SHOW_ON, 0}, {UM_SHOW_OFF, 0}, {WM_COPYDATA, reinterpret_cast<LPARAM>(&data)}};
        for (const auto& m : messages) {
            DWORD_PTR result = 0;
            SendMessageTimeoutW(dialog, m.message, 0, m.lParam, SMTO_NORMAL, ANSWER_BOUND_MS, &result);
        }
    });
}

// The changer quits and comes back again and again, while the foreground moves.
std::unique_ptr<Load> ChangerRestarts(Stage& stage)
{
    const std::vector<HWND> windows{stage.Window(L"Game.exe"), stage.Window(L"Other.exe")};
    return std::make_unique<Load>([windows, seed = 11u]() mutable {
        StandInChanger changer;
        changer.Start(L"--exit-after 30");
        StormFocus(windows, 10, seed++);
        changer.WaitForExit(DEFAULT_DEADLINE_MS, nullptr);
    });
}

// The watcher stays inside its send for seconds: nothing to add, the stand-in is the load.
std::unique_ptr<Load> Nothing(Stage&)
{
    return std::make_unique<Load>([] { Sleep(10); });
}

INSTANTIATE_TEST_SUITE_P(Loads, ShutdownUnderLoad,
                         ::testing::Values(LoadCase{"HungChanger", Nothing, L"--block 5000"},
                                           LoadCase{"FocusStorm", Storm, L""},
                                           LoadCase{"ListCommandsAndProcessChurn", ListCommands, L""},
                                           LoadCase{"MessageFlood", MessageFlood, L""},
                                           LoadCase{"ChangerRestarts", ChangerRestarts, nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
