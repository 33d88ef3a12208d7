// Reads the resources of the built Focusgate.exe back as data, so what the resource
// compiler stored is checked field by field: dialog template, pictures, icon,
// manifest, version block, languages, the libraries the program imports and the
// exploit mitigations its header asks for.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "PictureColours.h"
#include "TestSupport.h"
#include "resources/Version.h"
#include "resources/resource.h"

namespace {

// Checks the built program without running it. Most tests map it through ProgramResources, take
// one resource's bytes as a span into that mapping, and walk them with ByteReader or
// PictureResource. The import and hardening tests read the file from disk instead and parse its
// headers with ReadPeHeaders. Parsers report trouble through a flag, an empty result or zeroed
// fields, so a test checks for those before it trusts the values. The last test breaks one setting
// at a time in a copy of the program, to show that each hardening rule looks at the right field.
constexpr WORD ENGLISH_US = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US); // 0x0409
// The version block is stored under this language, unlike the other resources. The same number has
// to appear as the first half of the string table's key, "040204b0", and as the first word of the
// Translation value.
constexpr WORD VERSION_LANGUAGE = 0x0402;

// Focusgate.exe mapped for its resources only: none of its code runs.
class ProgramResources {
public:
    // A failed load leaves module null. The constructor does not report it; ResourceTest::SetUp
    // does, before a test body runs.
    ProgramResources()
        : module(LoadLibraryExW(BuiltProgram(L"Focusgate.exe").c_str(), nullptr,
                                LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE))
    {
    }
    ~ProgramResources()
    {
        if (module)
            FreeLibrary(module);
    }
    ProgramResources(const ProgramResources&) = delete;
    ProgramResources& operator=(const ProgramResources&) = delete;

    HMODULE Get() const { return module; }

    // The bytes of one resource in exactly this language; empty when there is none.
    std::span<const BYTE> Bytes(LPCWSTR type, int id, WORD language) const
    {
        // The returned span points into the mapped module and owns nothing, so it must not be used
        // after this object is destroyed. PictureResource keeps such a span, and is therefore only
        // usable while the fixture lives.
        HRSRC found = FindResourceExW(module, type, MAKEINTRESOURCEW(id), language);
        if (!found)
            return {};
        HGLOBAL loaded = LoadResource(module, found);
        const auto* data = static_cast<const BYTE*>(LockResource(loaded));
        return data ? std::span<const BYTE>(data, SizeofResource(module, found)) : std::span<const BYTE>();
    }

private:
    HMODULE module;
};

// Walks a resource's bytes; reading past the end marks it broken and yields zeros.
class ByteReader {
public:
    explicit ByteReader(std::span<const BYTE> data) : bytes(data) {}

    // Copies the bytes out with memcpy, so a field may lie at an odd offset; T has to be trivially
    // copyable. A read that does not fit takes nothing: with 3 bytes left, Read<DWORD>() returns 0
    // and moves to the end. From then on every further read fails too, so a caller can read a
    // whole structure and check Broken() once afterwards.
    template <typename T>
    T Read()
    {
        T value{};
        if (offset + sizeof(T) > bytes.size()) {
            broken = true;
            offset = bytes.size();
            return value;
        }
        std::memcpy(&value, bytes.data() + offset, sizeof(T));
        offset += sizeof(T);
        return value;
    }

    // Consumes the terminator as well, leaving the offset on the field that follows. If the data
    // ends before a terminator, the failed read yields 0 and ends the loop, so the text read so
    // far comes back and Broken() tells the difference.
    std::wstring ReadString()
    {
        std::wstring text;
        while (!broken) {
            const auto unit = Read<wchar_t>();
            if (unit == L'\0')
                break;
            text += unit;
        }
        return text;
    }

    // A name or ordinal field: empty, 0xFFFF and a number, or a terminated string.
    // An ordinal comes back as "#number".
    std::wstring ReadNameOrOrdinal()
    {
        const auto first = Read<WORD>();
        if (first == 0)
            return L"";
        if (first == 0xFFFF)
            return L"#" + std::to_wstring(Read<WORD>());
        // The unit just read was the first character of a string, so it is handed back before
        // ReadString takes the whole text.
        offset -= sizeof(WORD);
        return ReadString();
    }

    // Template items and version nodes start on 32-bit boundaries of the resource.
    void AlignToDword() { offset = std::min(bytes.size(), (offset + 3) & ~std::size_t{3}); }

    std::size_t Offset() const { return offset; }
    // Seeking past the end stops at the end without marking the reader broken; only the next read
    // does that.
    void Seek(std::size_t to) { offset = std::min(bytes.size(), to); }
    bool Broken() const { return broken; }

private:
    std::span<const BYTE> bytes;
    std::size_t offset = 0;
    // Once set, it stays set: neither Seek nor AlignToDword clears it.
    bool broken = false;
};

// A control class as the template names it: the predefined atoms mean these classes.
std::wstring ClassName(const std::wstring& nameOrOrdinal)
{
    const struct {
        const wchar_t* ordinal;
        const wchar_t* name;
    } atoms[] = {
        {L"#128", L"BUTTON"},  {L"#129", L"EDIT"},      {L"#130", L"STATIC"},
        {L"#131", L"LISTBOX"}, {L"#132", L"SCROLLBAR"}, {L"#133", L"COMBOBOX"},
    };
    // Both spellings end up the same: the ordinal "#128" and the name "Button" each give "BUTTON".
    // An ordinal outside the table falls through and comes back as it was, for example "#200".
    for (const auto& atom : atoms) {
        if (nameOrOrdinal == atom.ordinal)
            return atom.name;
    }
    std::wstring upper = nameOrOrdinal; // class names are case-insensitive
    CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
    return upper;
}

// The fields stand in the order the extended template stores them. The last five stay at their
// defaults when the style asks for no font, because the template then leaves them out.
struct DialogHeader {
    WORD version = 0;
    WORD signature = 0;
    DWORD helpId = 0;
    DWORD exStyle = 0;
    DWORD style = 0;
    WORD itemCount = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    std::wstring menu;
    std::wstring windowClass;
    std::wstring caption;
    WORD pointSize = 0;
    WORD weight = 0;
    BYTE italic = 0;
    BYTE charset = 0;
    std::wstring typeface;
};

