// The full path of a process's executable, however long it is: read through a handle
// where the process grants one, else from the system's record by its id. The one reader
// of paths that the focus watcher and discovery share.
#pragma once

#include <windows.h>

#include <string>

#include "system/NativePath.h"
#include "system/ProcessRecord.h"

// How ReadMainModulePath read a path.
enum class PathSource {
    Handle,       // through a handle to the process; also every empty path
    Record,       // from the system's record by id, the process held by a SYNCHRONIZE handle meanwhile
    RecordUnheld, // from that record with no handle at all: the id may have passed to another process
};

// The whole Win32 path of the process's executable, as QueryFullProcessImageNameW
// reports it, a \Device\ name in it converted as the record's are (NativePath.h). Needs
// only limited query access, which the system grants across the elevation boundary and
// for protected processes. A process that refuses even that (ERROR_ACCESS_DENIED:
// anti-cheat, a descriptor that grants nothing) is read from the system's record by its
// id instead (ProcessRecord.h), in the same text, held across that query as hold says.
// Empty when its path cannot be read either way (gone, the idle and system processes, a
// system without the record), or when it has already exited.
std::wstring ReadMainModulePath(DWORD processId);
std::wstring ReadMainModulePath(DWORD processId, PathSource& source, RecordHold hold = RecordHold::Synchronize);
