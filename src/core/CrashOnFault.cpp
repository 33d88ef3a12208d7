// Turns a fault in our own code into an unhandled one before any handler can drop it.
#include "core/CrashOnFault.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <iterator>

namespace {

// The exceptions a fault of the processor raises; C++ exceptions, debugger breaks and
// the rest pass on unchanged.
constexpr DWORD FAULT_CODES[] = {
    EXCEPTION_ACCESS_VIOLATION,   EXCEPTION_ILLEGAL_INSTRUCTION,   EXCEPTION_PRIV_INSTRUCTION,
    EXCEPTION_INT_DIVIDE_BY_ZERO, EXCEPTION_INT_OVERFLOW,          EXCEPTION_STACK_OVERFLOW,
    EXCEPTION_IN_PAGE_ERROR,      EXCEPTION_DATATYPE_MISALIGNMENT, EXCEPTION_ARRAY_BOUNDS_EXCEEDED,
};

bool IsFault(DWORD code)
{
    return std::find(std::begin(FAULT_CODES), std::end(FAULT_CODES), code) != std::end(FAULT_CODES);
}

// Our programs link all their code statically, so the executable's image is our code.
// System DLLs fault on purpose inside their own handlers (probing a pointer), so a
// fault there is left to them.
bool InOwnCode(const void* address)
{
    HMODULE module = nullptr;
    return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              static_cast<LPCWSTR>(address), &module) &&
           module == GetModuleHandleW(nullptr);
}

// What the system does with an exception no handler took: its second chance goes to
// the debugger, which reports it as unhandled.
void RaiseAsUnhandled(EXCEPTION_POINTERS* fault)
{
    using NtRaiseExceptionCall = LONG(NTAPI*)(EXCEPTION_RECORD*, CONTEXT*, BOOLEAN);
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const FARPROC address = ntdll ? GetProcAddress(ntdll, "NtRaiseException") : nullptr;
    if (address)
        reinterpret_cast<NtRaiseExceptionCall>(reinterpret_cast<void*>(address))(fault->ExceptionRecord,
                                                                                 fault->ContextRecord, FALSE);
}

// The thread reporting a fault; 0 while none is.
std::atomic<DWORD> reportingThread{0};

LONG CALLBACK EndOnFaultInOwnCode(EXCEPTION_POINTERS* fault)
{
    const EXCEPTION_RECORD& record = *fault->ExceptionRecord;
    // An attached debugger has had the fault first, and decides.
    if (!IsFault(record.ExceptionCode) || !InOwnCode(record.ExceptionAddress) || IsDebuggerPresent())
        return EXCEPTION_CONTINUE_SEARCH;
    DWORD none = 0;
    if (reportingThread.compare_exchange_strong(none, GetCurrentThreadId())) {
        // Starts the system's crash reporter. When that is a debugger, it is attached
        // now and takes the fault from the raise; it reports and ends the process.
        if (UnhandledExceptionFilter(fault) == EXCEPTION_CONTINUE_SEARCH && IsDebuggerPresent())
            RaiseAsUnhandled(fault);
    } else if (none != GetCurrentThreadId()) {
        // Another thread's report is under way and ends the process.
        Sleep(INFINITE);
    }
    // No reporter, one that let the fault go, or a fault inside the report itself.
    TerminateProcess(GetCurrentProcess(), record.ExceptionCode);
    return EXCEPTION_CONTINUE_SEARCH;
}

} // namespace

void CrashOnFaultInOwnCode()
{
    // First in the chain: ahead of any handler that could drop the fault.
    AddVectoredExceptionHandler(1, EndOnFaultInOwnCode);
}