// One control of an extended template. extraCount is the number of creation-data bytes that follow
// the control; they are skipped, not kept.
struct DialogItem {
    DWORD helpId = 0;
    DWORD exStyle = 0;
    DWORD style = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    int id = 0;
    std::wstring className;
    std::wstring text;
    WORD extraCount = 0;
};

// The strings have no fixed length, so nothing after them has a fixed offset and the reads must
// keep exactly this order. Afterwards the reader stands right behind the header, where
// ReadDialogItem can take over. The caller checks Broken(), since a short template gives zeros
// here.
DialogHeader ReadDialogHeader(ByteReader& reader)
{
    DialogHeader header;
    header.version = reader.Read<WORD>();
    header.signature = reader.Read<WORD>();
    header.helpId = reader.Read<DWORD>();
    header.exStyle = reader.Read<DWORD>();
    header.style = reader.Read<DWORD>();
    header.itemCount = reader.Read<WORD>();
    header.x = reader.Read<short>();
    header.y = reader.Read<short>();
    header.cx = reader.Read<short>();
    header.cy = reader.Read<short>();
    header.menu = reader.ReadNameOrOrdinal();
    header.windowClass = reader.ReadNameOrOrdinal();
    header.caption = reader.ReadString();
    // Reading these fields when they are absent would swallow the start of the first control. The
    // style the header test expects, 0x80C800C8, contains both bits (0x40 and 0x08), so for this
    // dialog they are read.
    if (header.style & (DS_SETFONT | DS_FIXEDSYS)) {
        header.pointSize = reader.Read<WORD>();
        header.weight = reader.Read<WORD>();
        header.italic = reader.Read<BYTE>();
        header.charset = reader.Read<BYTE>();
        header.typeface = reader.ReadString();
    }
    return header;
}

DialogItem ReadDialogItem(ByteReader& reader)
{
    // The item before, or the header's typeface, can end on any even offset. With the header
    // ending at 66, for instance, the first item starts at 68.
    reader.AlignToDword();
    DialogItem item;
    item.helpId = reader.Read<DWORD>();
    item.exStyle = reader.Read<DWORD>();
    item.style = reader.Read<DWORD>();
    item.x = reader.Read<short>();
    item.y = reader.Read<short>();
    item.cx = reader.Read<short>();
    item.cy = reader.Read<short>();
    // The extended template stores a 32-bit id, so 0xFFFFFFFF becomes the -1 that the tables use
    // for controls without an id of their own.
    item.id = static_cast<int>(reader.Read<DWORD>());
    item.className = ClassName(reader.ReadNameOrOrdinal());
    item.text = reader.ReadNameOrOrdinal();
    item.extraCount = reader.Read<WORD>();
    // Moves to the end of the creation data, so that the next call, or the check for trailing
    // bytes, starts from the right place.
    reader.Seek(reader.Offset() + item.extraCount);
    return item;
}

// Styles read best in hexadecimal, as the tables give them.
std::string Hex(DWORD value)
{
    // The longest result is "0x", eight digits and the terminator, 11 characters.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(value));
    return text;
}

class ResourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on a
        // mapped module.
        ASSERT_NE(resources.Get(), nullptr) << "cannot map Focusgate.exe, error " << GetLastError();
    }

    // GoogleTest builds a new fixture for each test, so each one maps the program afresh and
    // releases it at its end.
    ProgramResources resources;
};

TEST_F(ResourceTest, DialogTemplateHeaderHoldsTheMainWindow)
{
    const auto bytes = resources.Bytes(RT_DIALOG, IDD_MAIN, ENGLISH_US);
    ASSERT_FALSE(bytes.empty());
    ByteReader reader(bytes);
    const DialogHeader header = ReadDialogHeader(reader);
    // Checked before the values, so a truncated template is reported as such and not as a row of
    // fields that happen to be zero.
    ASSERT_FALSE(reader.Broken());

    EXPECT_EQ(header.version, 1); // an extended template
    EXPECT_EQ(header.signature, 0xFFFF);
    EXPECT_EQ(Hex(header.style), "0x80C800C8"); // no WS_VISIBLE: wWinMain shows it
    EXPECT_EQ(header.exStyle, 0u);
    EXPECT_EQ(header.helpId, 0u);
    EXPECT_EQ(header.itemCount, 9);
    EXPECT_EQ(header.x, 0);
    EXPECT_EQ(header.y, 0);
    EXPECT_EQ(header.cx, 251);
    EXPECT_EQ(header.cy, 161);
    EXPECT_EQ(header.menu, L"");
    EXPECT_EQ(header.windowClass, L""); // the dialog manager's own class
    EXPECT_EQ(header.caption, L"Focusgate v0.1 (Sablewren Pulgin)");
    EXPECT_EQ(header.pointSize, 8);
    EXPECT_EQ(header.weight, 0);
    EXPECT_EQ(int{header.italic}, 0);
    EXPECT_EQ(int{header.charset}, 1);
    EXPECT_EQ(header.typeface, L"MS Shell Dlg");
}

