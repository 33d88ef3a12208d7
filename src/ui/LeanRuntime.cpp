// Linked into Focusgate.exe alone: replacements for the few pieces of the static C++
// runtime that would otherwise bring in its exception machinery, the name demangler
// and the POSIX thread library, about two thirds of the file. The program throws
// nothing; the only failures these cover are running out of memory and a broken
// container invariant, and both end the program at once, quietly, without a dialog.
#include <windows.h>

#include <cstdlib>
#include <new>

namespace {

// Exit code 3, as the C runtime's abort gives, but without its message box.
[[noreturn]] void EndOnRuntimeFault()
{
    TerminateProcess(GetCurrentProcess(), 3);
    std::_Exit(3); // not reached: TerminateProcess on the own process does not return
}

} // namespace

// The replaceable allocation functions of the standard: no bad_alloc to throw.
void* operator new(std::size_t size)
{
    void* block = std::malloc(size ? size : 1);
    if (!block)
        EndOnRuntimeFault();
    return block;
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}

#if defined(__GLIBCXX__)
// libstdc++'s containers report misuse and exhaustion through these; its own versions
// build exception objects, and its default terminate handler demangles type names.
// The reserved names are the library's own, which these definitions stand in for.
// NOLINTBEGIN(bugprone-reserved-identifier)
namespace std {
void __throw_bad_alloc()
{
    EndOnRuntimeFault();
}
void __throw_bad_array_new_length()
{
    EndOnRuntimeFault();
}
void __throw_length_error(const char*)
{
    EndOnRuntimeFault();
}
void __throw_logic_error(const char*)
{
    EndOnRuntimeFault();
}
void __throw_out_of_range_fmt(const char*, ...)
{
    EndOnRuntimeFault();
}
} // namespace std

namespace __gnu_cxx {
void __verbose_terminate_handler()
{
    EndOnRuntimeFault();
}
} // namespace __gnu_cxx
// NOLINTEND(bugprone-reserved-identifier)
#endif
