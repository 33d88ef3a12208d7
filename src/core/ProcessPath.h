// Reads the full path of a process's executable, however long it is.
#pragma once

#include <windows.h>

#include <string>

// The longest path Windows can hold, in UTF-16 code units, without its terminator.
constexpr DWORD LONGEST_PATH = 32767;

// The whole Win32 path of the process's executable, as QueryFullProcessImageNameW
// reports it. Needs only limited query access, which the system grants across the
// elevation boundary and for protected processes. Empty when the process cannot be
// opened even so or its path cannot be read (gone, the idle and system processes),
// or when it has already exited.
std::wstring ReadMainModulePath(DWORD processId);