TEST_F(ResourceTest, DialogTemplateListsTheNineControlsInOrder)
{
    // Four of the nine controls share the id -1, so the id cannot tell them apart. Rows are
    // matched to controls by position, and moving a control in the template means moving its row
    // here.
    const struct {
        int id;
        const wchar_t* className;
        const wchar_t* text;
        DWORD style;
        short x, y, cx, cy;
    } expected[] = {
        {-1, L"STATIC", L"Sablewren Voice Changer is not running!", 0x50020000, 7, 147, 237, 8},
        {IDC_RUNNING_APPS, L"COMBOBOX", L"", 0x50210103, 7, 7, 156, 88},
        {IDC_REFRESH, L"BUTTON", L"Refresh", 0x50010000, 209, 7, 34, 14},
        {IDC_ADD, L"BUTTON", L"Add", 0x50010000, 169, 7, 34, 14},
        {-1, L"BUTTON", L"", 0x50000007, 7, 26, 237, 117},
        {-1, L"STATIC", L"List of monitored applications", 0x50020001, 17, 26, 102, 8},
        {IDC_MONITORED_APPS, L"LISTBOX", L"", 0x50A10103, 14, 36, 146, 84},
        {-1, L"STATIC", L"Sablewren will be activated only when one of listed applications is on focus", 0x50020000,
         167, 101, 73, 40},
        {IDC_CLEAR, L"BUTTON", L"Clear", 0x50010000, 14, 124, 146, 12},
    };
    const auto bytes = resources.Bytes(RT_DIALOG, IDD_MAIN, ENGLISH_US);
    ASSERT_FALSE(bytes.empty());
    ByteReader reader(bytes);
    const DialogHeader header = ReadDialogHeader(reader);
    // Fatal, because the loop below reads as many controls as the table has rows. With a different
    // count it would run past the template or leave controls unread.
    ASSERT_EQ(header.itemCount, std::size(expected));

    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const DialogItem item = ReadDialogItem(reader);
        ASSERT_FALSE(reader.Broken()) << "template ends inside control " << i + 1;
        const auto& want = expected[i];
        SCOPED_TRACE(testing::Message() << "control " << i + 1 << " (" << Narrow(want.text) << ")");
        EXPECT_EQ(item.id, want.id);
        EXPECT_EQ(item.className, want.className);
        EXPECT_EQ(item.text, want.text);
        EXPECT_EQ(Hex(item.style), Hex(want.style));
        EXPECT_EQ(item.exStyle, 0u);
        EXPECT_EQ(item.helpId, 0u);
        EXPECT_EQ(item.x, want.x);
        EXPECT_EQ(item.y, want.y);
        EXPECT_EQ(item.cx, want.cx);
        EXPECT_EQ(item.cy, want.cy);
        EXPECT_EQ(item.extraCount, 0);
    }
    // ReadDialogItem adds no padding after a control, so the offset must land exactly on the
    // resource's size.
    EXPECT_EQ(reader.Offset(), bytes.size()) << "bytes after the last control";
}

// An uncompressed picture resource: the header, then bottom-up rows with no colour table.
class PictureResource {
public:
    // A resource that is missing or too short leaves the header all zero. The test's check of
    // biSize then fails before a pixel is touched.
    explicit PictureResource(std::span<const BYTE> resource) : bytes(resource)
    {
        if (bytes.size() >= sizeof header)
            std::memcpy(&header, bytes.data(), sizeof header);
    }
    const BITMAPINFOHEADER& Header() const { return header; }
    // Bytes per row, rounded up to a multiple of four as the bitmap format requires. A width of 80
    // gives 240, which needs no padding; 81 would give 243, rounded to 244.
    std::size_t Stride() const { return (static_cast<std::size_t>(header.biWidth) * 3 + 3) & ~std::size_t{3}; }
    bool HoldsAllRows() const
    {
        // For 80 x 80 pixels this asks for 40 + 240 * 80 = 19240 bytes. At does no range check of
        // its own, so this has to hold before pixels are read.
        return bytes.size() >= header.biSize + Stride() * static_cast<std::size_t>(header.biHeight);
    }

    // x, y from the top-left corner, as it appears on screen.
    Rgb At(int x, int y) const
    {
        // Rows are stored from the bottom up, so the top line of the screen is the last row: with
        // a height of 80, y = 0 reads row 79.
        const auto row = static_cast<std::size_t>(header.biHeight - 1 - y);
        const BYTE* pixel = bytes.data() + header.biSize + row * Stride() + static_cast<std::size_t>(x) * 3;
        // A 24-bit pixel is stored as blue, green, red.
        return Rgb{pixel[2], pixel[1], pixel[0]};
    }

    // The mean colour of the square of the given half-width around (x, y).
    Rgb MeanAround(int x, int y, int half) const
    {
        // A half-width of 4 covers 9 x 9 = 81 pixels. The whole square must lie inside the
        // picture, and the division drops the fraction.
        int r = 0;
        int g = 0;
        int b = 0;
        int count = 0;
        for (int dy = -half; dy <= half; ++dy) {
            for (int dx = -half; dx <= half; ++dx) {
                const Rgb c = At(x + dx, y + dy);
                r += c.r;
                g += c.g;
                b += c.b;
                ++count;
            }
        }
        return Rgb{r / count, g / count, b / count};
    }

private:
    std::span<const BYTE> bytes;
    BITMAPINFOHEADER header{};
};

TEST_F(ResourceTest, PicturesAreUncompressedDiscsOnTheDialogBlue)
{
    // Each picture carries its own colour test, so swapping the two bitmaps fails both by name
    // rather than by an exact pixel value.
    const struct {
        int id;
        const char* name;
        bool (*discLooks)(const Rgb&);
    } pictures[] = {{IDB_OFF, "OFF, grey", IsGrey}, {IDB_ON, "ON, orange", IsOrange}};

    for (const auto& picture : pictures) {
        SCOPED_TRACE(picture.name);
        const PictureResource bitmap(resources.Bytes(RT_BITMAP, picture.id, ENGLISH_US));
        const BITMAPINFOHEADER& header = bitmap.Header();
        ASSERT_EQ(header.biSize, sizeof(BITMAPINFOHEADER));
        EXPECT_EQ(header.biWidth, 80);
        EXPECT_EQ(header.biHeight, 80); // positive: bottom-up
        EXPECT_EQ(header.biPlanes, 1);
        EXPECT_EQ(header.biBitCount, 24);
        EXPECT_EQ(header.biCompression, static_cast<DWORD>(BI_RGB));
        // The unit is pixels per metre; 3780 corresponds to about 96 pixels per inch.
        EXPECT_EQ(header.biXPelsPerMeter, 3780);
        EXPECT_EQ(header.biYPelsPerMeter, 3780);
        EXPECT_EQ(header.biClrUsed, 0u);
        // The checks above report and carry on. These two repeat them fatally, because the edge
        // loop indexes up to 79 and HoldsAllRows converts the height to an unsigned number, which
        // only makes sense when it is positive.
        ASSERT_EQ(header.biWidth, 80);
        ASSERT_EQ(header.biHeight, 80);
        ASSERT_TRUE(bitmap.HoldsAllRows());

        // The whole outer edge is the dialog's blue, so only the disc stands out.
        for (int i = 0; i < 80; ++i) {
            // Each step takes one pixel from the top, bottom, left and right edges, so 80 steps
            // cover the border. The first mismatch ends the test, which avoids hundreds of lines
            // for one wrong background.
            for (const POINT edge : {POINT{i, 0}, POINT{i, 79}, POINT{0, i}, POINT{79, i}})
                ASSERT_EQ(bitmap.At(edge.x, edge.y), DIALOG_BLUE) << "at " << edge.x << "," << edge.y;
        }
        // Averages x and y from 36 to 44, so a few odd pixels in the middle do not decide the
        // colour.
        const Rgb centre = bitmap.MeanAround(40, 40, 4);
        EXPECT_TRUE(picture.discLooks(centre)) << centre;
    }
}

