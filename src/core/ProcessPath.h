// Reads the full path of a process's main module, however long it is.
#pragma once

#include <windows.h>

#include <string>

// The longest path Windows can hold, in UTF-16 code units, without its terminator.
constexpr DWORD LONGEST_PATH = 32767;

// The whole path as K32GetModuleFileNameExW reports it; empty when the process
// cannot be opened or its path cannot be read.
std::wstring ReadMainModulePath(DWORD processId);
