// Packaged apps seen from outside: Focusgate.exe beside the stand-in frame host (TestApp
// copied as ApplicationFrameHost.exe, with two frames) and stand-in packaged apps (TestApp
// copies), each putting its window into a frame from its own process. The switch follows
// the app inside the frame in front, not the host that owns the frame.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "FramedApps.h"
#include "Stage.h"
#include "TestSupport.h"
#include "core/Owners.h"

namespace {

// Looks at the foreground window every millisecond on a thread of its own, from
// construction to destruction, and notes whether it was ever another than the frame:
// a case about a frame that stays in front holds only when it did.
class FrontWatch {
public:
    explicit FrontWatch(HWND watched) : frame(watched)
    {
        thread = UniqueHandle(CreateThread(nullptr, 0, &FrontWatch::Run, this, 0, nullptr));
    }
    ~FrontWatch() { Stop(); }
    FrontWatch(const FrontWatch&) = delete;
    FrontWatch& operator=(const FrontWatch&) = delete;

    // True when the frame was in front at every look.
    bool Stayed()
    {
        Stop();
        return thread && !left;
    }

private:
    static DWORD WINAPI Run(LPVOID parameter)
    {
        auto* self = static_cast<FrontWatch*>(parameter);
        while (!self->stopping) {
            if (GetForegroundWindow() != self->frame)
                self->left = true;
            Sleep(1);
        }
        return 0;
    }

    void Stop()
    {
        stopping = true;
        if (thread)
            WaitForSingleObject(thread.Get(), DEFAULT_DEADLINE_MS);
    }

    HWND frame;
    std::atomic<bool> stopping{false};
    std::atomic<bool> left{false};
    UniqueHandle thread;
};

// The frame host with its two frames, Chat.exe and Mail.exe (TestApp copies, each
// started into a frame when a test asks), and the stand-in voice changer with Focusgate
// beside them.
class PackagedAppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(host.Start(L"Frame", 2));
        chatPath = CopyTestApp(L"chat", L"Chat.exe");
        mailPath = CopyTestApp(L"mail", L"Mail.exe");
        ASSERT_FALSE(chatPath.empty());
        ASSERT_FALSE(mailPath.empty());
    }

    // Chat.exe into the first frame, Mail.exe into the second, then Focusgate.
    void StartAppsAndFocusgate()
    {
        ASSERT_TRUE(chat.Start(chatPath, host.Frame(0)));
        ASSERT_TRUE(mail.Start(mailPath, host.Frame(1)));
        ASSERT_TRUE(stage.StartBesideChanger());
    }

    // Brings the frames to the front in the order given, each once the one before has
    // brought its command; every command received by the end, joined.
    std::string FramesInTurn(const std::vector<std::size_t>& order) const
    {
        std::size_t count = stage.changer.ReceivedCommands().size();
        ULONGLONG inFront = GetTickCount64();
        for (const std::size_t frame : order) {
            if (!BringToFront(host.Frame(frame), DEFAULT_DEADLINE_MS, &inFront) ||
                !stage.changer.WaitForPayloadCount(++count))
                break;
        }
        // Nothing more after the last frame came to the front; a late command shows in the result.
        HoldsSince(inFront, QUIET_PERIOD_MS, [&] { return stage.changer.ReceivedCommands().size() <= count; });
        return stage.Received();
    }

    FrameHostProcess host;
    std::wstring chatPath;
    std::wstring mailPath;
    FramedApp chat;
    FramedApp mail;
    Stage stage;
};

TEST_F(PackagedAppTest, TheSwitchFollowsTheAppInsideEachFrame)
{
    ASSERT_NO_FATAL_FAILURE(StartAppsAndFocusgate());
    // Listed under its own file name, as any running program.
    ASSERT_TRUE(stage.Monitor(L"Chat.exe"));
    EXPECT_EQ(FramesInTurn({0, 1, 0, 1}), "2|0 2|1 2|0 2|1 2|0");
}

// An app gone from its frame leaves the host behind the frame: with the host monitored,
// the empty frame switches on, and the frame that still holds an unmonitored app off.
TEST_F(PackagedAppTest, AFrameWhoseAppHasGoneCountsAsItsHost)
{
    ASSERT_NO_FATAL_FAILURE(StartAppsAndFocusgate());
    ASSERT_TRUE(chat.End());
    ASSERT_TRUE(stage.Monitor(FRAME_HOST_NAME));
    EXPECT_EQ(FramesInTurn({0, 1, 0}), "2|0 2|1 2|0 2|1");
}

// The system shows a launched or resumed app's frame first and puts the app's window
// into it a moment later, and takes the window out on suspending, while the same frame
// stays in front: the switch follows the app in and out.
TEST_F(PackagedAppTest, AnAppJoiningAndLeavingTheFrameInFrontSwitches)
{
    // Running while it is picked: discovery lists only running programs.
    ASSERT_NO_FATAL_FAILURE(StartAppsAndFocusgate());
    ASSERT_TRUE(stage.Monitor(L"Chat.exe"));
    ASSERT_TRUE(chat.End());
    HWND frame = host.Frame(0);
    ULONGLONG inFront = 0;
    ASSERT_TRUE(BringToFront(frame, DEFAULT_DEADLINE_MS, &inFront));
    ASSERT_TRUE(HoldsSince(inFront, QUIET_PERIOD_MS, [&] { return stage.Received() == "2|0"; }))
        << "the empty frame is the host's, not monitored";
    ASSERT_EQ(GetForegroundWindow(), frame);

    FrontWatch stays(frame);
    ASSERT_TRUE(chat.Start(chatPath, frame));
    EXPECT_TRUE(stage.changer.WaitForPayloadCount(2)) << "the app joining the frame in front switched nothing";
    ASSERT_TRUE(chat.End());
    const ULONGLONG left = GetTickCount64();
    EXPECT_TRUE(stage.changer.WaitForPayloadCount(3)) << "the app leaving the frame in front switched nothing";
    const bool quiet = HoldsSince(left, QUIET_PERIOD_MS, [&] { return stage.Received() == "2|0 2|1 2|0"; });
    ASSERT_TRUE(stays.Stayed()) << "the frame left the front: the case needs it to stay";
    EXPECT_TRUE(quiet) << "received " << stage.Received();
}

// A packaged app that refuses to be opened is read from the system's record: listed
// through the frame it shows, and in front it switches on, as the path stands while the
// app's window inside the frame keeps its owner (the frame itself is the host's).
TEST_F(PackagedAppTest, ARefusingAppInAFrameIsListedAndSwitchedOn)
{
    if (!SystemRecordAnswersById())
        GTEST_SKIP() << "this system gives no record by id (SystemProcessIdInformation), so a refusing app "
                        "is left out";
    ASSERT_TRUE(chat.Start(chatPath, host.Frame(0), APP_CORE_WINDOW_CLASS, L"--refuse"));
    ASSERT_EQ(LimitedQueryError(chat.Id()), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    ASSERT_TRUE(mail.Start(mailPath, host.Frame(1)));
    ASSERT_TRUE(stage.StartBesideChanger());
    EXPECT_EQ(CountItems(stage.Dialog(), L"Chat.exe"), 1u) << "listed for the window it shows in its frame";
    ASSERT_TRUE(stage.Monitor(L"Chat.exe"));
    EXPECT_EQ(FramesInTurn({0, 1}), "2|0 2|1 2|0");
}

} // namespace