TEST_F(ResourceTest, IconGroupHoldsThreeSizesWithAlpha)
{
    const auto group = resources.Bytes(RT_GROUP_ICON, IDI_MAIN, ENGLISH_US);
    ASSERT_FALSE(group.empty());
    ByteReader reader(group);
    // The group is a directory: three words (reserved, type, count), then one 14-byte entry per
    // image. An entry ends with the id of a separate RT_ICON resource that holds the pixels, which
    // is why the loop looks each image up on its own.
    EXPECT_EQ(reader.Read<WORD>(), 0);
    EXPECT_EQ(reader.Read<WORD>(), 1); // icons, not cursors
    const WORD count = reader.Read<WORD>();
    ASSERT_EQ(count, 3);

    // Must follow the order of the entries in the group, since the reader goes through them one
    // after another.
    const int sizes[] = {48, 32, 16};
    for (int size : sizes) {
        SCOPED_TRACE(testing::Message() << size << " x " << size);
        const BYTE width = reader.Read<BYTE>();
        const BYTE height = reader.Read<BYTE>();
        reader.Read<BYTE>(); // colour count: 0 for 32 bits
        reader.Read<BYTE>();
        const WORD planes = reader.Read<WORD>();
        const WORD bits = reader.Read<WORD>();
        const auto imageSize = reader.Read<DWORD>();
        const WORD imageId = reader.Read<WORD>();
        ASSERT_FALSE(reader.Broken());
        EXPECT_EQ(width, size);
        EXPECT_EQ(height, size);
        EXPECT_EQ(planes, 1);
        EXPECT_EQ(bits, 32);

        const auto image = resources.Bytes(RT_ICON, imageId, ENGLISH_US);
        // Fatal together with the size check below, because the alpha lookup indexes the image
        // without a range check.
        ASSERT_EQ(image.size(), imageSize);
        BITMAPINFOHEADER header{};
        // The header and the 32-bit pixels must fit: for 48 x 48 that is 40 + 9216 = 9256 bytes.
        // The image may be larger, as the mask follows the pixels.
        ASSERT_GE(image.size(), sizeof header + static_cast<std::size_t>(size * size * 4));
        std::memcpy(&header, image.data(), sizeof header);
        EXPECT_EQ(header.biWidth, size);
        EXPECT_EQ(header.biHeight, 2 * size); // colour and mask
        EXPECT_EQ(header.biBitCount, 32);
        // Real alpha: clear corners, an opaque centre.
        const auto alpha = [&](int x, int y) { return image[header.biSize + (y * size + x) * 4 + 3]; };
        // Rows run bottom-up here too, so (0, 0) is the bottom-left corner. For size 16 the
        // centre's alpha byte lies (8 * 16 + 8) * 4 + 3 = 547 bytes past the header.
        EXPECT_EQ(alpha(0, 0), 0);
        EXPECT_EQ(alpha(size / 2, size / 2), 255);
    }
}

// The value of one attribute of the first element with this name; empty when absent.
std::string AttributeOf(const std::string& xml, const std::string& element, const std::string& attribute)
{
    // This is a text search, not an XML parser. It expects the element without a namespace prefix
    // and the attribute written as name="value" after a space, and it takes the first tag whose
    // name begins with the given one.
    const auto start = xml.find("<" + element);
    if (start == std::string::npos)
        return {};
    const auto end = xml.find('>', start);
    const std::string tag = xml.substr(start, end - start);
    // The leading space keeps a longer attribute name that merely ends in the wanted one from
    // matching.
    const auto at = tag.find(" " + attribute + "=\"");
    if (at == std::string::npos)
        return {};
    // Skips the space, the name, the equals sign and the opening quote: for " level=\"" that is 5
    // + 3 = 8 characters.
    const auto valueStart = at + attribute.size() + 3;
    return tag.substr(valueStart, tag.find('"', valueStart) - valueStart);
}

TEST_F(ResourceTest, ManifestAsksForNoElevationAndNothingElse)
{
    const auto bytes = resources.Bytes(RT_MANIFEST, 1, ENGLISH_US); // the process manifest
    ASSERT_FALSE(bytes.empty());
    const std::string xml(bytes.begin(), bytes.end());

    // The level and uiAccess are compared as text, so a manifest without the element gives an
    // empty string and fails here too.
    EXPECT_EQ(AttributeOf(xml, "requestedExecutionLevel", "level"), "asInvoker") << xml;
    EXPECT_EQ(AttributeOf(xml, "requestedExecutionLevel", "uiAccess"), "false") << xml;
    // No common controls 6 (classic look) and no DPI awareness (the system scales it).
    EXPECT_EQ(xml.find("dependency"), std::string::npos) << xml;
    EXPECT_EQ(xml.find("Common-Controls"), std::string::npos) << xml;
    EXPECT_EQ(xml.find("dpiAware"), std::string::npos) << xml;
}

// One node of a version block: a key, a value, and the nodes inside it.
struct VersionNode {
    std::wstring key;
    WORD type = 0; // 1: the value is text
    // Kept as raw bytes, because only the type tells whether they are text. A text value can still
    // include its terminator.
    std::vector<BYTE> value;
    std::vector<VersionNode> children;

