// The text rules and lookups every comparison in the program relies on.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/AppList.h"

namespace {

// Entries go in through MakeAppEntry and Append in the order written, so a path's place in the
// braces, counted from 0, is the index a lookup has to return for it.
AppList MakeList(std::initializer_list<const wchar_t*> paths)
{
    AppList list;
    for (const wchar_t* path : paths)
        list.Append(MakeAppEntry(path));
    return list;
}

TEST(TextRules, BaseNameIsTheTextAfterTheLastBackslash)
{
    const struct {
        const wchar_t* path;
        const wchar_t* name;
    } cases[] = {
        {L"C:\\Games\\Foo\\foo.exe", L"foo.exe"},
        {L"foo.exe", L"foo.exe"},       // no separator: the whole text
        {L"C:/x/y.exe", L"C:/x/y.exe"}, // a forward slash is an ordinary character
        {L"C:\\a/b\\c/d.exe", L"c/d.exe"},
        {L"Z:\\dir\\", L""},                         // a trailing backslash leaves nothing after it
        {L"\\\\server\\share\\App.EXE", L"App.EXE"}, // letter case kept
        {L"", L""},
    };
    // PrintToString puts quotes around the path, so an empty one can still be told apart in the
    // message of a failed check.
    for (const auto& c : cases)
        EXPECT_EQ(ExtractBaseName(c.path), c.name) << "path: " << testing::PrintToString(std::wstring(c.path));
}

TEST(TextRules, EqualityIsExactAndCaseSensitive)
{
    const struct {
        const wchar_t* left;
        const wchar_t* right;
        bool equal;
    } cases[] = {
        {L"notepad.exe", L"notepad.exe", true},
        {L"NOTEPAD.EXE", L"notepad.exe", false},
        {L"C:\\A\\x.exe", L"c:\\a\\x.exe", false},
        {L"C:\\A\\x.exe", L"C:/A/x.exe", false}, // no path normalisation
        {L"x.exe", L"x.exe ", false},            // no trimming
        {L"", L"", true},
        {L"a", L"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextEquals(c.left, c.right), c.equal)
            << testing::PrintToString(std::wstring(c.left)) << " vs " << testing::PrintToString(std::wstring(c.right));
    }
    // Code units, not characters: a precomposed e-acute differs from e plus a combining accent.
    EXPECT_FALSE(TextEquals(L"caf\u00E9.exe", L"cafe\u0301.exe"));
    // The length of 3 carries the view past the null in the middle. A comparison that stopped at
    // that null would pass here as well; the next check, where only the third unit differs, is the
    // one it would fail.
    EXPECT_TRUE(TextEquals(std::wstring_view(L"a\0b", 3), std::wstring_view(L"a\0b", 3)));
    EXPECT_FALSE(TextEquals(std::wstring_view(L"a\0b", 3), std::wstring_view(L"a\0c", 3)));
}

TEST(Lookups, FindTheFirstExactMatch)
{
    // Two paths share a file name and two differ only in the case of one letter, so a lookup that
    // took the last match or ignored case would return another index.
    const AppList list = MakeList({
        L"C:\\One\\tool.exe",
        L"C:\\Two\\tool.exe",
        L"C:\\Apps\\Editor.exe",
        L"C:\\Apps\\editor.exe",
    });
    const struct {
        const wchar_t* text;
        // Each text goes through both lookups. A bare name must find nothing as a path, and a full
        // path nothing as a name, hence at least one nullopt in every row.
        std::optional<std::size_t> byName;
        std::optional<std::size_t> byPath;
    } cases[] = {
        {L"tool.exe", 0, std::nullopt}, // the one appended first wins
        {L"C:\\Two\\tool.exe", std::nullopt, 1},
        {L"Editor.exe", 2, std::nullopt},
        {L"editor.exe", 3, std::nullopt}, // case decides
        {L"EDITOR.EXE", std::nullopt, std::nullopt},
        {L"c:\\one\\tool.exe", std::nullopt, std::nullopt},
        {L"", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::wstring text = c.text;
        EXPECT_EQ(FindEntryByName(list, text), c.byName) << testing::PrintToString(text);
        EXPECT_EQ(FindEntryByPath(list, text), c.byPath) << testing::PrintToString(text);
    }
}

TEST(Lookups, EmptyListFindsNothing)
{
    const AppList empty;
    EXPECT_EQ(FindEntryByName(empty, L"notepad.exe"), std::nullopt);
    EXPECT_EQ(FindEntryByPath(empty, L"C:\\windows\\notepad.exe"), std::nullopt);
    EXPECT_EQ(FindEntryByName(empty, L""), std::nullopt);
}

TEST(AppListRecords, KeepInsertionOrderAndOwnCopies)
{
    AppList list;
    AppEntry entry = MakeAppEntry(L"C:\\b\\Zeta.exe");
    list.Append(entry);
    // Changed after Append, so a list that only referred to the caller's entry would show
    // "changed" at index 0.
    entry.name = L"changed";
    list.Append(MakeAppEntry(L"C:\\a\\Alpha.exe"));

    // Ends the test here on a wrong count, before At(1) asks for a record that may not exist.
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(list.At(0).name, L"Zeta.exe"); // the list holds its own copy
    EXPECT_EQ(list.At(0).path, L"C:\\b\\Zeta.exe");
    EXPECT_EQ(list.At(1).name, L"Alpha.exe"); // not re-sorted

    // Copied before Clear: the copy must still count 2 while the original counts 0, which fails if
    // the two share their records.
    const AppList copy = list;
    list.Clear();
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(copy.Count(), 2u);
    EXPECT_EQ(FindEntryByName(list, L"Zeta.exe"), std::nullopt);
}

} // namespace
