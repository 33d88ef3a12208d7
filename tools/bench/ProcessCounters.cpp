// Reads one process's entry from NtQuerySystemInformation(SystemProcessInformation).
#include "ProcessCounters.h"

#include "core/Owners.h"

#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr ULONG SYSTEM_PROCESS_INFORMATION_CLASS = 5;
// The query returns a signed LONG, so the constant is cast to match; as a signed value it is
// negative, like other NTSTATUS errors.
constexpr LONG STATUS_INFO_LENGTH_MISMATCH = static_cast<LONG>(0xC0000004);

// The documented head of each entry, up to the counters read here.
struct ProcessEntry {
    // Bytes from the start of this entry to the next, 0 in the last one. Entries differ in length,
    // so sizeof(ProcessEntry) cannot be used to step through them.
    ULONG nextEntryOffset;
    ULONG numberOfThreads;
    LARGE_INTEGER workingSetPrivateSize;
    ULONG hardFaultCount;
    ULONG numberOfThreadsHighWatermark;
    ULONGLONG cycleTime;
    LARGE_INTEGER createTime;
    LARGE_INTEGER userTime;   // 100-ns units
    LARGE_INTEGER kernelTime; // 100-ns units
    // This and the next two fields are a UNICODE_STRING laid out flat. Fields that are not read
    // still have to keep their type and order, because they fix the offsets of the counters after
    // them.
    USHORT imageNameLength;
    USHORT imageNameMaximumLength;
    PWSTR imageNameBuffer;
    LONG basePriority;
    HANDLE uniqueProcessId;
    HANDLE inheritedFromUniqueProcessId;
    ULONG handleCount;
    ULONG sessionId;
    ULONG_PTR uniqueProcessKey;
    SIZE_T peakVirtualSize;
    SIZE_T virtualSize;
    ULONG pageFaultCount;
    SIZE_T peakWorkingSetSize;
    SIZE_T workingSetSize;
    SIZE_T quotaPeakPagedPoolUsage;
    SIZE_T quotaPagedPoolUsage;
    SIZE_T quotaPeakNonPagedPoolUsage;
    SIZE_T quotaNonPagedPoolUsage;
    SIZE_T pagefileUsage;
};

using QuerySystemInformation = LONG(WINAPI*)(ULONG infoClass, void* buffer, ULONG length, ULONG* returned);

QuerySystemInformation Query()
{
    // Looked up once, on the first call. ntdll.dll is loaded in every Windows process, so its
    // handle needs no LoadLibrary; the result is null if the export is not found, which
    // ReadProcessCounters checks.
    static const auto query = reinterpret_cast<QuerySystemInformation>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    return query;
}

// The whole content of a small file, such as one under /proc (whose size reads 0).
std::string ReadSmallFile(const std::wstring& path)
{
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    std::string content;
    if (file.Get() == INVALID_HANDLE_VALUE) {
        file.Release();
        return content;
    }
    char chunk[4096];
    DWORD read = 0;
    // Reads until a call returns no bytes, because the size reported for a /proc file cannot tell
    // how much to expect.
    while (ReadFile(file.Get(), chunk, sizeof chunk, &read, nullptr) && read > 0)
        content.append(chunk, read);
    return content;
}

// The names of the entries of a folder, without . and ..
std::vector<std::wstring> FolderEntries(const std::wstring& folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    // FindFirstFileW has already filled in the first entry, so the body runs before FindNextFileW
    // is asked for another.
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

std::wstring WidenUtf8(const std::string& text)
{
    // One wide character per byte is always enough: UTF-8 sequences of one to three bytes become
    // one UTF-16 unit and four bytes become two. A two-byte letter starts with room for 2 and is
    // cut to 1 below.
    std::wstring wide(text.size(), L'\0');
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                                           static_cast<int>(wide.size()));
    // Empty input or a failed conversion gives length 0, and so an empty string.
    wide.resize(static_cast<std::size_t>(length > 0 ? length : 0));
    return wide;
}

} // namespace

double LinuxCpuMs(const std::wstring& mark)
{
    const std::wstring proc = L"Z:\\proc\\";
    for (const std::wstring& entry : FolderEntries(L"Z:\\proc")) {
        if (entry.find_first_not_of(L"0123456789") != std::wstring::npos)
            continue;
        const std::wstring process = proc + entry;
        // The arguments in cmdline are separated by NUL characters, which the conversion keeps
        // because it works by length; the mark therefore has to lie within one argument.
        if (WidenUtf8(ReadSmallFile(process + L"\\cmdline")).find(mark) == std::wstring::npos)
            continue;
        const std::wstring tasks = process + L"\\task";
        double totalNs = 0;
        for (const std::wstring& thread : FolderEntries(tasks)) {
            std::wstring schedstat = tasks;
            schedstat += L"\\";
            schedstat += thread;
            schedstat += L"\\schedstat";
            totalNs += std::strtod(ReadSmallFile(schedstat).c_str(), nullptr);
        }
        // The first matching process decides the result. A sum of 2500000 ns gives 2.5 ms.
        return totalNs / 1e6;
    }
    return -1;
}

ProcessCounters ReadProcessCounters(DWORD processId)
{
    ProcessCounters counters;
    const QuerySystemInformation query = Query();
    if (!query)
        return counters;
    std::vector<std::byte> buffer(1 << 20);
    ULONG returned = 0;
    LONG status;
    // The list's size is not known beforehand and can grow between calls, so the buffer doubles
    // from 1 MiB to 2, then 4, until the whole list fits.
    while ((status = query(SYSTEM_PROCESS_INFORMATION_CLASS, buffer.data(), static_cast<ULONG>(buffer.size()),
                           &returned)) == STATUS_INFO_LENGTH_MISMATCH)
        buffer.resize(buffer.size() * 2);
    // Any other negative status is a failure: found stays false and the counters stay 0.
    if (status < 0)
        return counters;
    for (std::size_t offset = 0;;) {
        const auto* entry = reinterpret_cast<const ProcessEntry*>(buffer.data() + offset);
        if (reinterpret_cast<ULONG_PTR>(entry->uniqueProcessId) == processId) {
            counters.found = true;
            // Both times count 100-ns units, 10000 to the millisecond: 30000 user plus 20000
            // kernel gives 5.0 ms.
            counters.cpuMs = static_cast<double>(entry->userTime.QuadPart + entry->kernelTime.QuadPart) / 10000.0;
            counters.workingSetBytes = entry->workingSetSize;
            counters.privateBytes = entry->pagefileUsage;
            return counters;
        }
        if (entry->nextEntryOffset == 0)
            return counters;
        // The offset is relative to the current entry, so it is added to the running position, not
        // assigned.
        offset += entry->nextEntryOffset;
    }
}
