// The tests' side of WindowProbe.dll: its hook set on a dialog's thread in another
// process, and one question asked through it, answered by WM_COPYDATA.
#pragma once

#include <windows.h>

#include <cstddef>
#include <vector>

// The probe's hook on the dialog's thread, removed on scope exit. WindowProbe.dll is
// loaded by its full path, here and, through the hook, in the dialog's process.
class ProbeHook {
public:
    explicit ProbeHook(HWND dialog);
    ~ProbeHook();
    ProbeHook(const ProbeHook&) = delete;
    ProbeHook& operator=(const ProbeHook&) = delete;
    explicit operator bool() const { return hook != nullptr; }

private:
    HMODULE module;
    HHOOK hook = nullptr;
};

// A message-only window that keeps the probe's one reply with the given tag.
class ProbeReplyWindow {
public:
    explicit ProbeReplyWindow(ULONG_PTR replyTag);
    ~ProbeReplyWindow();
    ProbeReplyWindow(const ProbeReplyWindow&) = delete;
    ProbeReplyWindow& operator=(const ProbeReplyWindow&) = delete;

    HWND Get() const { return window; }
    // Copies the reply out, when one of exactly that size came.
    bool Take(void* reply, std::size_t size) const;

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    ULONG_PTR tag;
    HWND window = nullptr;
    std::vector<BYTE> bytes;
};

// Sends the dialog the registered message, with a reply window, while the probe's hook
// is set: the hook answers inside the dialog's process. False when no hook could be
// set or no reply of that type came.
bool AskProbe(HWND dialog, const wchar_t* messageName, ULONG_PTR replyTag, void* reply, std::size_t replySize);

template <typename Reply>
bool AskProbe(HWND dialog, const wchar_t* messageName, ULONG_PTR replyTag, Reply* reply)
{
    return AskProbe(dialog, messageName, replyTag, static_cast<void*>(reply), sizeof(Reply));
}
