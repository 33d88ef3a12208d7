// The record of one application and the ordered list of such records, with the
// exact text rules every comparison in the program uses.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One application, named by the executable of its process's main module.
struct AppEntry {
    std::wstring name; // the text of path after its last backslash
    std::wstring path; // exactly as the system reports it; never empty
};

// Insertion-ordered; never re-sorted, so the first match is the first added.
class AppList {
public:
    void Clear() { entries.clear(); }
    void Append(const AppEntry& entry) { entries.push_back(entry); }
    std::size_t Count() const { return entries.size(); }
    const AppEntry& At(std::size_t index) const { return entries.at(index); }

private:
    std::vector<AppEntry> entries;
};

// Same length and the same UTF-16 code units: no case folding, locale or path rules.
bool TextEquals(std::wstring_view left, std::wstring_view right);

// The part after the last backslash; a forward slash is an ordinary character.
std::wstring ExtractBaseName(std::wstring_view path);

// An entry for a full path, its name taken from the path.
AppEntry MakeAppEntry(std::wstring_view path);

// Lowest index whose name (or path) equals the text exactly.
std::optional<std::size_t> FindEntryByName(const AppList& list, std::wstring_view name);
std::optional<std::size_t> FindEntryByPath(const AppList& list, std::wstring_view path);