    // Compares the key exactly, including case, and returns the first match or null. The pointer
    // refers into children, so it lasts only as long as this node is alive and its list unchanged.
    const VersionNode* Child(const std::wstring& name) const
    {
        for (const VersionNode& child : children) {
            if (child.key == name)
                return &child;
        }
        return nullptr;
    }
    std::wstring Text() const
    {
        // Two bytes make one UTF-16 unit. A value of 8 bytes holding "abc" and its terminator
        // becomes four units, and the loop below trims it to three.
        std::wstring text(value.size() / 2, L'\0');
        std::memcpy(text.data(), value.data(), text.size() * 2);
        while (!text.empty() && text.back() == L'\0')
            text.pop_back();
        return text;
    }
};

// Reads one node and, by calling itself, everything inside it. Offsets from the reader are used to
// index bytes, so both must cover the same resource from its start. The layout is three words, the
// key, padding, the value, padding, then the children.
VersionNode ReadVersionNode(ByteReader& reader, std::span<const BYTE> bytes)
{
    reader.AlignToDword();
    // Taken after the alignment, because the node's length counts from its first word and not from
    // the padding before it.
    const std::size_t start = reader.Offset();
    VersionNode node;
    const WORD length = reader.Read<WORD>();
    const WORD valueLength = reader.Read<WORD>();
    node.type = reader.Read<WORD>();
    node.key = reader.ReadString();
    reader.AlignToDword();
    // Text values count UTF-16 units; binary ones count bytes.
    const std::size_t valueBytes = node.type == 1 ? valueLength * std::size_t{2} : valueLength;
    // By now the unit is settled: a text value with a count of 14 takes 28 bytes, while the binary
    // VS_FIXEDFILEINFO with a count of 52 takes 52.
    const std::size_t valueStart = reader.Offset();
    const std::size_t end = std::min(bytes.size(), start + length);
    // A length under 6 cannot even hold the three words, and a value must end within its node.
    // Such a node comes back with its key and type but no value or children, which the tests then
    // notice.
    if (length < 6 || valueStart + valueBytes > end) {
        reader.Seek(end);
        return node;
    }
    const auto value = bytes.subspan(valueStart, valueBytes);
    node.value.assign(value.begin(), value.end());
    reader.Seek(valueStart + valueBytes);
    reader.AlignToDword();
    // Nothing stores the number of children; they simply fill the rest of the node's length.
    while (reader.Offset() < end && !reader.Broken())
        node.children.push_back(ReadVersionNode(reader, bytes));
    // Puts the reader on this node's own end, whatever its children claimed, so the caller goes on
    // from there.
    reader.Seek(end);
    return node;
}

TEST_F(ResourceTest, VersionBlockNamesTheProductInLanguage0402)
{
    const auto bytes = resources.Bytes(RT_VERSION, 1, VERSION_LANGUAGE);
    ASSERT_FALSE(bytes.empty()) << "no version block under language 0x0402";
    ByteReader reader(bytes);
    const VersionNode root = ReadVersionNode(reader, bytes);
    ASSERT_EQ(root.key, L"VS_VERSION_INFO");

    VS_FIXEDFILEINFO fixed{};
    // Fatal, since the copy below reads exactly this many bytes from the value.
    ASSERT_EQ(root.value.size(), sizeof fixed);
    std::memcpy(&fixed, root.value.data(), sizeof fixed);
    EXPECT_EQ(fixed.dwSignature, 0xFEEF04BDu);
    // The version is kept in Version.h alone: major and minor in the high double word.
    constexpr DWORD VERSION_HIGH = (FOCUSGATE_VERSION_MAJOR << 16) | FOCUSGATE_VERSION_MINOR;
    constexpr DWORD VERSION_LOW = (FOCUSGATE_VERSION_PATCH << 16) | FOCUSGATE_VERSION_BUILD;
    EXPECT_EQ(fixed.dwFileVersionMS, VERSION_HIGH);
    EXPECT_EQ(fixed.dwFileVersionLS, VERSION_LOW);
    EXPECT_EQ(fixed.dwProductVersionMS, VERSION_HIGH);
    EXPECT_EQ(fixed.dwProductVersionLS, VERSION_LOW);
    EXPECT_EQ(fixed.dwFileFlagsMask, 0x3Fu);
    EXPECT_EQ(fixed.dwFileFlags, 0u);
    EXPECT_EQ(fixed.dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
    EXPECT_EQ(fixed.dwFileType, static_cast<DWORD>(VFT_APP));

    ASSERT_EQ(root.children.size(), 2u);
    const VersionNode* strings = root.Child(L"StringFileInfo");
    ASSERT_NE(strings, nullptr);
    ASSERT_EQ(strings->children.size(), 1u) << "one string table";
    const VersionNode& table = strings->children[0];
    // The key is the language and the code page in hexadecimal: 0402, then 04b0, which is 1200.
    // The Translation value checked below must carry the same pair, or a lookup built from it
    // would miss this table.
    EXPECT_EQ(table.key, L"040204b0");

    // Placing L"" before the version macro joins the two literals into one wide string. Entries
    // are looked up by key, so their order in the block does not matter.
    const struct {
        const wchar_t* key;
        const wchar_t* text;
    } named[] = {
        {L"FileVersion", L"" FOCUSGATE_VERSION_TEXT},
        {L"ProductVersion", L"" FOCUSGATE_VERSION_TEXT},
        {L"FileDescription", L"Focusgate for Sablewren"},
        {L"ProductName", L"Focusgate for Sablewren"},
        {L"InternalName", L"Focusgate.exe"},
        {L"OriginalFilename", L"Focusgate.exe"},
    };
    for (const auto& entry : named) {
        const VersionNode* value = table.Child(entry.key);
        ASSERT_NE(value, nullptr) << Narrow(entry.key);
        EXPECT_EQ(value->type, 1);
        EXPECT_EQ(value->Text(), entry.text) << Narrow(entry.key);
    }
    // Besides those six, two entries name the maker; their texts are ours to choose.
    ASSERT_EQ(table.children.size(), std::size(named) + 2);
    // Goes over the whole table, so the two entries not named above must also be text and must not
    // be empty.
    for (const VersionNode& value : table.children) {
        EXPECT_EQ(value.type, 1) << Narrow(value.key);
        EXPECT_FALSE(value.Text().empty()) << Narrow(value.key);
    }

    const VersionNode* variables = root.Child(L"VarFileInfo");
    ASSERT_NE(variables, nullptr);
    ASSERT_EQ(variables->children.size(), 1u);
    const VersionNode& translation = variables->children[0];
    EXPECT_EQ(translation.key, L"Translation");
    // Four bytes are a single language and code page pair.
    ASSERT_EQ(translation.value.size(), 4u);
    WORD pair[2];
    std::memcpy(pair, translation.value.data(), sizeof pair);
    EXPECT_EQ(pair[0], VERSION_LANGUAGE);
    EXPECT_EQ(pair[1], 1200); // UTF-16
}

TEST_F(ResourceTest, SystemReadsTheVersionTheWayExplorerDoes)
{
    // Follows the system's own version functions instead of ReadVersionNode, so an error in that
    // parser cannot hide a block Windows would not accept.
    const std::wstring program = BuiltProgram(L"Focusgate.exe");
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(program.c_str(), 0, size, block.data()));

    void* value = nullptr;
    UINT length = 0;
    // VerQueryValueW returns a pointer into block, not a copy, so block must stay alive and
    // unchanged while the results are read.
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &length));
    ASSERT_EQ(length, 4u);
    const auto* translation = static_cast<const WORD*>(value);
    EXPECT_EQ(translation[0], VERSION_LANGUAGE);
    EXPECT_EQ(translation[1], 1200);

    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\StringFileInfo\\040204b0\\ProductName", &value, &length));
    EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(value)), L"Focusgate for Sablewren");

    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", &value, &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), 0);
    EXPECT_EQ(LOWORD(fixed->dwFileVersionMS), 0);
    EXPECT_EQ(HIWORD(fixed->dwFileVersionLS), 0);
    EXPECT_EQ(LOWORD(fixed->dwFileVersionLS), 1);
}

