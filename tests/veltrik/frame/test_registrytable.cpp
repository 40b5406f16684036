/*
 * Checks the registry table itself: the order of its entries, the uniqueness of their keys and the
 * texts derived from them. Most tests walk kRegistryTable directly and hold it against the two
 * lookups, RegistryEntryAt by index and FindRegistryEntry by superclass and class id together.
 * Others pin single entries that follow a rule of their own. The last test resolves display texts
 * and therefore runs on the WithModuleInstance fixture. The tests only read the table and pass
 * nothing on to each other.
 */
#include "registrytable.h"
#include "stringsfixture.h"

#include <climits>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace {

using namespace Veltrik;

// The index stored in an entry must equal its position. The lookup must also return the address of
// the table's own element, not of a copy.
TEST(RegistryTable, SixtyEightEntriesByIndex)
{
    ASSERT_EQ(kRegistryTable.size(), 68u);
    for (int i = 0; i < 68; ++i) {
        const RegistryEntry* e = RegistryEntryAt(i);
        ASSERT_NE(e, nullptr) << i;
        EXPECT_EQ(e->index, i);
        EXPECT_EQ(e, &kRegistryTable[static_cast<unsigned>(i)]);
    }
    for (int i : {68, 69, 1000, -1, -68, INT_MIN, INT_MAX})
        EXPECT_EQ(RegistryEntryAt(i), nullptr) << i;
    // The first and last entries are pinned by their narrow class names, which differ from the
    // shown ones: entry 67 is "RotationXYZ" here and "Rotation XYZ" to the user.
    EXPECT_EQ(std::string(RegistryEntryAt(0)->className), "StaticFloat");
    EXPECT_EQ(std::string(RegistryEntryAt(67)->className), "RotationXYZ");
}

TEST(RegistryTable, SuperclassAndClassIdTogetherAreUnique)
{
    std::set<std::pair<ULONG, std::pair<ULONG, ULONG>>> seen;
    for (const RegistryEntry& e : kRegistryTable) {
        EXPECT_TRUE(seen.insert({e.superClassId, {e.classId.a, e.classId.b}}).second) << e.index;
        // Compares addresses: if two entries had the same key, the lookup could return only one of
        // them and the other would fail here.
        EXPECT_EQ(FindRegistryEntry(e.superClassId, e.classId), &e) << e.index;
    }
    // This class id is in the table, but under the matrix and the rotation controller. Finding
    // nothing under the float controller proves that the lookup also compares the superclass.
    EXPECT_EQ(FindRegistryEntry(SuperClass::kFloatController, {0x45596D56, 0x1E847B60}), nullptr);
    EXPECT_EQ(FindRegistryEntry(SuperClass::kFloatController, {0, 0}), nullptr);
}

// Counts how often each class id occurs without its superclass, then shows that the lookup tells
// the two owners of each repeated id apart.
TEST(RegistryTable, ThreeClassIdPairsRepeatUnderOtherSuperclasses)
{
    std::map<std::pair<ULONG, ULONG>, int> uses;
    for (const RegistryEntry& e : kRegistryTable)
        ++uses[{e.classId.a, e.classId.b}];
    std::set<std::pair<ULONG, ULONG>> repeated;
    for (auto [id, n] : uses) {
        EXPECT_LE(n, 2);
        if (n == 2)
            repeated.insert(id);
    }
    const std::set<std::pair<ULONG, ULONG>> expected = {
        {0x45596D56, 0x1E847B60}, {0x45596D56, 0x1E847B68}, {0x45596D56, 0x1E847F0A}};
    EXPECT_EQ(repeated, expected);

    struct Case {
        ULONG superClassId;
        RegistryClassId classId;
        const char* className;
    };
    // Three repeated ids with two owners each give the six cases.
    const Case cases[] = {
        {SuperClass::kMatrixController, {0x45596D56, 0x1E847B60}, "IKFKChain"},
        {SuperClass::kRotationController, {0x45596D56, 0x1E847B60}, "RotationConnection"},
        {SuperClass::kRotationController, {0x45596D56, 0x1E847B68}, "DummyRotation"},
        {SuperClass::kReferenceTarget, {0x45596D56, 0x1E847B68}, "AnimLayersLocalWeights"},
        {SuperClass::kReferenceTarget, {0x45596D56, 0x1E847F0A}, "UI2DSpinner"},
        {SuperClass::kFloatController, {0x45596D56, 0x1E847F0A}, "PoseKitHolder"},
    };
    for (const Case& c : cases) {
        const RegistryEntry* e = FindRegistryEntry(c.superClassId, c.classId);
        ASSERT_NE(e, nullptr) << c.className;
        EXPECT_EQ(std::string(e->className), c.className);
    }
}

