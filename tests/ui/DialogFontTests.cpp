// The running main window's font and layout as Windows draws them: Focusgate.exe runs
// as its own process and WindowProbe.dll measures its dialog from inside it, in the
// fonts and base units that process really got. From inside it too, the probe's hook
// raises the fault that Focusgate's own crash handler must end it on.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "ProbeClient.h"
#include "TestSupport.h"
#include "WindowProbe.h"
#include "resources/resource.h"

namespace {

constexpr wchar_t TITLE_TEXT[] = L"List of monitored applications";

// Measures the dialog inside its own process; false when the probe did not answer.
bool ProbeDialog(HWND dialog, ProbeReport* report)
{
    return AskProbe(dialog, PROBE_MESSAGE_NAME, PROBE_REPORT_TAG, report);
}

std::string Describe(const RECT& rect)
{
    char text[64];
    std::snprintf(text, sizeof text, "(%ld,%ld)-(%ld,%ld)", rect.left, rect.top, rect.right, rect.bottom);
    return text;
}

std::string Describe(const ProbedControl& control)
{
    std::string name = Narrow(control.className) + " " + std::to_string(control.id);
    if (control.text[0])
        name += " \"" + Narrow(control.text) + "\"";
    return name + " at " + Describe(control.rect);
}

bool IsFrame(const ProbedControl& control)
{
    return CompareStringOrdinal(control.className, -1, L"Button", -1, TRUE) == CSTR_EQUAL &&
           (control.style & BS_TYPEMASK) == BS_GROUPBOX;
}

bool IsPicture(const ProbedControl& control)
{
    return control.id == IDC_IMAGE_ON || control.id == IDC_IMAGE_OFF;
}

bool Intersect(const RECT& a, const RECT& b)
{
    RECT common{};
    return IntersectRect(&common, &a, &b) != FALSE;
}

bool Contains(const RECT& outer, const RECT& inner)
{
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// What lies inside a frame's lines: its etched line is 2 pixels wide, and the top one
// runs through the middle of the title's line of text.
RECT FrameInside(const ProbedControl& frame)
{
    return RECT{frame.rect.left + 2, frame.rect.top + frame.fontHeight / 2 + 2, frame.rect.right - 2,
                frame.rect.bottom - 2};
}

// Where two controls may share pixels: the title sits on the frame's top line, the two
// pictures share one square, and what is inside a frame is clear of its lines.
bool MayOverlap(const ProbedControl& a, const ProbedControl& b)
{
    if (IsPicture(a) && IsPicture(b))
        return true;
    const ProbedControl* frame = IsFrame(a) ? &a : IsFrame(b) ? &b : nullptr;
    if (!frame)
        return false;
    const ProbedControl& other = frame == &a ? b : a;
    if (std::wcscmp(other.text, TITLE_TEXT) == 0)
        return other.rect.top <= frame->rect.top + frame->fontHeight / 2 &&
               other.rect.bottom >= frame->rect.top + frame->fontHeight / 2 && Contains(frame->rect, other.rect);
    return Contains(FrameInside(*frame), other.rect);
}

// One way of starting the program: the two looks (any command-line text: the plain one).
struct LookCase {
    const wchar_t* arguments;
    const char* name;
};

void PrintTo(const LookCase& c, std::ostream* out)
{
    *out << c.name;
}

class DialogFontTest : public ::testing::TestWithParam<LookCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(focusgate.Start(GetParam().arguments)) << "Focusgate's window did not appear";
        ASSERT_TRUE(ProbeDialog(focusgate.Dialog(), &report)) << "the probe inside Focusgate did not answer";
        ASSERT_GT(report.controlCount, 0);
    }

    FocusgateProcess focusgate;
    ProbeReport report{};
};

TEST_P(DialogFontTest, DialogGetsWindowsDialogFontAndBaseUnits)
{
    std::printf("dialog font \"%s\" (height %ld) resolved to \"%s\"; base units %dx%d; window %ldx%ld\n",
                Narrow(report.fontName).c_str(), report.fontHeight, Narrow(report.fontFamily).c_str(), report.baseUnitX,
                report.baseUnitY, report.window.cx, report.window.cy);
    // Windows draws this template (DS_SHELLFONT, "MS Shell Dlg") in Tahoma 8 pt.
    ASSERT_STREQ(Narrow(report.fontFamily).c_str(), "Tahoma")
        << "the dialog is not drawn in Windows' dialog font: Wine needs the Tahoma of Debian's fonts-wine "
           "package copied into the prefix's windows\\Fonts folder (./dev installs the package and copies it)";
    EXPECT_EQ(report.baseUnitX, 6);
    EXPECT_EQ(report.baseUnitY, 13);
    for (int i = 0; i < report.controlCount; ++i) {
        const ProbedControl& control = report.controls[i];
        if (control.isText) {
            EXPECT_STREQ(Narrow(control.fontFamily).c_str(), "Tahoma") << Describe(control);
        }
    }
}

