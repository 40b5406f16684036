// The library's exports and the registry of the 68 class descriptors.
#include "registry.h"
#include "stringtable.h"
#include "veltrik.h"

#include "extra/msgchecker.h"

#include <orvane/classdir.h>
#include <orvane/pluginloader.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <climits>

#include <set>
#include <string>
#include <utility>

namespace OrvaneSDK::Util {
// Declared here by hand, without a header, so its name, namespace and parameter type have to match
// the definition in the library exactly. Otherwise the test binary does not link.
bool UsesLanguagePackLocale(HINSTANCE imageBase);
}

namespace {

enum Cat { A, N, S };  // "Animation", "", "Splines"

// One expected descriptor. A row carries no index of its own: its position in kExpected is the
// index passed to LibClassDesc, so a row inserted in the middle shifts the expectation of each one
// after it.
struct Row {
    ULONG superClass;
    // The two halves of the class id, in the order Class_ID takes them.
    ULONG a, b;
    const wchar_t* className;
    Cat category;
    const wchar_t* internalName;  // null: the class-name text
    bool isPublic;
};

// The registry as the host must see it, entry by entry.
const Row kExpected[68] = {
    {0x9003, 0x45596D56, 0x1E847B36, L"Static Float", A, L"StaticFloat", true},
    {0x9003, 0x45596D56, 0x1E847B37, L"Step Float", A, L"StepFloat", true},
    {0x200, 0x8443DFA5, 0x3F434885, L"MsgChecker", A, L"MsgChecker", true},
    {0x9008, 0x45596D56, 0x1E847B40, L"Stretch Constraint", A, L"StretchConstraint", true},
    {0x900C, 0x45596D56, 0x1E847B39, L"Aim Constraint", A, L"AimConstraint", true},
    {0x9003, 0x45596D56, 0x1E847B41, L"Float Expose TM", A, L"FloatExposeTM", true},
    {0x9003, 0x45596D56, 0x1E847B43, L"Float Connection", A, L"FloatConnection", true},
    {0x900D, 0x45596D56, 0x1E847B44, L"Scale Constraint", A, L"ScaleConstraint", true},
    {0x9008, 0x45596D56, 0x1E847B45, L"Transform Constraint", A, L"TransformConstraint", true},
    {0x900B, 0x45596D56, 0x1E847B50, L"Static Position", A, L"StaticPosition", true},
    {0x900C, 0x45596D56, 0x1E847B47, L"Static Rotation", A, L"StaticRotation", true},
    {0x900D, 0x45596D56, 0x1E847B48, L"Static Scale", A, L"StaticScale", true},
    {0x9008, 0x45596D56, 0x1E847B49, L"Static Transform", A, L"StaticTransform", true},
    {0x9008, 0x45596D56, 0x1E847B51, L"CurveIK Control", A, L"CurveIKControl", false},
    {0x9008, 0x45596D56, 0x1E847B52, L"CurveIK Chain", A, L"CurveIKChain", false},
    {0x50, 0x45596D57, 0x1E847B30, L"Control Helper", N, L"ControlHelper", true},
    {0x50, 0x45596D56, 0x1E847F00, L"UI Panel", N, L"UIPanel", true},
    {0x200, 0x45596D56, 0x1E847F01, L"UIGroup", A, L"UIGroup", true},
    {0x200, 0x45596D56, 0x1E847F03, L"UIImage", A, L"UIImage", true},
    {0x200, 0x45596D56, 0x1E847F04, L"UIPicker", A, L"UIPicker", true},
    {0x200, 0x45596D56, 0x1E847F0B, L"UIVisibility", A, L"UIVisibility", true},
    {0x200, 0x45596D56, 0x1E847F05, L"UIToggle", A, L"UIToggle", true},
    {0x200, 0x45596D56, 0x1E847F06, L"Vertical Offset", A, L"UIAction", true},
    {0x200, 0x45596D56, 0x1E847F07, L"UISlider", A, L"UISlider", true},
    {0x200, 0x45596D56, 0x1E847F08, L"UI2DSlider", A, L"UI2DSlider", true},
    {0x200, 0x45596D56, 0x1E847F09, L"UISpinner", A, L"UISpinner", true},
    {0x200, 0x45596D56, 0x1E847F0A, L"UI2DSpinner", A, L"UI2DSpinner", true},
    {0x9003, 0x45596D56, 0x1E847F99, L"UIPanel Holder", A, L"UIPanelHolder", false},
    {0x50, 0x45596D57, 0x1E847B40, L"Rig", N, L"Rig", false},
    {0x60, 0x45596D57, 0x1E847B41, L"Rig", N, L"Rig", true},
    {0x9008, 0x45596D56, 0x1E847B60, L"IKFK Chain", A, L"IKFKChain", false},
    {0x9008, 0x45596D56, 0x1E847B62, L"IKFK Control", A, L"IKFKControl", false},
    {0x9003, 0x45596D56, 0x1E847B63, L"IKFK Link", A, L"IKFKLink", false},
    {0x9008, 0x45596D56, 0x1E847B54, L"Parent Constraint", A, L"ParentConstraint", true},
    {0x9008, 0x45596D56, 0x1E847B55, L"Rotation Space", A, L"RotationSpace", true},
    {0x50, 0x45596D56, 0x1E847000, L"Pose Kit", N, L"PoseKit", true},
    {0x9003, 0x45596D56, 0x1E847F0A, L"Pose Kit Holder", A, L"PoseKitHolder", false},
    {0x1160, 0x45596D56, 0x1E848001, L"LimbAttrib", N, nullptr, true},
    {0x1160, 0x45596D56, 0x1E848002, L"CurveAttrib", N, nullptr, true},
    {0x1160, 0x45596D56, 0x1E848003, L"HeadAttrib", N, nullptr, true},
    {0x1160, 0x45596D56, 0x1E848004, L"FootAttrib", N, nullptr, true},
    {0x1160, 0x45596D56, 0x1E848005, L"LinkAttrib", N, nullptr, true},
    {0x9003, 0x45596D56, 0x1E847B56, L"Float Operation", A, L"FloatOperation", true},
    {0x9003, 0x45596D56, 0x1E847B57, L"Float Wave", A, L"FloatWave", true},
    {0x9008, 0x45596D56, 0x1E847B58, L"Rig Transform", A, L"RigTransform", true},
    {0x900B, 0x45596D56, 0x1E847B59, L"Position Connection", A, L"PositionConnection", true},
    {0x900C, 0x45596D56, 0x1E847B60, L"Rotation Connection", A, L"RotationConnection", true},
    {0x900D, 0x45596D56, 0x1E847B61, L"Scale Connection", A, L"ScaleConnection", true},
    {0x810, 0x45596D58, 0x1E847B01, L"Mirror Morph", N, L"MirrorMorph", true},
    {0x810, 0x45596D58, 0x1E847B02, L"CorrectiveMorph", N, L"CorrectiveMorph", true},
    {0x50, 0x45596D56, 0x1E847001, L"Dynamics", N, L"Dynamics", false},
    {0x810, 0x45596D58, 0x1E847B03, L"Animation Manager", N, L"AnimationManagerMod", true},
    {0x1160, 0x45596D56, 0x1E848006, L"RootAttrib", N, nullptr, true},
    {0x9008, 0x45596D56, 0x1E847B64, L"Root Constraint", A, L"RootConstraint", true},
    {0x9003, 0x45596D56, 0x1E847B65, L"Twist Poses Float", A, L"TwistPosesFloat", true},
    {0x900C, 0x45596D56, 0x1E847B66, L"Twist Poses Rotation", A, L"TwistPosesRotation", true},
    {0x200, 0x45596D56, 0x1E847F0C, L"UI Label", A, L"UILabel", true},
    {0x9003, 0x45596D56, 0x1E847B67, L"Dummy Float", A, L"DummyFloat", false},
    {0x900C, 0x45596D56, 0x1E847B68, L"Dummy Rotation", A, L"DummyRotation", false},
    {0x200, 0x45596D56, 0x1E847B69, L"Animation Layers", A, L"AnimationLayers", false},
    {0x9003, 0x45596D56, 0x1E847B70, L"Float Layers", A, L"FloatLayers", false},
    {0x900B, 0x45596D56, 0x1E847B71, L"Position Layers", A, L"PositionLayers", false},
    {0x900C, 0x45596D56, 0x1E847B72, L"Rotation Layers", A, L"RotationLayers", false},
    {0x900D, 0x45596D56, 0x1E847B73, L"Scale Layers", A, L"ScaleLayers", false},
    {0x40, 0x45596D57, 0xED40C435, L"Control Shape", S, L"ControlShape", true},
    {0x810, 0x45596D58, 0x03397FDC, L"IKFK Display", N, L"IKFKDisplayMod", true},
    {0x200, 0x45596D56, 0x1E847B68, L"Animation Layers Local Weights", A, L"AnimLayersLocalWeights", false},
    {0x900C, 0x45596D56, 0x1E847B74, L"Rotation XYZ", A, L"Rotation XYZ", true},
};

// Makes a null answer visible as "<null>". Building a wstring from a null pointer is undefined
// behaviour, and mapping null to an empty text would let it pass for the empty category.
std::wstring Text(const MCHAR* s) { return s ? std::wstring(s) : std::wstring(L"<null>"); }

// Finds where the library is loaded by asking the dynamic linker which image holds LibClassDesc.
// This does not go through the library's own stored handle, so it can serve as the reference for
// that handle.
HINSTANCE LibraryImageBase()
{
    Dl_info info{};
    // dladdr returns zero when no loaded image holds the address; the caller then gets null and
    // must check for it.
    return dladdr(reinterpret_cast<void*>(&LibClassDesc), &info) ? info.dli_fbase : nullptr;
}

TEST(Registry, ExportsAnswerAsTheHostExpects)
{
    // Both sides are compared as wide strings, so the text counts and not the address of the
    // literal.
    EXPECT_EQ(std::wstring(LibDescription()), L"Veltrik");
    EXPECT_EQ(LibNumberClasses(), 68);
    EXPECT_EQ(LibVersion(), 0x55F03700u);
    EXPECT_EQ(LibInitialize(), TRUE);
    EXPECT_EQ(LibShutdown(), TRUE);
    // The export answers an unsigned long while TRUE is a signed constant; the cast keeps the
    // comparison between equal types.
    EXPECT_EQ(CanAutoDefer(), static_cast<ULONG>(TRUE));
    // Nothing is compared here: the call only has to return.
    LibInit();
}

// Compares the handle the library keeps with the load address found by LibraryImageBase, then uses
// that address to ask about the locale.
TEST(Registry, LoadStepStoredTheModuleHandleAfterTheLocaleSwitch)
{
    const HINSTANCE base = LibraryImageBase();
    // Stops the test on null. Without this, a failed lookup and a handle that was never stored
    // would both be null and compare equal.
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(Veltrik::GetModuleInstance(), base);
    EXPECT_TRUE(OrvaneSDK::Util::UsesLanguagePackLocale(base));
    ASSERT_NE(GetString(2), nullptr) << "the string table answers from the start";
}

// Walks the 68 indices and holds each descriptor against its row. Two sets run along with the
// walk: one shows that no two indices share a descriptor object, the other that no two share a
// superclass and class id.
TEST(Registry, EveryEntryAnswersAsTheTableSays)
{
    const std::wstring animation = Text(GetString(2));
    // The rows of category A are compared with this very text, so it is pinned to a literal first.
    // A wrong string in the table could otherwise agree with itself in the loop.
    ASSERT_EQ(animation, L"Animation");
    std::set<ClassDesc*> distinct;
    // The superclass is part of the key because a class id alone may repeat: 0x45596D56,
    // 0x1E847B60 belongs to entry 30 under 0x9008 and to entry 46 under 0x900C.
    std::set<std::pair<ULONG, std::pair<ULONG, ULONG>>> classes;
    for (int i = 0; i < 68; ++i) {
        // Adds the index to each failure message of this pass, since the checks below mostly do
        // not print it.
        SCOPED_TRACE("entry " + std::to_string(i));
        const Row& row = kExpected[i];
        ClassDesc* cd = LibClassDesc(i);
        // Ends the whole walk on null, because the lines below dereference the pointer.
        ASSERT_NE(cd, nullptr);
        EXPECT_EQ(LibClassDesc(i), cd) << "the same descriptor on every call";
        EXPECT_TRUE(distinct.insert(cd).second);
        EXPECT_TRUE(classes.insert({cd->SuperClassID(), {cd->ClassID().PartA(), cd->ClassID().PartB()}}).second);

        EXPECT_EQ(cd->SuperClassID(), row.superClass);
        EXPECT_EQ(cd->ClassID(), Class_ID(row.a, row.b));
        EXPECT_EQ(Text(cd->ClassName()), row.className);
        // Category N means an empty text and not null: a null answer comes out of Text as "<null>"
        // and fails against it.
        const std::wstring category = row.category == A ? animation : row.category == S ? L"Splines" : L"";
        EXPECT_EQ(Text(cd->Category()), category);
        // A null in the row falls back on the class name, as for LimbAttrib. Entry 22 shows why
        // the two are kept apart: its class name is "Vertical Offset", its internal name
        // "UIAction".
        EXPECT_EQ(Text(cd->InternalName()), row.internalName ? row.internalName : row.className);
        // Compares with exactly 1 or 0, so another nonzero answer fails too.
        EXPECT_EQ(cd->IsPublic(), row.isPublic ? 1 : 0);
        EXPECT_EQ(cd->HInstance(), Veltrik::GetModuleInstance());
        EXPECT_NE(dynamic_cast<ClassDesc2*>(cd), nullptr);
        // The first call picks the getter of the entry, the second pair of brackets runs it. It
        // must hand out the same object as the export, not an equal one.
        EXPECT_EQ(cd, Veltrik::RegistryDescGetter(i)());
        // Every descriptor's class is in the host's class directory under its superclass and class id.
        EXPECT_EQ(ClassDirectory::GetInstance().FindClass(row.superClass, Class_ID(row.a, row.b)), cd);
    }
    EXPECT_EQ(classes.size(), 68u);
}

// The bounds are tried on both sides: 68 is the first index past the end and -1 the last before
// the start, while the extremes of int catch index arithmetic that wraps or narrows.
TEST(Registry, IndicesOutsideTheTableGiveNull)
{
    for (int i : {68, 69, 1000, -1, -68, INT_MIN, INT_MAX})
        EXPECT_EQ(LibClassDesc(i), nullptr) << i;
    // The getter itself must be null here, so callers have to check it before they call it.
    EXPECT_EQ(Veltrik::RegistryDescGetter(-1), nullptr);
    EXPECT_EQ(Veltrik::GetPlaceholderDesc(68), nullptr);
}

// The loop looks only at entries that still report themselves as placeholders, so it covers fewer
// of them as real classes take their places. Creation of a real instance is checked for entry 2.
TEST(Registry, PlaceholdersStandForClassesNotBuiltYet)
{
    // A placeholder creates nothing; every class that took its entry over creates instances of its own class.
    for (int i = 0; i < 68; ++i) {
        ClassDesc* cd = LibClassDesc(i);
        if (Veltrik::IsPlaceholderDesc(cd)) {
            EXPECT_EQ(cd->Create(FALSE), nullptr) << i;
            EXPECT_EQ(cd->Create(TRUE), nullptr) << i;
        }
    }
    // The message checker is built: its entry makes a real checker.
    ClassDesc* checkerDesc = LibClassDesc(2);
    EXPECT_FALSE(Veltrik::IsPlaceholderDesc(checkerDesc));
    Animatable* made = checkerDesc->Create(FALSE);
    ASSERT_NE(made, nullptr);
    // Create returns the base type; the cast proves that the object really is a MsgChecker before
    // its own members are used.
    auto* checker = dynamic_cast<MsgChecker*>(made);
    ASSERT_NE(checker, nullptr);
    // The ids are given twice, by the object and by its descriptor, and the two sources must
    // agree.
    EXPECT_EQ(checker->ClassID(), checkerDesc->ClassID());
    EXPECT_EQ(checker->SuperClassID(), checkerDesc->SuperClassID());
    EXPECT_EQ(ClassDirectory::GetInstance().FindClassByScriptName(L"MsgChecker"), checkerDesc);
    // The script name has an underscore where the internal name "Rotation XYZ" has a space.
    EXPECT_EQ(ClassDirectory::GetInstance().FindClassByScriptName(L"Rotation_XYZ"), LibClassDesc(67));
    // The flush follows at once, so that no deletion put off by this test is left for a later one.
    // The checker must not be touched after this line.
    checker->DeleteMe();
    OrvaneSDK::FlushDeferredDeletions();
}

// Loads the library the way the host does and compares pointers, which match only if the loader
// got the same image this test calls into. The last loop searches the directory's problems for
// "0x45596D5", cut one digit short so that it matches the first words ending in 56, 57 and 58, and
// for the first word of MsgChecker.
TEST(Registry, HostLoaderSeesTheSameDescriptors)
{
    OrvaneSDK::LoadedPlugin plugin;
    std::string error;
    ASSERT_TRUE(OrvaneSDK::LoadPlugin(VELTRIK_BINARY_DIR "/libveltrik.so", plugin, error)) << error;
    // Asserted and not just expected, because the loop below indexes the list up to 67.
    ASSERT_EQ(plugin.classes.size(), 68u);
    for (int i = 0; i < 68; ++i)
        EXPECT_EQ(plugin.classes[static_cast<size_t>(i)], LibClassDesc(i)) << i;
    // None of the plug-in's classes was refused by the directory.
    for (const std::wstring& problem : ClassDirectory::GetInstance().Problems())
        if (problem.find(L"0x45596D5") != std::wstring::npos || problem.find(L"0x8443DFA5") != std::wstring::npos)
            ADD_FAILURE() << std::string(problem.begin(), problem.end());
}

}  // namespace
