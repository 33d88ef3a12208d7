// WindowProbe.dll: the hook procedure that measures a dialog inside its own process.
// Loaded there by the system when a test hooks the dialog's thread; see WindowProbe.h.
#include "WindowProbe.h"

#include "resources/resource.h"

namespace {

void Copy(wchar_t* target, int capacity, const wchar_t* text)
{
    lstrcpynW(target, text, capacity); // always terminated
}

bool IsClass(HWND window, const wchar_t* name)
{
    wchar_t className[PROBE_NAME_LENGTH] = {};
    GetClassNameW(window, className, PROBE_NAME_LENGTH);
    return CompareStringOrdinal(className, -1, name, -1, TRUE) == CSTR_EQUAL;
}

// The DrawTextW flags a static control of this style draws its text with; false for
// statics that draw no text (pictures, frames, rectangles).
bool TextDrawFlags(DWORD style, UINT* flags)
{
    UINT alignment = 0;
    switch (style & SS_TYPEMASK) {
    case SS_LEFT:
        alignment = DT_LEFT | DT_WORDBREAK;
        break;
    case SS_CENTER:
        alignment = DT_CENTER | DT_WORDBREAK;
        break;
    case SS_RIGHT:
        alignment = DT_RIGHT | DT_WORDBREAK;
        break;
    case SS_SIMPLE:
        alignment = DT_LEFT | DT_SINGLELINE;
        break;
    case SS_LEFTNOWORDWRAP:
        alignment = DT_LEFT;
        break;
    default:
        return false;
    }
    *flags = alignment | DT_EXPANDTABS | ((style & SS_NOPREFIX) ? DT_NOPREFIX : 0) |
             ((style & SS_EDITCONTROL) ? DT_EDITCONTROL : 0);
    return true;
}

// Selects the window's own font (the system font when it has none) into a DC of it.
class WindowFontDc {
public:
    explicit WindowFontDc(HWND owner) : window(owner), dc(GetDC(owner))
    {
        auto* const font = reinterpret_cast<HFONT>(SendMessageW(owner, WM_GETFONT, 0, 0));
        previous = SelectObject(dc, font ? font : GetStockObject(SYSTEM_FONT));
    }
    ~WindowFontDc()
    {
        SelectObject(dc, previous);
        ReleaseDC(window, dc);
    }
    WindowFontDc(const WindowFontDc&) = delete;
    WindowFontDc& operator=(const WindowFontDc&) = delete;
    HDC Get() const { return dc; }

private:
    HWND window;
    HDC dc;
    HGDIOBJ previous = nullptr;
};

// The family named by the font file the DC's font resolved to: GetTextFaceW answers
// the requested face ("MS Shell Dlg"), not the one behind it.
void FontFamily(HDC dc, wchar_t* family)
{
    alignas(OUTLINETEXTMETRICW) char metrics[2048] = {};
    auto* outline = reinterpret_cast<OUTLINETEXTMETRICW*>(metrics);
    if (GetOutlineTextMetricsW(dc, sizeof metrics, outline))
        Copy(family, PROBE_NAME_LENGTH,
             reinterpret_cast<const wchar_t*>(metrics + reinterpret_cast<UINT_PTR>(outline->otmpFamilyName)));
    else
        GetTextFaceW(dc, PROBE_NAME_LENGTH, family); // a bitmap font
}

SIZE Measure(HDC dc, const wchar_t* text, LONG width, UINT flags)
{
    RECT rect{0, 0, width, 0};
    DrawTextW(dc, text, -1, &rect, flags | DT_CALCRECT);
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

// text: measured in place of the control's own text, when given.
void ProbeControl(HWND dialog, HWND child, ProbedControl* control, const wchar_t* text = nullptr)
{
    control->id = GetDlgCtrlID(child);
    control->style = static_cast<DWORD>(GetWindowLongW(child, GWL_STYLE));
    GetClassNameW(child, control->className, PROBE_NAME_LENGTH);
    if (text)
        Copy(control->text, PROBE_TEXT_LENGTH, text);
    else
        GetWindowTextW(child, control->text, PROBE_TEXT_LENGTH);
    GetWindowRect(child, &control->rect);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&control->rect), 2);
    RECT client{};
    GetClientRect(child, &client);
    control->client = SIZE{client.right, client.bottom};

    WindowFontDc dc(child);
    FontFamily(dc.Get(), control->fontFamily);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc.Get(), &metrics);
    control->fontHeight = metrics.tmHeight;
    control->isText = IsClass(child, L"Static") && TextDrawFlags(control->style, &control->drawFlags);
    if (control->isText) {
        control->needed = Measure(dc.Get(), control->text, client.right, control->drawFlags);
        control->oneLine = Measure(dc.Get(), control->text, 0, (control->drawFlags & ~DT_WORDBREAK) | DT_SINGLELINE);
    }
}