std::string ResourceLabel(LPCWSTR nameOrId)
{
    // Resource types and names are either a small number packed into the pointer or a pointer to
    // text. Only the second may be read as a string, so this test has to come first.
    return IS_INTRESOURCE(nameOrId) ? std::to_string(reinterpret_cast<ULONG_PTR>(nameOrId)) : Narrow(nameOrId);
}

// The innermost of three nested callbacks: types lead to names, names to languages. The LONG_PTR
// carries the address of the caller's vector through all of them, and returning TRUE asks for the
// next entry.
BOOL CALLBACK AddLanguage(HMODULE, LPCWSTR type, LPCWSTR name, WORD language, LONG_PTR found)
{
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", language);
    reinterpret_cast<std::vector<std::string>*>(found)->push_back(ResourceLabel(type) + "/" + ResourceLabel(name) +
                                                                  "/" + hex);
    return TRUE;
}

BOOL CALLBACK AddLanguagesOfName(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR found)
{
    EnumResourceLanguagesW(module, type, name, AddLanguage, found);
    return TRUE;
}

BOOL CALLBACK AddNamesOfType(HMODULE module, LPWSTR type, LONG_PTR found)
{
    EnumResourceNamesW(module, type, AddLanguagesOfName, found);
    return TRUE;
}

// "type/name/language" for every resource of the module, sorted.
std::vector<std::string> ListResources(HMODULE module)
{
    std::vector<std::string> found;
    // The result is not checked: if the enumeration fails, the list is short and the comparison
    // with the expected one fails.
    EnumResourceTypesW(module, AddNamesOfType, reinterpret_cast<LONG_PTR>(&found));
    // Sorted as text, so "14/107/0409" comes before "2/146/0409". The expected list is sorted the
    // same way, which lets its rows stand in any order.
    std::sort(found.begin(), found.end());
    return found;
}

TEST_F(ResourceTest, CarriesExactlyTheseResourcesAllInEnglishButTheVersion)
{
    // Types by number: 2 bitmap, 3 icon image, 5 dialog, 14 icon group, 16 version, 24 manifest.
    std::vector<std::string> expected = {
        "14/107/0409", "16/1/0402", "2/146/0409", "2/147/0409", "24/1/0409",
        "3/1/0409",    "3/2/0409",  "3/3/0409",   "5/103/0409",
    };
    std::sort(expected.begin(), expected.end());
    // Compares the complete lists, so an extra resource or a second language fails just as a
    // missing one does.
    EXPECT_EQ(ListResources(resources.Get()), expected);
}

// A file's bytes; empty when it cannot be read.
std::vector<BYTE> FileBytes(const std::wstring& path)
{
    // Binary mode matters: text mode on Windows translates line ends, which would shift every
    // offset behind them.
    std::ifstream file(Narrow(path), std::ios::binary);
    return std::vector<BYTE>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The headers of a 64-bit PE file, copied out of its bytes.
struct PeHeaders {
    // Set as the last step of ReadPeHeaders. The other fields may be partly filled while this is
    // false, so check it first.
    bool valid = false; // false for anything but a whole set of 64-bit headers
    std::size_t ntAt = 0;
    std::size_t sectionsAt = 0;
    IMAGE_NT_HEADERS64 nt{};
    std::vector<IMAGE_SECTION_HEADER> sections;

    // Where a relative virtual address lies in the file; the file's size when no section holds it.
    std::size_t FileOffset(DWORD rva, std::size_t fileSize) const
    {
        // Translates through the section holding the address: with a section at 0x3000 stored from
        // 0x1800, address 0x3010 lies at 0x1810. The range uses the size stored in the file, so
        // memory that is only zero-filled at load time is not found. Returning the file size makes
        // a caller's bounds check fail at once.
        for (const auto& section : sections) {
            if (rva >= section.VirtualAddress && rva < section.VirtualAddress + section.SizeOfRawData)
                return rva - section.VirtualAddress + section.PointerToRawData;
        }
        return fileSize;
    }
};

PeHeaders ReadPeHeaders(std::span<const BYTE> image)
{
    PeHeaders headers;
    IMAGE_DOS_HEADER dos{};
    if (image.size() < sizeof dos)
        return headers;
    std::memcpy(&dos, image.data(), sizeof dos);
    headers.ntAt = static_cast<std::size_t>(dos.e_lfanew);
    // The sign is tested before the sum: a negative offset turns into a huge unsigned one, and
    // adding to it could wrap round to a small number.
    if (dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew < 0 || image.size() < headers.ntAt + sizeof headers.nt)
        return headers;
    std::memcpy(&headers.nt, image.data() + headers.ntAt, sizeof headers.nt);
    if (headers.nt.Signature != IMAGE_NT_SIGNATURE || headers.nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC)
        return headers;

    // The section table follows the optional header, whose length the file states itself; the size
    // of the structure is not assumed.
    headers.sectionsAt =
        headers.ntAt + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) + headers.nt.FileHeader.SizeOfOptionalHeader;
    headers.sections.resize(headers.nt.FileHeader.NumberOfSections);
    if (image.size() < headers.sectionsAt + headers.sections.size() * sizeof(IMAGE_SECTION_HEADER))
        return headers;
    std::memcpy(headers.sections.data(), image.data() + headers.sectionsAt,
                headers.sections.size() * sizeof(IMAGE_SECTION_HEADER));
    headers.valid = true;
    return headers;
}

