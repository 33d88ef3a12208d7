// The switch-on and switch-off commands, sent only when the believed state changes.
#include "activation/ChangerControl.h"

#include "core/SharedState.h"

std::atomic<MessageSender> commandSender{SendMessageW};

namespace {

// False only when Windows refused the message: it keeps a program of ordinary rights
// from sending to a window of an elevated one, and SendMessageW then returns 0 with
// ERROR_ACCESS_DENIED. The voice changer's own answer is not examined: a 0 without
// that error is a delivered command it answered with 0. A receiver that ends before it
// answers gives the same 0 and error under Wine, but then its window is gone: that is a
// voice changer that quit, which the presence check handles, not a refusal.
bool SendChangerCommand(HWND changer, bool on)
{
    COPYDATASTRUCT command{};
    command.dwData = CHANGER_COPYDATA_TAG;
    command.cbData = PAYLOAD_SIZE;
    command.lpData = const_cast<char*>(on ? SWITCH_ON_PAYLOAD : SWITCH_OFF_PAYLOAD);
    // Cleared first: a delivered message need not touch the last error.
    SetLastError(0);
    const LRESULT result = commandSender.load()(changer, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&command));
    return result != 0 || GetLastError() != ERROR_ACCESS_DENIED || !IsWindow(changer);
}

// Records whether commands are refused; the dialog is told only when that changes.
void NoteRefusal(bool refused)
{
    if (sharedState.commandsRefused.exchange(refused) == refused)
        return;
    if (HWND notify = sharedState.notifyWindow)
        SendMessageW(notify, UM_SHOW_REFUSAL, 0, 0);
}

} // namespace

HWND FindChanger()
{
    return FindWindowW(CHANGER_WINDOW_CLASS, CHANGER_WINDOW_TITLE);
}

bool SetChangerActive(bool wanted)
{
    if (wanted == sharedState.changerActive)
        return false;
    // Set before the lookup, so a presence check meanwhile is settled by the next recheck.
    sharedState.changerActive = wanted;

    HWND changer = FindChanger();
    if (!changer) {
        sharedState.changerActive = false;
        return false;
    }
    if (!SendChangerCommand(changer, wanted)) {
        // The voice changer never heard it: the belief goes back to what it was, so the
        // next change of the foreground, or a new voice changer window, tries again.
        sharedState.changerActive = !wanted;
        NoteRefusal(true);
        return false;
    }
    NoteRefusal(false);

    if (HWND notify = sharedState.notifyWindow)
        SendMessageW(notify, wanted ? UM_SHOW_ON : UM_SHOW_OFF, 0, 0);
    return true;
}
