// What a start decides from what it sees of another Focusgate, and the claim on the
// session's name read against real kernel objects that this process holds.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "ChildProcess.h"
#include "core/Owners.h"
#include "ui/SingleInstance.h"

namespace {

TEST(StartDecision, FollowsWhatTheStartCanSee)
{
    using enum NameClaim;
    using enum Elevation;
    using enum StartAction;
    const struct {
        const char* name;
        StartView view; // claim, holder window, wait over, ours, holder's
        StartAction action;
    } cases[] = {
        {"no other", {Ours, false, false, Ordinary, Unknown}, StartAsUsual},
        {"no other, this start elevated", {Ours, false, false, Elevated, Unknown}, StartAsUsual},
        {"held, its window not shown yet", {Held, false, false, Ordinary, Unknown}, WaitForHolderWindow},
        {"held by something that never shows a window", {Held, false, true, Ordinary, Unknown}, StartAsUsual},
        {"out of reach, no window shown yet", {Denied, false, false, Ordinary, Unknown}, WaitForHolderWindow},
        {"out of reach and no window for the whole wait", {Denied, false, true, Ordinary, Unknown}, StartAsUsual},
        {"another of the same rights", {Held, true, false, Ordinary, Ordinary}, BringHolderForward},
        {"another of the same rights, both elevated", {Held, true, false, Elevated, Elevated}, BringHolderForward},
        {"another elevated: its name may not be opened", {Denied, true, false, Ordinary, Unknown}, BringHolderForward},
        {"its window shows only once the wait ran out", {Held, true, true, Ordinary, Ordinary}, BringHolderForward},
        {"this start elevated, the other ordinary", {Held, true, false, Elevated, Ordinary}, TakeOver},
        {"this start elevated, the other's rights unread", {Held, true, false, Elevated, Unknown}, BringHolderForward},
        {"another elevated whose name this start opened", {Held, true, false, Ordinary, Elevated}, BringHolderForward},
        {"this start's own rights unread", {Held, true, false, Unknown, Ordinary}, BringHolderForward},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecideStart(c.view), c.action) << c.name;
}

// A security descriptor whose DACL is empty: nobody may open the object, not even its creator.
class NoAccess {
public:
    NoAccess()
    {
        InitializeAcl(&acl, sizeof acl, ACL_REVISION);
        InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
        SetSecurityDescriptorDacl(&descriptor, TRUE, &acl, FALSE);
        attributes.lpSecurityDescriptor = &descriptor;
    }
    NoAccess(const NoAccess&) = delete;
    NoAccess& operator=(const NoAccess&) = delete;
    SECURITY_ATTRIBUTES* Attributes() { return &attributes; }

private:
    ACL acl{};
    SECURITY_DESCRIPTOR descriptor{};
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
};

class InstanceNameTest : public testing::Test {
protected:
    void TearDown() override { ReleaseInstanceName(); }
};

// Another holder is played by a handle of this process: the name is the same object
// whoever holds it. Once that holder lets go, the name must be free for the next start.
TEST_F(InstanceNameTest, ClaimSaysWhatHoldsTheNameAndLetsItGoWithTheHolder)
{
    NoAccess noAccess;
    const struct {
        const char* name;
        std::function<HANDLE()> hold;
        NameClaim claim;
    } cases[] = {
        {"nothing", [] { return HANDLE{}; }, NameClaim::Ours},
        {"another's mutex", [] { return CreateMutexW(nullptr, FALSE, INSTANCE_NAME); }, NameClaim::Held},
        {"a mutex this process may not open", [&] { return CreateMutexW(noAccess.Attributes(), FALSE, INSTANCE_NAME); },
         NameClaim::Denied},
        {"an event by the same name", [] { return CreateEventW(nullptr, TRUE, FALSE, INSTANCE_NAME); },
         NameClaim::Held},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UniqueHandle holder(c.hold());
        ASSERT_EQ(static_cast<bool>(holder), c.claim != NameClaim::Ours) << "the holder was not set up";
        EXPECT_EQ(ClaimInstanceName(), c.claim);
        holder.Reset();
        EXPECT_EQ(ClaimInstanceName(), NameClaim::Ours) << "the name outlived its holder";
        ReleaseInstanceName();
    }
}

TEST_F(InstanceNameTest, ClaimedNameIsHeldUntilReleased)
{
    ASSERT_EQ(ClaimInstanceName(), NameClaim::Ours);
    {
        const UniqueHandle other(CreateMutexW(nullptr, FALSE, INSTANCE_NAME));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << "a second start would not see it";
    }
    ReleaseInstanceName();
    const UniqueHandle next(CreateMutexW(nullptr, FALSE, INSTANCE_NAME));
    ASSERT_TRUE(next);
    EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << "still held after the release";
}

TEST(ProcessElevation, ReadsThisProcessToken)
{
    const Elevation elevation = ProcessElevation(GetCurrentProcessId());
    std::printf("this process's token: %s\n", elevation == Elevation::Elevated   ? "elevated"
                                              : elevation == Elevation::Ordinary ? "not elevated"
                                                                                 : "unreadable");
    EXPECT_NE(elevation, Elevation::Unknown);
    if (RunningUnderWine()) {
        EXPECT_EQ(elevation, Elevation::Elevated) << "Wine gives every process a full, elevated token";
    }
    EXPECT_EQ(ProcessElevation(0), Elevation::Unknown) << "no process to read";
}

} // namespace
