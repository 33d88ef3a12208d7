// Helpers for driving Focusgate.exe from outside; see EndToEndSupport.h.
#include "EndToEndSupport.h"

bool StartBesideChanger(StandInChanger& changer, FocusgateProcess& focusgate)
{
    return changer.Start() && focusgate.Start() && changer.WaitForPayloadCount(1);
}

bool MonitorAndSwitchTo(const FocusgateProcess& focusgate, const StandInChanger& changer, const std::wstring& name,
                        HWND window)
{
    // The count includes the start-up command, so call this while just one payload has been
    // logged.
    return AddApp(focusgate, name) && BringToFront(window) && changer.WaitForPayloadCount(2);
}

std::string Joined(const std::vector<std::string>& payloads)
{
    std::string text;
    for (const std::string& payload : payloads)
        text += (text.empty() ? "" : " ") + payload;
    return text;
}