// The names of the DLLs a PE file imports, read from its import directory.
std::vector<std::string> ImportedLibraries(const std::wstring& path)
{
    const std::vector<BYTE> image = FileBytes(path);
    std::vector<std::string> names;
    const PeHeaders headers = ReadPeHeaders(image);
    if (!headers.valid)
        return names;

    const DWORD importsRva = headers.nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
    // Import descriptors stand in a row with no count; one whose Name is zero ends them. If no
    // section holds the directory, the start equals the file size and the loop does not run.
    for (std::size_t at = headers.FileOffset(importsRva, image.size());
         at + sizeof(IMAGE_IMPORT_DESCRIPTOR) <= image.size(); at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        IMAGE_IMPORT_DESCRIPTOR descriptor{};
        std::memcpy(&descriptor, image.data() + at, sizeof descriptor);
        if (descriptor.Name == 0)
            break;
        const std::size_t nameAt = headers.FileOffset(descriptor.Name, image.size());
        std::string name;
        // A name that no section holds starts at the file's end and stays empty. It is still
        // added, so the caller sees an entry that matches no library.
        for (std::size_t i = nameAt; i < image.size() && image[i]; ++i)
            name += static_cast<char>(image[i]);
        names.push_back(name);
    }
    return names;
}

TEST(ProgramImports, OnlyLibrariesEveryWindowsHas)
{
    // The MinGW runtime is linked in statically; what remains is part of Windows itself.
    // ADVAPI32 reads a token's elevation, for a second start.
    const std::vector<std::string> system = {"ADVAPI32.DLL", "GDI32.DLL", "KERNEL32.DLL", "MSVCRT.DLL", "USER32.DLL"};
    std::vector<std::string> imported = ImportedLibraries(BuiltProgram(L"Focusgate.exe"));
    // An unreadable file gives an empty list, and the loop below would then pass without checking
    // anything.
    ASSERT_FALSE(imported.empty());
    for (std::string& name : imported) {
        // The case of a DLL name varies between import libraries and Windows ignores it, so both
        // sides are compared in capitals.
        std::transform(name.begin(), name.end(), name.begin(),
                       [](char c) { return std::toupper(static_cast<unsigned char>(c)); });
        EXPECT_NE(std::find(system.begin(), system.end(), name), system.end()) << name;
    }
}

// The header's part of the exploit mitigations, which Windows applies only to a program
// whose linker asked for them. Each broken rule gives one line naming the rule and the
// BinSkim rule that checks the same on Windows; none for a sound program.
std::vector<std::string> HardeningFaults(std::span<const BYTE> image)
{
    // Takes bytes rather than a path, so the test further down can hand in altered copies that
    // exist only in memory.
    const PeHeaders headers = ReadPeHeaders(image);
    if (!headers.valid)
        return {"not a 64-bit PE file"};
    std::vector<std::string> faults;
    const WORD flags = headers.nt.OptionalHeader.DllCharacteristics;
    const auto flagFault = [&](WORD flag, const char* fault) {
        if (!(flags & flag))
            faults.push_back(std::string(fault) + ", DllCharacteristics " + Hex(flags));
    };
    flagFault(
        IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE,
        "ASLR (BA2009 EnableAddressSpaceLayoutRandomization): no DYNAMIC_BASE, so it always loads at one address");
    flagFault(IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA,
              "high-entropy ASLR (BA2015 EnableHighEntropyVirtualAddresses): no HIGH_ENTROPY_VA, so ASLR moves it "
              "within 4 GB only");
    flagFault(IMAGE_DLLCHARACTERISTICS_NX_COMPAT,
              "DEP (BA2016 MarkImageAsNXCompatible): no NX_COMPAT, so its data may run as code");

    // Without relocations the loader cannot move the image, whatever DYNAMIC_BASE says.
    const IMAGE_DATA_DIRECTORY& relocations = headers.nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_BASERELOC];
    const bool stripped = (headers.nt.FileHeader.Characteristics & IMAGE_FILE_RELOCS_STRIPPED) != 0;
    // However many of the three conditions hold, one line is added, and the stripped flag decides
    // its wording. The test of single changes depends on one broken setting giving one fault.
    if (stripped || relocations.VirtualAddress == 0 || relocations.Size == 0) {
        faults.push_back(std::string("relocation table (BA2009 EnableAddressSpaceLayoutRandomization): ") +
                         (stripped ? "RELOCS_STRIPPED is set" : "the directory is empty") + ", so ASLR cannot move it");
    }

    for (const IMAGE_SECTION_HEADER& section : headers.sections) {
        const DWORD both = IMAGE_SCN_MEM_WRITE | IMAGE_SCN_MEM_EXECUTE;
        // Both bits must be set. Testing for a non-zero result would also accuse ordinary code,
        // which is executable, and ordinary data, which is writable.
        if ((section.Characteristics & both) == both) {
            // The name field has 8 bytes and no terminator when it is full, so its length is given
            // here and the text is then cut at the first zero, if there is one.
            std::string name(reinterpret_cast<const char*>(section.Name), IMAGE_SIZEOF_SHORT_NAME);
            name.resize(name.find('\0') == std::string::npos ? name.size() : name.find('\0'));
            faults.push_back("no writable code (BA2021 DoNotMarkWritableSectionsAsExecutable): section " + name +
                             " is both writable and executable, " + Hex(section.Characteristics));
        }
    }
    return faults;
}

