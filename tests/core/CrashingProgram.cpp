// Crashes on purpose, for the harness test of what a crash under test leaves behind:
// a bad read on the main thread, or with "worker" on a thread of its own.
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

// The address the crash reads: low, so no mapping holds it.
constexpr UINT_PTR BAD_ADDRESS = 0x146;

// Not inlined, so the report names it as the faulting function.
__declspec(noinline) int ReadBadAddress()
{
    return *reinterpret_cast<volatile int*>(BAD_ADDRESS);
}

DWORD WINAPI CrashOnWorker(LPVOID)
{
    return static_cast<DWORD>(ReadBadAddress());
}

} // namespace

int main(int argc, char** argv)
{
    std::printf("crashing on purpose\n");
    std::fflush(stdout);
    if (argc > 1 && std::strcmp(argv[1], "worker") == 0) {
        HANDLE worker = CreateThread(nullptr, 0, CrashOnWorker, nullptr, 0, nullptr);
        if (worker) {
            WaitForSingleObject(worker, INFINITE);
            CloseHandle(worker);
        }
        return 1; // the thread did not start: no crash
    }
    return ReadBadAddress();
}
