// Packaged apps seen from outside: Focusgate.exe beside the stand-in frame host (copied as
// ApplicationFrameHost.exe, with two frames) and stand-in packaged apps, each putting its
// window into a frame from its own process. The switch follows the app inside the frame
// in front, not the host that owns the frame.
#include <gtest/gtest.h>

#include <atomic>

#include "EndToEndSupport.h"
#include "FramedApps.h"
#include "core/Owners.h"

namespace {

// Looks at the foreground window every millisecond on a thread of its own, from
// construction to destruction, and notes whether it was ever another than the frame:
// a case about a frame that stays in front holds only when it did.
class FrontWatch {
public:
    explicit FrontWatch(HWND frame) : frame(frame)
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

// The frame host with its two frames, and the stand-in voice changer with Focusgate
// beside it; the apps are each test's own.
class PackagedAppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(host.Start({L"First frame", L"Second frame"}));
        chatPath = CopyBuiltProgramAs(L"PackagedApp.exe", L"chat", L"Chat.exe");
        mailPath = CopyBuiltProgramAs(L"PackagedApp.exe", L"mail", L"Mail.exe");
        ASSERT_FALSE(chatPath.empty());
        ASSERT_FALSE(mailPath.empty());
    }

    // Brings the frame to the front; true once the changer has received count commands.
    bool FrameInFrontGives(std::size_t frame, std::size_t count) const
    {
        return BringToFront(host.Frame(frame)) && changer.WaitForPayloadCount(count);
    }

    FrameHostProcess host;
    std::wstring chatPath;
    std::wstring mailPath;
    StandInChanger changer;
    FocusgateProcess focusgate;
};

TEST_F(PackagedAppTest, TheSwitchFollowsTheAppInsideEachFrame)
{
    FramedApp chat;
    FramedApp mail;
    ASSERT_TRUE(chat.Start(chatPath, host.Frame(0)));
    ASSERT_TRUE(mail.Start(mailPath, host.Frame(1)));
    ASSERT_TRUE(StartBesideChanger(changer, focusgate));
    // Listed under its own file name, as any running program.
    ASSERT_TRUE(AddApp(focusgate, L"Chat.exe"));

    ASSERT_TRUE(FrameInFrontGives(0, 2));
    ASSERT_TRUE(FrameInFrontGives(1, 3));
    ASSERT_TRUE(FrameInFrontGives(0, 4));
    ASSERT_TRUE(FrameInFrontGives(1, 5));
    PumpFor(QUIET_PERIOD_MS);
    EXPECT_EQ(Joined(changer.ReceivedPayloads()), "2|0 2|1 2|0 2|1 2|0");
}

// An app gone from its frame leaves the host behind the frame: with the host monitored,
// the empty frame switches on, and the frame that still holds an unmonitored app off.
TEST_F(PackagedAppTest, AFrameWhoseAppHasGoneCountsAsItsHost)
{
    FramedApp chat;
    FramedApp mail;
    ASSERT_TRUE(chat.Start(chatPath, host.Frame(0)));
    ASSERT_TRUE(mail.Start(mailPath, host.Frame(1)));
    ASSERT_TRUE(chat.End());
    ASSERT_TRUE(StartBesideChanger(changer, focusgate));
    ASSERT_TRUE(AddApp(focusgate, FRAME_HOST_NAME));

    ASSERT_TRUE(FrameInFrontGives(0, 2));
    ASSERT_TRUE(FrameInFrontGives(1, 3));
    ASSERT_TRUE(FrameInFrontGives(0, 4));
    PumpFor(QUIET_PERIOD_MS);
    EXPECT_EQ(Joined(changer.ReceivedPayloads()), "2|0 2|1 2|0 2|1");
}

// The system shows a launched or resumed app's frame first and puts the app's window
// into it a moment later, and takes the window out on suspending, while the same frame
// stays in front: the switch follows the app in and out.
TEST_F(PackagedAppTest, AnAppJoiningAndLeavingTheFrameInFrontSwitches)
{
    HWND frame = host.Frame(0);
    {
        // Running while it is picked: discovery lists only running programs.
        FramedApp chat;
        ASSERT_TRUE(chat.Start(chatPath, frame));
        ASSERT_TRUE(StartBesideChanger(changer, focusgate));
        ASSERT_TRUE(AddApp(focusgate, L"Chat.exe"));
        ASSERT_TRUE(chat.End());
    }
    ASSERT_TRUE(BringToFront(frame));
    PumpFor(QUIET_PERIOD_MS);
    ASSERT_EQ(Joined(changer.ReceivedPayloads()), "2|0") << "the empty frame is the host's, not monitored";
    ASSERT_EQ(GetForegroundWindow(), frame);

    FrontWatch stays(frame);
    FramedApp chat;
    ASSERT_TRUE(chat.Start(chatPath, frame));
    EXPECT_TRUE(changer.WaitForPayloadCount(2)) << "the app joining the frame in front switched nothing";
    ASSERT_TRUE(chat.End());
    EXPECT_TRUE(changer.WaitForPayloadCount(3)) << "the app leaving the frame in front switched nothing";
    PumpFor(QUIET_PERIOD_MS);
    ASSERT_TRUE(stays.Stayed()) << "the frame left the front: the case needs it to stay";
    EXPECT_EQ(Joined(changer.ReceivedPayloads()), "2|0 2|1 2|0");
}

} // namespace
