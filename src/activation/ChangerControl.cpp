// The switch-on and switch-off commands, sent only when the believed state changes.
#include "activation/ChangerControl.h"

#include "core/SharedState.h"

namespace {

void SendChangerCommand(HWND changer, bool on)
{
    COPYDATASTRUCT command{};
    command.dwData = CHANGER_COPYDATA_TAG;
    command.cbData = PAYLOAD_SIZE;
    command.lpData = const_cast<char*>(on ? SWITCH_ON_PAYLOAD : SWITCH_OFF_PAYLOAD);
    SendMessageW(changer, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&command));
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
    SendChangerCommand(changer, wanted);

    if (HWND notify = sharedState.notifyWindow)
        SendMessageW(notify, wanted ? UM_SHOW_ON : UM_SHOW_OFF, 0, 0);
    return true;
}
