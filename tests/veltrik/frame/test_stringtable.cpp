/*
 * Checks the lookup of texts by numeric id and the packing of a dotted version text into one
 * number. GetString needs a stored module handle and copies the text into a buffer shared by all
 * fetches, while FindStringText reads the table directly and works without the handle. Tests on
 * the StringTable fixture run with a handle in place; the module test swaps it and puts it back.
 * The version tests use neither the table nor the handle.
 */
#include "stringsfixture.h"

#include <set>
#include <string>

namespace {

using StringTable = WithModuleInstance;

TEST_F(StringTable, TextsAreExactToTheCharacter)
{
    struct Case {
        UINT id;
        const wchar_t* text;
    };
    // Trailing blanks belong to the texts: 1050 ends in one and 1052 in two, so trimming either
    // would fail here. Ids 1069 and 3050 share a text, so a text does not identify its id.
    const Case cases[] = {
        {1, L"Static Float"},
        {2, L"Animation"},
        {64, L"IDS_HELPER_TURN_OFFSET"},
        {256, L"Vertical Offset"},
        {263, L"bmp (*.bmp)|*.bmp|gif (*.gif)|*.gif|jpeg (*.jpeg)|*.jpeg|jpg (*.jpg)|*.jpg|png (*.png)|*.png|tiff (*.tiff)"
              L"|*.tiff|"},
        {316, L"AddTarget - Target needs to be controller or subAnim, got:  "},
        {319, L"Invalid Variable Name "},
        {497, L"Can't Assign Controller"},
        {635, L"Mod"},
        {638, L"Foot Roll"},
        {763, L"Reset Transform"},
        {768, L"Icosahedron"},
        {1028, L"This bake operation will reset all the controllers in the scene and remove all the Veltrik components, "
               L"do you want to continue?"},
        {1050, L"Parameters "},
        {1051, L"General  "},
        {1052, L"Parameters  "},
        {1069, L"Components"},
        {3050, L"Components"},
        {3055, L"Inner Out Tangents"},
    };
    for (const Case& c : cases) {
        const MCHAR* text = GetString(c.id);
        // Must be fatal, because building a std::wstring from a null pointer is undefined.
        ASSERT_NE(text, nullptr) << c.id;
        EXPECT_EQ(std::wstring(text), std::wstring(c.text)) << c.id;
    }
}

TEST_F(StringTable, IdsWithoutTextGiveNull)
{
    // Mostly the ids just outside the filled ranges, such as 636 and 637 between 635 and 638, plus
    // 0 and the largest signed and unsigned values.
    for (UINT id : {0u, 636u, 637u, 764u, 767u, 1070u, 2000u, 3049u, 3056u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        EXPECT_EQ(GetString(id), nullptr) << id;
        EXPECT_EQ(Veltrik::FindStringText(id), nullptr) << id;
    }
}

TEST(StringTableContents, HoldsExactlyTheDocumentedIds)
{
    std::set<UINT> expected;
    // Both ends are inclusive: 635 + 126 + 302 + 6 = 1069 ids. Adding or removing a text means
    // changing these ranges and both counts.
    for (auto [first, last] : {std::pair{1u, 635u}, {638u, 763u}, {768u, 1069u}, {3050u, 3055u}})
        for (UINT id = first; id <= last; ++id)
            expected.insert(id);
    ASSERT_EQ(expected.size(), 1069u);

    std::set<UINT> actual;
    for (const Veltrik::StringTableEntry& e : Veltrik::StringTableEntries()) {
        actual.insert(e.id);
        ASSERT_NE(e.text, nullptr) << e.id;
        EXPECT_NE(e.text[0], L'\0') << e.id;
    }
    // The set swallows repeated ids, so the entry count is what exposes a duplicate.
    EXPECT_EQ(Veltrik::StringTableEntries().size(), 1069u);
    EXPECT_EQ(actual, expected);
}

TEST(StringTableContents, LongestTextIs1028AndFitsTheBuffer)
{
    std::size_t longest = 0;
    UINT longestId = 0;
    for (const Veltrik::StringTableEntry& e : Veltrik::StringTableEntries()) {
        const std::size_t n = std::wstring(e.text).size();
        // Strictly greater, so the first of several equally long texts would be kept.
        if (n > longest) {
            longest = n;
            longestId = e.id;
        }
    }
    EXPECT_EQ(longestId, 1028u);
    // Strictly less, which leaves a place for the terminating null.
    EXPECT_LT(longest, Veltrik::kStringBufferSize);
}

TEST_F(StringTable, FetchesShareOneBuffer)
{
    const MCHAR* first = GetString(1);
    ASSERT_NE(first, nullptr);
    const std::wstring kept = first;  // what a caller that keeps the text does
    const MCHAR* second = GetString(3055);
    ASSERT_NE(second, nullptr);
    // Same pointer: the second fetch has overwritten what first points to, so a caller must copy a
    // text before fetching another.
    EXPECT_EQ(first, second);
    EXPECT_EQ(std::wstring(first), L"Inner Out Tangents");
    EXPECT_EQ(kept, L"Static Float");

    // A shorter text after a longer one is terminated at its own end.
    GetString(1028);
    EXPECT_EQ(std::wstring(GetString(2)), L"Animation");

    // The table's own text is never touched by fetches.
    EXPECT_EQ(std::wstring(Veltrik::FindStringText(1)), L"Static Float");
}

TEST(StringTableModule, FetchBeforeModuleHandleIsStoredGivesNull)
{
    // The handle is shared by the whole process and is restored on the last line. The checks
    // between are non-fatal so that a failure still reaches it.
    const HINSTANCE saved = Veltrik::GetModuleInstance();
    Veltrik::SetModuleInstance(nullptr);
    EXPECT_EQ(GetString(1), nullptr);
    EXPECT_EQ(GetString(636), nullptr);
    EXPECT_EQ(std::wstring(Veltrik::FindStringText(1)), L"Static Float");
    // Any non-null pointer serves as a handle here. It points to a local, so it must not stay
    // stored after the test returns.
    int handle = 0;
    Veltrik::SetModuleInstance(&handle);
    EXPECT_NE(GetString(1), nullptr);
    Veltrik::SetModuleInstance(saved);
}

TEST(VersionNumber, FromTheProductVersion)
{
    EXPECT_EQ(std::wstring(Veltrik::kVersionText), L"2.00.01");
    // Major * 10000 + minor * 100 + patch: 2 * 10000 + 0 * 100 + 1 = 20001.
    EXPECT_EQ(GetVersionNumber(), 20001u);
}

TEST(VersionNumber, ReadsLikeScanf)
{
    struct Case {
        const wchar_t* text;
        ULONG number;
    };
    // Numbers read before a mismatch still count: "2-1.3" gives 2, then the minus fails against
    // the expected dot, leaving 20000.
    const Case cases[] = {
        {L"2.00.01", 20001},
        {L"3", 30000},             // numbers missing after the first count as 0
        {L"1.2", 10200},
        {L"4.5.6.7", 40506},       // anything after the patch is ignored
        {L" 7. 8. 9", 70809},      // %d skips leading white space
        {L"2.x.5", 20000},         // reading stops at the first mismatch
        {L"2-1.3", 20000},
        {L"", 0},                  // not even the first number
        {L"v2.00.01", 0},
        {L".1.2", 0},
        {nullptr, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Veltrik::VersionNumberFromText(c.text), c.number) << (c.text ? c.text : L"(null)");
}

TEST(VersionNumber, HugeNumbersDoNotOverflowTheReader)
{
    // Clamped to int range: 2147483647 * 10000 taken modulo 2^32.
    const ULONG expected = static_cast<ULONG>(2147483647ll * 10000);
    EXPECT_EQ(Veltrik::VersionNumberFromText(L"99999999999999999999999999"), expected);
}

}  // namespace