// The program as built by this configuration: the Debug run checks the Debug build, the
// Release pass the Release one.
TEST(ProgramHardening, BuiltProgramHasAslrDepRelocationsAndNoWritableCode)
{
    const std::vector<BYTE> image = FileBytes(BuiltProgram(L"Focusgate.exe"));
    ASSERT_FALSE(image.empty());
    const PeHeaders headers = ReadPeHeaders(image);
    ASSERT_TRUE(headers.valid);
    std::printf("Focusgate.exe: DllCharacteristics %s, %zu sections\n",
                Hex(headers.nt.OptionalHeader.DllCharacteristics).c_str(), headers.sections.size());
    // Adds a failure for each fault without stopping, so one run shows all the rules the build
    // breaks.
    for (const std::string& fault : HardeningFaults(image))
        ADD_FAILURE() << fault;
}

// Each rule fails on the built program with just its one thing taken away, and for that
// rule alone: the check above cannot pass by reading the wrong field.
TEST(ProgramHardening, EachRuleFailsWhenTheBuiltProgramLosesItsOneSetting)
{
    const std::vector<BYTE> built = FileBytes(BuiltProgram(L"Focusgate.exe"));
    const PeHeaders headers = ReadPeHeaders(built);
    ASSERT_TRUE(headers.valid);
    // The starting point must have no faults, since every case below expects exactly one.
    ASSERT_TRUE(HardeningFaults(built).empty()) << "the built program already breaks a rule";
    const std::size_t optional = headers.ntAt + offsetof(IMAGE_NT_HEADERS64, OptionalHeader);
    const std::size_t dllFlags = optional + offsetof(IMAGE_OPTIONAL_HEADER64, DllCharacteristics);
    const std::size_t fileFlags =
        headers.ntAt + offsetof(IMAGE_NT_HEADERS64, FileHeader) + offsetof(IMAGE_FILE_HEADER, Characteristics);
    // The directories form an array of 8-byte entries. Base relocations are entry 5, so this lies
    // 40 bytes into it.
    const std::size_t relocations = optional + offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory) +
                                    IMAGE_DIRECTORY_ENTRY_BASERELOC * sizeof(IMAGE_DATA_DIRECTORY);
    // Finds the file offset of a section's flags by name. If there is no such section it returns
    // the program's size, which the range check in the loop turns into a failure.
    const auto sectionFlags = [&](const char* name) {
        for (std::size_t i = 0; i < headers.sections.size(); ++i) {
            if (std::strncmp(reinterpret_cast<const char*>(headers.sections[i].Name), name, IMAGE_SIZEOF_SHORT_NAME) ==
                0)
                return headers.sectionsAt + i * sizeof(IMAGE_SECTION_HEADER) +
                       offsetof(IMAGE_SECTION_HEADER, Characteristics);
        }
        return built.size();
    };

    // Each row changes one field of 2 or 4 bytes: the clear bits go first, then the set bits are
    // added. Making .text writable or .data executable supplies the one bit that section normally
    // lacks.
    const struct {
        const char* change;
        std::size_t at; // where the field lies in the file
        std::size_t size;
        DWORD clear;      // bits taken away
        DWORD set;        // bits added
        const char* rule; // the start of the one fault expected
    } cases[] = {
        {"DYNAMIC_BASE cleared", dllFlags, 2, IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE, 0, "ASLR (BA2009"},
        {"HIGH_ENTROPY_VA cleared", dllFlags, 2, IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA, 0,
         "high-entropy ASLR (BA2015"},
        {"NX_COMPAT cleared", dllFlags, 2, IMAGE_DLLCHARACTERISTICS_NX_COMPAT, 0, "DEP (BA2016"},
        {"relocation directory's size zeroed", relocations + offsetof(IMAGE_DATA_DIRECTORY, Size), 4, 0xFFFFFFFF, 0,
         "relocation table (BA2009"},
        {"RELOCS_STRIPPED set", fileFlags, 2, 0, IMAGE_FILE_RELOCS_STRIPPED, "relocation table (BA2009"},
        {".text made writable", sectionFlags(".text"), 4, 0, IMAGE_SCN_MEM_WRITE, "no writable code (BA2021"},
        {".data made executable", sectionFlags(".data"), 4, 0, IMAGE_SCN_MEM_EXECUTE, "no writable code (BA2021"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        ASSERT_LE(c.at + c.size, built.size()) << "no such field in the built program";
        // A fresh copy for each case, so changes do not add up.
        std::vector<BYTE> image = built;
        // Starting from zero lets a 2-byte field fill the low half on this little-endian platform,
        // and only those bytes are written back. With flags of 0x0160, clearing DYNAMIC_BASE
        // (0x0040) leaves 0x0120.
        DWORD value = 0;
        std::memcpy(&value, image.data() + c.at, c.size);
        value = (value & ~c.clear) | c.set;
        std::memcpy(image.data() + c.at, &value, c.size);

        const std::vector<std::string> faults = HardeningFaults(image);
        for (const std::string& fault : faults)
            std::printf("%-36s -> %s\n", c.change, fault.c_str());
        EXPECT_EQ(faults.size(), 1u);
        // The count above is not fatal, so an empty list can reach this point and must not be
        // indexed.
        if (!faults.empty()) {
            // Searching backwards from position 0 matches only at the very start. That keeps "ASLR
            // (BA2009" apart from the line beginning "high-entropy ASLR".
            EXPECT_EQ(faults[0].rfind(c.rule, 0), 0u) << faults[0];
        }
    }
}

} // namespace
