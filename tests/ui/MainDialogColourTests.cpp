// The dialog's colours from inside its own process: every colour request, from the
// dialog and from each label as it repaints and as the warning blinks, is answered with
// one brush that lives for the whole run. A brush made per request would run a Windows
// process out of GDI objects within hours of blinking; Wine's GDI counters read 0, so
// the handle itself is what shows it.
#include <gtest/gtest.h>

#include <set>

#include "FocusgateWindow.h"
#include "InProcessDialog.h"
#include "core/SharedState.h"

namespace {

// Two blinks of the warning, each a repaint of the label, with the voice changer absent.
constexpr DWORD TWO_BLINKS_MS = 2500;

// What the dialog answered to each colour request, recorded around its window procedure.
struct ColourAnswers {
    std::vector<INT_PTR> dialog;
    std::vector<INT_PTR> statics;
};
ColourAnswers answers;
WNDPROC dialogProcedure = nullptr;

LRESULT CALLBACK RecordColourAnswers(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    const LRESULT result = CallWindowProcW(dialogProcedure, window, message, wParam, lParam);
    if (message == WM_CTLCOLORDLG)
        answers.dialog.push_back(result);
    if (message == WM_CTLCOLORSTATIC)
        answers.statics.push_back(result);
    return result;
}

TEST(MainDialogColours, EveryColourRequestGetsTheOneBrushOfTheRun)
{
    sharedState.plainLook = false;
    HBRUSH brush = nullptr;
    {
        InProcessDialog window;
        ASSERT_TRUE(window.Create());
        const HWND dialog = window.Get();
        dialogProcedure = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RecordColourAnswers)));
        for (int repaint = 0; repaint < 3; ++repaint)
            RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        PumpFor(TWO_BLINKS_MS);
        SetWindowLongPtrW(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(dialogProcedure));
        ASSERT_TRUE(window.Destroy());

        ASSERT_GE(answers.dialog.size(), 3u) << "the dialog's background was not painted";
        ASSERT_GE(answers.statics.size(), 3u) << "no label was painted";
        std::set<INT_PTR> brushes(answers.dialog.begin(), answers.dialog.end());
        brushes.insert(answers.statics.begin(), answers.statics.end());
        ASSERT_EQ(brushes.size(), 1u) << answers.dialog.size() << " dialog and " << answers.statics.size()
                                      << " label requests";
        brush = reinterpret_cast<HBRUSH>(*brushes.begin());
        ASSERT_NE(brush, nullptr);
        EXPECT_EQ(brush, sharedState.backgroundBrush);
    }

    // Still a live brush after the window is gone: it is never deleted.
    LOGBRUSH described{};
    ASSERT_EQ(GetObjectW(brush, sizeof described, &described), static_cast<int>(sizeof described));
    EXPECT_EQ(described.lbStyle, static_cast<UINT>(BS_SOLID));
    EXPECT_EQ(described.lbColor, FOCUSGATE_BACKGROUND);

    // A second dialog of the same run keeps it.
    InProcessDialog again;
    ASSERT_TRUE(again.Create());
    EXPECT_EQ(sharedState.backgroundBrush, brush);
}

} // namespace