TEST_P(DialogFontTest, EveryLabelShowsItsWholeText)
{
    std::wstring measured;
    for (int i = 0; i < report.controlCount; ++i) {
        const ProbedControl& control = report.controls[i];
        if (!control.isText)
            continue;
        measured += std::wstring(measured.empty() ? L"" : L" | ") + control.text;
        std::printf("\"%s\": needs %ldx%ld px at its width (%ldx%ld on one line), has %ldx%ld, in %s\n",
                    Narrow(control.text).c_str(), control.needed.cx, control.needed.cy, control.oneLine.cx,
                    control.oneLine.cy, control.client.cx, control.client.cy, Narrow(control.fontFamily).c_str());
        EXPECT_LE(control.needed.cx, control.client.cx) << "too narrow: " << Describe(control);
        EXPECT_LE(control.needed.cy, control.client.cy) << "too low: " << Describe(control);
    }
    // Guards against a probe that recognises no label: then nothing above was checked.
    EXPECT_EQ(Narrow(measured), "Sablewren Voice Changer is not running! | List of monitored applications | "
                                "Sablewren will be activated only when one of listed applications is on focus");
}

TEST_P(DialogFontTest, ControlsStayInTheWindowAndClearOfEachOther)
{
    const RECT client{0, 0, report.client.cx, report.client.cy};
    for (int i = 0; i < report.controlCount; ++i) {
        const ProbedControl& a = report.controls[i];
        EXPECT_TRUE(Contains(client, a.rect)) << Describe(a) << " reaches out of the client area " << Describe(client);
        for (int j = i + 1; j < report.controlCount; ++j) {
            const ProbedControl& b = report.controls[j];
            if (Intersect(a.rect, b.rect)) {
                EXPECT_TRUE(MayOverlap(a, b)) << Describe(a) << " overlaps " << Describe(b);
            }
        }
    }
}

// The warning label's text while Windows refuses the commands is set at run time, so
// the probe measures it in that label as well. It keeps to the label's one line with a
// tenth of the width to spare, for a Tahoma that draws a little wider elsewhere.
TEST_P(DialogFontTest, WarningLabelHoldsTheRefusalTextWithRoomToSpare)
{
    const ProbedControl& label = report.refusal;
    std::printf("\"%s\": needs %ldx%ld px at its width (%ldx%ld on one line), has %ldx%ld, in %s\n",
                Narrow(label.text).c_str(), label.needed.cx, label.needed.cy, label.oneLine.cx, label.oneLine.cy,
                label.client.cx, label.client.cy, Narrow(label.fontFamily).c_str());
    ASSERT_TRUE(label.isText) << "the probe found no warning label";
    EXPECT_STREQ(Narrow(label.text).c_str(), COMMANDS_REFUSED_TEXT);
    EXPECT_STREQ(Narrow(label.fontFamily).c_str(), "Tahoma");
    EXPECT_LE(label.needed.cx, label.client.cx) << "too narrow: " << Describe(label);
    EXPECT_LE(label.needed.cy, label.client.cy) << "too low: " << Describe(label);
    EXPECT_LE(label.oneLine.cx * 10, label.client.cx * 9) << "less than a tenth to spare: " << Describe(label);
}

INSTANTIATE_TEST_SUITE_P(Looks, DialogFontTest, ::testing::Values(LookCase{L"", "Normal"}, LookCase{L"plain", "Plain"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Not a case of the suite run: tests/ui/CMakeLists.txt runs it alone, and its pass is
// the crash line it ends with, naming Focusgate.exe. A fault in Focusgate's own code
// while its dialog handles a message sent from another process (as the workers' are
// from another thread) ends Focusgate with the fault's code. Without its handler Wine
// drops the fault and Focusgate runs on: cmake/wine-run then ends this program with a
// line of its own, which names no program.
TEST(CrashPass, FocusgateEndsOnAFaultInItsOwnCodeForAMessageFromAnotherProcess)
{
    FocusgateProcess focusgate;
    ASSERT_TRUE(focusgate.Start()) << "Focusgate's window did not appear";
    ProbeHook hook(focusgate.Dialog());
    ASSERT_TRUE(hook) << "the probe's hook is not set on Focusgate's dialog thread";
    DWORD_PTR result = 0;
    SendMessageTimeoutW(focusgate.Dialog(), RegisterWindowMessageW(FAULT_MESSAGE_NAME), 0, 0, SMTO_NORMAL,
                        DEFAULT_DEADLINE_MS, &result);
    ADD_FAILURE() << "Focusgate.exe: " << AwaitTheCrashLine(focusgate.Process(), DEFAULT_DEADLINE_MS);
}

} // namespace