void ProbeDialog(HWND dialog, ProbeReport* report)
{
    auto* const font = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
    LOGFONTW logFont{};
    if (font && GetObjectW(font, sizeof logFont, &logFont)) {
        Copy(report->fontName, PROBE_NAME_LENGTH, logFont.lfFaceName);
        report->fontHeight = logFont.lfHeight;
    }
    {
        WindowFontDc dc(dialog);
        FontFamily(dc.Get(), report->fontFamily);
    }
    RECT units{0, 0, 4, 8};
    MapDialogRect(dialog, &units);
    report->baseUnitX = units.right;
    report->baseUnitY = units.bottom;
    RECT window{};
    GetWindowRect(dialog, &window);
    report->window = SIZE{window.right - window.left, window.bottom - window.top};
    RECT client{};
    GetClientRect(dialog, &client);
    report->client = SIZE{client.right, client.bottom};

    for (HWND child = GetWindow(dialog, GW_CHILD); child && report->controlCount < PROBE_MAX_CONTROLS;
         child = GetWindow(child, GW_HWNDNEXT)) {
        ProbeControl(dialog, child, &report->controls[report->controlCount++]);
    }
    // The warning label is the first control with identifier -1.
    if (HWND warning = GetDlgItem(dialog, -1))
        ProbeControl(dialog, warning, &report->refusal, L"" COMMANDS_REFUSED_TEXT);
}

// Raises, as the processor would, a bad read by the dialog procedure: the fault's
// address lies in the program's image, so its handler for faults in its own code
// takes it, while the frames are this hook's, inside the callback that Wine's
// dispatcher guards. RtlRaiseException would put this function's address in the record.
void RaiseFaultInDialogProcedure(HWND dialog)
{
    using NtRaiseExceptionCall = LONG(NTAPI*)(EXCEPTION_RECORD*, CONTEXT*, BOOLEAN);
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const FARPROC raise = ntdll ? GetProcAddress(ntdll, "NtRaiseException") : nullptr;
    if (!raise)
        return;
    EXCEPTION_RECORD record{};
    record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
    record.ExceptionAddress = reinterpret_cast<void*>(GetWindowLongPtrW(dialog, DWLP_DLGPROC));
    record.NumberParameters = 2;
    record.ExceptionInformation[0] = 0;     // a read
    record.ExceptionInformation[1] = 0x146; // of a low address, which no mapping holds
    CONTEXT context{};
    RtlCaptureContext(&context);
    // First chance, as a fault's: every handler may see it.
    reinterpret_cast<NtRaiseExceptionCall>(reinterpret_cast<void*>(raise))(&record, &context, TRUE);
}

// Loaded and let go at once: only where the search found it matters.
LoadReport LoadPlanted()
{
    LoadReport report{};
    const HMODULE module = LoadLibraryW(PLANTED_DLL_NAME);
    report.error = module ? 0 : GetLastError();
    report.loaded = module != nullptr;
    if (module) {
        GetModuleFileNameW(module, report.path, MAX_PATH);
        FreeLibrary(module);
    }
    return report;
}

void Reply(HWND dialog, HWND replyWindow, ULONG_PTR tag, const void* data, DWORD size)
{
    COPYDATASTRUCT copy{tag, size, const_cast<void*>(data)};
    SendMessageW(replyWindow, WM_COPYDATA, reinterpret_cast<WPARAM>(dialog), reinterpret_cast<LPARAM>(&copy));
}

} // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK ProbeHook(int code, WPARAM wParam, LPARAM lParam)
{
    static const UINT probeMessage = RegisterWindowMessageW(PROBE_MESSAGE_NAME);
    static const UINT faultMessage = RegisterWindowMessageW(FAULT_MESSAGE_NAME);
    static const UINT loadMessage = RegisterWindowMessageW(LOAD_MESSAGE_NAME);
    const auto* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && call->message == faultMessage)
        RaiseFaultInDialogProcedure(call->hwnd);
    if (code == HC_ACTION && call->message == probeMessage) {
        static ProbeReport report;
        report = ProbeReport{};
        ProbeDialog(call->hwnd, &report);
        Reply(call->hwnd, reinterpret_cast<HWND>(call->wParam), PROBE_REPORT_TAG, &report, sizeof report);
    }
    if (code == HC_ACTION && call->message == loadMessage) {
        const LoadReport report = LoadPlanted();
        Reply(call->hwnd, reinterpret_cast<HWND>(call->wParam), LOAD_REPORT_TAG, &report, sizeof report);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