TEST(RegistryTable, AllButMsgCheckerShareTheFirstWords)
{
    for (const RegistryEntry& e : kRegistryTable) {
        const bool ours = e.classId.a == 0x45596D56 || e.classId.a == 0x45596D57 || e.classId.a == 0x45596D58;
        // Comparing two truth values checks both directions: MsgChecker must have a foreign first
        // word, and no other entry may have one.
        EXPECT_EQ(ours, std::string(e.className) != "MsgChecker") << e.index;
    }
    const RegistryEntry* checker = RegistryEntryAt(2);
    EXPECT_EQ(checker->classId, (RegistryClassId{0x8443DFA5, 0x3F434885}));
    EXPECT_EQ(checker->superClassId, SuperClass::kReferenceTarget);
}

// Entries 28 and 29 share the class name and string id 322. Only the superclass and the public
// flag are compared as different here.
TEST(RegistryTable, TheRigSystemHasTwoDescriptors)
{
    const RegistryEntry* helper = RegistryEntryAt(28);
    const RegistryEntry* object = RegistryEntryAt(29);
    EXPECT_EQ(std::string(helper->className), "RigSystem");
    EXPECT_EQ(std::string(object->className), "RigSystem");
    EXPECT_EQ(helper->superClassId, SuperClass::kHelperObject);
    EXPECT_EQ(object->superClassId, SuperClass::kGeometricObject);
    EXPECT_FALSE(helper->isPublic);
    EXPECT_TRUE(object->isPublic);
    EXPECT_EQ(helper->classNameStringId, 322u);
    EXPECT_EQ(object->classNameStringId, 322u);
}

TEST(RegistryTable, SixCustomAttributesTakeTheirClassNameAsInternalName)
{
    std::set<int> attributes;
    for (const RegistryEntry& e : kRegistryTable) {
        if (!e.internalName)
            attributes.insert(e.index);
        // Holds both ways: a custom attribute has no internal name, and an entry without one is a
        // custom attribute.
        EXPECT_EQ(e.superClassId == SuperClass::kCustomAttribute, !e.internalName) << e.index;
    }
    EXPECT_EQ(attributes, (std::set<int>{37, 38, 39, 40, 41, 52}));
}

using RegistryTexts = WithModuleInstance;

TEST_F(RegistryTexts, DescriptorAnswers)
{
    for (const RegistryEntry& e : kRegistryTable) {
        const MCHAR* name = RegistryClassName(e);
        ASSERT_NE(name, nullptr) << e.index;
        EXPECT_NE(name[0], L'\0') << e.index;
    }

    struct Case {
        int index;
        const wchar_t* className;
        const wchar_t* category;
        const wchar_t* internalName;
    };
    // The samples cover the special cases: an empty category (15), an internal name unlike the
    // class name (22), a null internal name that falls back on the class name (37, 52), and one
    // that keeps its space (67).
    const Case cases[] = {
        {0, L"Static Float", L"Animation", L"StaticFloat"},
        {2, L"MsgChecker", L"Animation", L"MsgChecker"},
        {15, L"Control Helper", L"", L"ControlHelper"},
        {22, L"Vertical Offset", L"Animation", L"UIAction"},
        {29, L"Rig", L"", L"Rig"},
        {37, L"LimbAttrib", L"", L"LimbAttrib"},
        {44, L"Rig Transform", L"Animation", L"RigTransform"},
        {48, L"Mirror Morph", L"", L"MirrorMorph"},
        {52, L"RootAttrib", L"", L"RootAttrib"},
        {64, L"Control Shape", L"Splines", L"ControlShape"},
        {66, L"Animation Layers Local Weights", L"Animation", L"AnimLayersLocalWeights"},
        {67, L"Rotation XYZ", L"Animation", L"Rotation XYZ"},
    };
    for (const Case& c : cases) {
        // Dereferenced without a check, so a case added above needs an index from 0 to 67.
        const RegistryEntry& e = *RegistryEntryAt(c.index);
        EXPECT_EQ(std::wstring(RegistryClassName(e)), c.className) << c.index;
        EXPECT_EQ(std::wstring(RegistryCategoryText(e)), c.category) << c.index;
        EXPECT_EQ(std::wstring(RegistryInternalName(e)), c.internalName) << c.index;
    }
}

}  // namespace
