// Text rules and lookups over AppList.
#include "core/AppList.h"

#include <cwchar>

// Every lookup here ends in this exact comparison, and every entry's name is cut from its path by
// the same rule, so a path differing only in letter case is a different application.
bool TextEquals(std::wstring_view left, std::wstring_view right)
{
    // Length first: strings of different lengths are unequal without a look inside.
    if (left.size() != right.size())
        return false;
    // Compares by count because a view need not end in a null; a null inside the text is compared
    // like any other unit.
    return std::wmemcmp(left.data(), right.data(), left.size()) == 0;
}

std::wstring ExtractBaseName(std::wstring_view path)
{
    const auto separator = path.rfind(L'\\');
    if (separator == std::wstring_view::npos)
        return std::wstring(path);
    // For C:\Games\play.exe the separator is at 8, so the name starts at 9: play.exe. A path
    // ending in a backslash gives an empty name.
    return std::wstring(path.substr(separator + 1));
}

AppEntry MakeAppEntry(std::wstring_view path)
{
    return AppEntry{ExtractBaseName(path), std::wstring(path)};
}

namespace {

// Takes no lock: the caller keeps the list unchanged during the scan, as IsMonitoredPath does with
// listLock.
template <typename Field>
std::optional<std::size_t> FindFirst(const AppList& list, std::wstring_view text, Field field)
{
    for (std::size_t index = 0; index < list.Count(); ++index) {
        if (TextEquals(list.At(index).*field, text))
            return index;
    }
    return std::nullopt;
}

} // namespace

// Programs in different folders can share a name, so a match does not settle which path is meant.
std::optional<std::size_t> FindEntryByName(const AppList& list, std::wstring_view name)
{
    return FindFirst(list, name, &AppEntry::name);
}

std::optional<std::size_t> FindEntryByPath(const AppList& list, std::wstring_view path)
{
    return FindFirst(list, path, &AppEntry::path);
}
