// The catalogue of control shapes: names and the type list sorted by display name.
#include "helpers/shapecatalog.h"
#include "shapes_fixture.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace shapetest;

using ShapeCatalogue = WithStrings;

// Checks the list against a hand-written order, then maps each row's type back to its name, so a
// name paired with the wrong type fails too.
TEST_F(ShapeCatalogue, SortedTypeListReadsInOrdinalNameOrder)
{
    // A space sorts before any letter and a prefix before the longer name, so "Cross Flat"
    // precedes "Cylinder" and "Arrow" comes first.
    const std::vector<std::wstring> expected = {
        L"Arrow",         L"Arrow Circle",  L"Arrow Cross",    L"Arrow Cylinder", L"Arrow Double", L"Arrow Mixed",
        L"Axis Tripod",   L"Box",           L"Character",      L"Circle",         L"Circle Half",  L"Circle Pointy",
        L"Cone",          L"Cross",         L"Cross Asterisk", L"Cross Diagonal", L"Cross Flat",   L"Cylinder",
        L"Diamond",       L"Donut",         L"Drop",           L"Eye",            L"Face",         L"Foot",
        L"Four Arrows",   L"Four Pyramids", L"Four Triangles", L"Gear",           L"Hand",         L"IKFK",
        L"Lips",          L"None",          L"Nose",           L"Peanut",         L"Rectangle",    L"Shoe",
        L"Sphere",        L"Sphere Geo",    L"Sphere Hemi",    L"Sphere Icosa",   L"Star",         L"Star Smooth",
        L"Triangle"};
    const std::vector<ControlShapeTypeEntry> rows = GetSortedControlShapeTypes();
    // Must stop the test on a mismatch, because the loop indexes expected by the row count.
    ASSERT_EQ(rows.size(), expected.size());
    std::set<int> types;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].name, expected[i]) << "row " << i;
        EXPECT_EQ(rows[i].name, GetControlShapeTypeName(rows[i].type));
        // The set drops repeats, so two rows sharing a type would leave it smaller than the list.
        types.insert(rows[i].type);
    }
    EXPECT_EQ(types.size(), 43u);  // every type exactly once
    // "IKFK" sorts before "Lips" and after "Hand": upper case letters come before lower case ones.
    EXPECT_EQ(rows[29].type, static_cast<int>(ControlShapeType::IKFK));
    // The display name here is "Sphere Hemi", although the enumerator says SphereHalf.
    EXPECT_EQ(rows[38].type, static_cast<int>(ControlShapeType::SphereHalf));
}

TEST_F(ShapeCatalogue, NamesOfTypes)
{
    struct Case {
        int type;
        const wchar_t* script;
        const wchar_t* display;
    };
    // Types 0 and 42 are the two ends of the valid range; type 10 has script and display names
    // that differ in more than a space.
    for (const Case& c : {Case{0, L"None", L"None"}, Case{9, L"Sphere", L"Sphere"},
                          Case{10, L"SphereHalf", L"Sphere Hemi"}, Case{37, L"IKFK", L"IKFK"},
                          Case{42, L"Diamond", L"Diamond"}}) {
        // Compares characters; EXPECT_EQ on two wide C strings would compare their addresses.
        EXPECT_STREQ(GetControlShapeTypeScriptName(c.type), c.script);
        EXPECT_EQ(GetControlShapeTypeName(c.type), c.display);
    }
    // -1 and 43 lie just outside the range. Each lookup fails in its own way: null script name,
    // empty display name, string id 0.
    for (int bad : {-1, 43, 1000}) {
        EXPECT_EQ(GetControlShapeTypeScriptName(bad), nullptr);
        EXPECT_EQ(GetControlShapeTypeName(bad), L"");
        EXPECT_EQ(GetControlShapeTypeStringId(bad), 0u);
        EXPECT_FALSE(IsControlShapeType(bad));
    }
    EXPECT_EQ(kDefaultControlShapeType, 9);
}
