// The registry of the plug-in's 68 classes as plain data: what each class descriptor answers to the host.
//
// A class is identified by its superclass id and class id together: three class-id pairs stand under two
// superclasses each, so never look a class up by its class id alone.
#pragma once

#include <orvane/base.h>

#include <array>

namespace Veltrik {

// Host superclass ids of the registered classes.
namespace SuperClass {
// A row's superclass id also fixes its category and whether it has an internal name; FollowsKind
// in registrytable.cpp holds that rule. A constant added here needs a case there before a row can
// use it.
inline constexpr ULONG kShape = 0x40;
inline constexpr ULONG kHelperObject = 0x50;
// Row 29 is the one entry of this kind. It creates the same class, RigSystem, as helper row 28,
// which is why the two rows need different superclass ids or class ids to be told apart.
inline constexpr ULONG kGeometricObject = 0x60;
// These rows are not controllers, yet they report the Animation category as the controllers do.
inline constexpr ULONG kReferenceTarget = 0x200;
inline constexpr ULONG kObjectSpaceModifier = 0x810;
// The one kind whose rows must leave internalName null; RegistryInternalName then falls back to
// the class-name text.
inline constexpr ULONG kCustomAttribute = 0x1160;
// The five controller kinds from here on share one rule: Animation category and a non-null
// internal name.
inline constexpr ULONG kFloatController = 0x9003;
inline constexpr ULONG kMatrixController = 0x9008;
inline constexpr ULONG kPositionController = 0x900B;
inline constexpr ULONG kRotationController = 0x900C;
inline constexpr ULONG kScaleController = 0x900D;
}  // namespace SuperClass

// A class id: two 32-bit words.
struct RegistryClassId {
    // Neither word identifies a class alone. Rows 3 and 28 both have 0x1E847B40 in b and differ in
    // a, while most rows share the same a.
    ULONG a = 0;
    ULONG b = 0;
    // The defaulted comparison checks both words, and being constexpr it can run inside the
    // static_assert that looks for duplicate keys.
    friend constexpr bool operator==(const RegistryClassId&, const RegistryClassId&) = default;
};

// What a descriptor's Category answers.
enum class RegistryCategory : unsigned char {
    Animation,  // string 2 (controllers and reference targets)
    None,       // the empty text (helpers, objects, modifiers, custom attributes)
    Splines,    // the literal L"Splines" (ControlShape only)
};

// No row uses 2 as its own classNameStringId; the id is shared by the whole Animation category.
inline constexpr UINT kCategoryAnimationStringId = 2;
// A literal lasts for the whole run and needs no module handle, unlike the texts fetched by id.
inline constexpr const wchar_t* kCategorySplinesText = L"Splines";

// A plain aggregate whose rows are written by position, so the order of these fields is the order
// of the values in each table row. Adding or moving a field means editing the rows too. The
// pointers refer to string literals, so an entry owns nothing and can be copied freely.
struct RegistryEntry {
    // Repeats the row's position in the table; a static_assert in registrytable.cpp keeps the two
    // equal.
    int index;                     // position in the registry, as LibClassDesc is asked for it
    // Not a key: rows 28 and 29 both say "RigSystem". It can also differ from the internal name,
    // as in row 48 with "MirrorMorphMod" against L"MirrorMorph".
    const char* className;         // the class the descriptor creates
    // Forms the lookup key together with classId; no two rows may have the same pair.
    ULONG superClassId;
    RegistryClassId classId;
    // The ids do not follow the row order (row 20 has 780, row 21 has 255) and may repeat: rows 28
    // and 29 both use 322. Take the id from the row and never compute it from the index.
    UINT classNameStringId;        // string-table id of ClassName (fetched anew on every call)
    // Must agree with superClassId, or the build stops at AllFollowKind.
    RegistryCategory category;
    // Usually the same text as className, but not reliably so: row 44 creates RigControl and
    // reports L"RigTransform", and row 67 has a space in L"Rotation XYZ". Read this field instead
    // of widening className.
    const wchar_t* internalName;   // null for the custom attributes, whose InternalName is their class-name text
    // Differs even between rows of one class: RigSystem is public as the geometric object in row
    // 29 and not as the helper in row 28.
    bool isPublic;                 // IsPublic: creatable from the host's create and assign lists
    // This is the function's name as text, not a pointer, so the compiler does not check it
    // against the real getter. Null does not mean that there is no getter: row 0 has null here,
    // and GetStaticFloatDesc is still declared in registry.h.
    const char* descriptorGetter;  // subsystem function returning the descriptor; null when the class's own file has it
};

// Must equal both the number of rows below and kNumberClasses. Too many rows do not compile. Too
// few would leave zeroed rows at the end, whose index of 0 does not match their position, so
// IndicesArePositions stops the build.
inline constexpr int kRegistrySize = 68;

// Row 44 reads as: class RigControl, a matrix controller with class id {0x45596D56, 0x1E847B58},
// name text in string 739, Animation category, internal name L"RigTransform", public, no getter
// name. Row numbers are also written out in the getters of registry.cpp and in descriptor
// constructors, so a new class belongs at the end, where the existing numbers stay valid. Being an
// inline variable, the table is one object for the whole library, and pointers to its rows compare
// equal whichever file obtained them.
inline constexpr std::array<RegistryEntry, kRegistrySize> kRegistryTable = {{
    {0, "StaticFloat", SuperClass::kFloatController, {0x45596D56, 0x1E847B36}, 1, RegistryCategory::Animation, L"StaticFloat", true, nullptr},
    {1, "StepFloat", SuperClass::kFloatController, {0x45596D56, 0x1E847B37}, 3, RegistryCategory::Animation, L"StepFloat", true, nullptr},
    {2, "MsgChecker", SuperClass::kReferenceTarget, {0x8443DFA5, 0x3F434885}, 6, RegistryCategory::Animation, L"MsgChecker", true, nullptr},
    {3, "StretchConstraint", SuperClass::kMatrixController, {0x45596D56, 0x1E847B40}, 104, RegistryCategory::Animation, L"StretchConstraint", true, nullptr},
    {4, "AimConstraint", SuperClass::kRotationController, {0x45596D56, 0x1E847B39}, 105, RegistryCategory::Animation, L"AimConstraint", true, nullptr},
    {5, "FloatExposeTM", SuperClass::kFloatController, {0x45596D56, 0x1E847B41}, 106, RegistryCategory::Animation, L"FloatExposeTM", true, "GetFloatExposeTMDesc"},
    {6, "FloatConnection", SuperClass::kFloatController, {0x45596D56, 0x1E847B43}, 117, RegistryCategory::Animation, L"FloatConnection", true, "GetFloatConnectionDesc"},
    {7, "ScaleConstraint", SuperClass::kScaleController, {0x45596D56, 0x1E847B44}, 130, RegistryCategory::Animation, L"ScaleConstraint", true, nullptr},
    {8, "TransformConstraint", SuperClass::kMatrixController, {0x45596D56, 0x1E847B45}, 138, RegistryCategory::Animation, L"TransformConstraint", true, nullptr},
    {9, "StaticPosition", SuperClass::kPositionController, {0x45596D56, 0x1E847B50}, 142, RegistryCategory::Animation, L"StaticPosition", true, nullptr},
    {10, "StaticRotation", SuperClass::kRotationController, {0x45596D56, 0x1E847B47}, 143, RegistryCategory::Animation, L"StaticRotation", true, nullptr},
    {11, "StaticScale", SuperClass::kScaleController, {0x45596D56, 0x1E847B48}, 144, RegistryCategory::Animation, L"StaticScale", true, nullptr},
    {12, "StaticTransform", SuperClass::kMatrixController, {0x45596D56, 0x1E847B49}, 145, RegistryCategory::Animation, L"StaticTransform", true, nullptr},
    {13, "CurveIKControl", SuperClass::kMatrixController, {0x45596D56, 0x1E847B51}, 146, RegistryCategory::Animation, L"CurveIKControl", false, "GetCurveIKControlDesc"},
    {14, "CurveIKChain", SuperClass::kMatrixController, {0x45596D56, 0x1E847B52}, 147, RegistryCategory::Animation, L"CurveIKChain", false, "GetCurveIKChainDesc"},
    {15, "ControlHelper", SuperClass::kHelperObject, {0x45596D57, 0x1E847B30}, 172, RegistryCategory::None, L"ControlHelper", true, "GetControlHelperDesc"},
    {16, "UIPanel", SuperClass::kHelperObject, {0x45596D56, 0x1E847F00}, 237, RegistryCategory::None, L"UIPanel", true, "GetUIPanelDesc"},
    {17, "UIGroup", SuperClass::kReferenceTarget, {0x45596D56, 0x1E847F01}, 252, RegistryCategory::Animation, L"UIGroup", true, "GetUIGroupDesc"},
    {18, "UIImage", SuperClass::kReferenceTarget, {0x45596D56, 0x1E847F03}, 254, RegistryCategory::Animation, L"UIImage", true, "GetUIImageDesc"},
    {19, "UIPicker", SuperClass::kReferenceTarget, {0x45596D56, 0x1E847F04}, 241, RegistryCategory::Animation, L"UIPicker", true, "GetUIPickerDesc"},
    {20, "UIVisibility", SuperClass::kReferenceTarget, {0x45596D56, 0x1E847F0B}, 780, RegistryCategory::Animation, L"UIVisibility", true, "GetUIVisibilityDesc"},
    {21, "UIToggle", SuperClass::kReferenceTarget, {0x45596D56, 0x1E847F05}, 255, RegistryCategory::Animation, L"UIToggle", true, "GetUIToggleDesc"},
    {22, "UIAction", SuperClass::kReferenceTarget, {0x45596D56, 0x1E847F06}, 256, RegistryCategory::Animation, L"UIAction", true, "GetUIActionDesc"},
    {23, "UISlider", SuperClass::kReferenceTarget, {0x45596D56, 0x1E847F07}, 257, RegistryCategory::Animation, L"UISlider", true, "GetUISliderDesc"},
    {24, "UI2DSlider", SuperClass::kReferenceTarget, {0x45596D56, 0x1E847F08}, 258, RegistryCategory::Animation, L"UI2DSlider", true, "GetUI2DSliderDesc"},
    {25, "UISpinner", SuperClass::kReferenceTarget, {0x45596D56, 0x1E847F09}, 259, RegistryCategory::Animation, L"UISpinner", true, "GetUISpinnerDesc"},
    {26, "UI2DSpinner", SuperClass::kReferenceTarget, {0x45596D56, 0x1E847F0A}, 260, RegistryCategory::Animation, L"UI2DSpinner", true, "GetUI2DSpinnerDesc"},
    {27, "UIPanelHolder", SuperClass::kFloatController, {0x45596D56, 0x1E847F99}, 295, RegistryCategory::Animation, L"UIPanelHolder", false, "GetUIPanelHolderDesc"},
    {28, "RigSystem", SuperClass::kHelperObject, {0x45596D57, 0x1E847B40}, 322, RegistryCategory::None, L"Rig", false, "GetRigDesc"},
    {29, "RigSystem", SuperClass::kGeometricObject, {0x45596D57, 0x1E847B41}, 322, RegistryCategory::None, L"Rig", true, "GetRigSystemDesc"},
    {30, "IKFKChain", SuperClass::kMatrixController, {0x45596D56, 0x1E847B60}, 380, RegistryCategory::Animation, L"IKFKChain", false, "GetIKFKChainDesc"},
    {31, "IKFKControl", SuperClass::kMatrixController, {0x45596D56, 0x1E847B62}, 382, RegistryCategory::Animation, L"IKFKControl", false, "GetIKFKControlDesc"},
    {32, "IKFKLink", SuperClass::kFloatController, {0x45596D56, 0x1E847B63}, 789, RegistryCategory::Animation, L"IKFKLink", false, "GetIKFKLinkDesc"},
    {33, "ParentConstraint", SuperClass::kMatrixController, {0x45596D56, 0x1E847B54}, 498, RegistryCategory::Animation, L"ParentConstraint", true, nullptr},
    {34, "RotationSpace", SuperClass::kMatrixController, {0x45596D56, 0x1E847B55}, 550, RegistryCategory::Animation, L"RotationSpace", true, nullptr},
    {35, "PoseKit", SuperClass::kHelperObject, {0x45596D56, 0x1E847000}, 583, RegistryCategory::None, L"PoseKit", true, "GetPoseKitDesc"},
    {36, "PoseKitHolder", SuperClass::kFloatController, {0x45596D56, 0x1E847F0A}, 584, RegistryCategory::Animation, L"PoseKitHolder", false, "GetPoseKitHolderDesc"},
    {37, "LimbAttrib", SuperClass::kCustomAttribute, {0x45596D56, 0x1E848001}, 610, RegistryCategory::None, nullptr, true, "GetLimbAttribDesc"},
    {38, "CurveAttrib", SuperClass::kCustomAttribute, {0x45596D56, 0x1E848002}, 613, RegistryCategory::None, nullptr, true, "GetCurveAttribDesc"},
    {39, "HeadAttrib", SuperClass::kCustomAttribute, {0x45596D56, 0x1E848003}, 614, RegistryCategory::None, nullptr, true, "GetHeadAttribDesc"},
    {40, "FootAttrib", SuperClass::kCustomAttribute, {0x45596D56, 0x1E848004}, 615, RegistryCategory::None, nullptr, true, "GetFootAttribDesc"},
    {41, "LinkAttrib", SuperClass::kCustomAttribute, {0x45596D56, 0x1E848005}, 782, RegistryCategory::None, nullptr, true, "GetLinkAttribDesc"},
    {42, "FloatOperation", SuperClass::kFloatController, {0x45596D56, 0x1E847B56}, 620, RegistryCategory::Animation, L"FloatOperation", true, "GetFloatOperationDesc"},
    {43, "FloatWave", SuperClass::kFloatController, {0x45596D56, 0x1E847B57}, 672, RegistryCategory::Animation, L"FloatWave", true, "GetFloatWaveDesc"},
    {44, "RigControl", SuperClass::kMatrixController, {0x45596D56, 0x1E847B58}, 739, RegistryCategory::Animation, L"RigTransform", true, nullptr},
    {45, "PositionConnection", SuperClass::kPositionController, {0x45596D56, 0x1E847B59}, 806, RegistryCategory::Animation, L"PositionConnection", true, "GetPositionConnectionDesc"},
    {46, "RotationConnection", SuperClass::kRotationController, {0x45596D56, 0x1E847B60}, 813, RegistryCategory::Animation, L"RotationConnection", true, "GetRotationConnectionDesc"},
    {47, "ScaleConnection", SuperClass::kScaleController, {0x45596D56, 0x1E847B61}, 814, RegistryCategory::Animation, L"ScaleConnection", true, "GetScaleConnectionDesc"},
    {48, "MirrorMorphMod", SuperClass::kObjectSpaceModifier, {0x45596D58, 0x1E847B01}, 831, RegistryCategory::None, L"MirrorMorph", true, "GetMirrorMorphDesc"},
    {49, "CorrectiveMorphMod", SuperClass::kObjectSpaceModifier, {0x45596D58, 0x1E847B02}, 835, RegistryCategory::None, L"CorrectiveMorph", true, "GetCorrectiveMorphDesc"},
    {50, "Dynamics", SuperClass::kHelperObject, {0x45596D56, 0x1E847001}, 844, RegistryCategory::None, L"Dynamics", false, "GetDynamicsDesc"},
    {51, "AnimationManagerMod", SuperClass::kObjectSpaceModifier, {0x45596D58, 0x1E847B03}, 857, RegistryCategory::None, L"AnimationManagerMod", true, "GetAnimationManagerModDesc"},
    {52, "RootAttrib", SuperClass::kCustomAttribute, {0x45596D56, 0x1E848006}, 878, RegistryCategory::None, nullptr, true, "GetRootAttribDesc"},
    {53, "RootConstraint", SuperClass::kMatrixController, {0x45596D56, 0x1E847B64}, 875, RegistryCategory::Animation, L"RootConstraint", true, nullptr},
    {54, "TwistPosesFloat", SuperClass::kFloatController, {0x45596D56, 0x1E847B65}, 904, RegistryCategory::Animation, L"TwistPosesFloat", true, "GetTwistPosesFloatDesc"},
    {55, "TwistPosesRotation", SuperClass::kRotationController, {0x45596D56, 0x1E847B66}, 906, RegistryCategory::Animation, L"TwistPosesRotation", true, "GetTwistPosesRotationDesc"},
    {56, "UILabel", SuperClass::kReferenceTarget, {0x45596D56, 0x1E847F0C}, 925, RegistryCategory::Animation, L"UILabel", true, "GetUILabelDesc"},
    {57, "DummyFloat", SuperClass::kFloatController, {0x45596D56, 0x1E847B67}, 936, RegistryCategory::Animation, L"DummyFloat", false, nullptr},
    {58, "DummyRotation", SuperClass::kRotationController, {0x45596D56, 0x1E847B68}, 937, RegistryCategory::Animation, L"DummyRotation", false, nullptr},
    {59, "AnimationLayers", SuperClass::kReferenceTarget, {0x45596D56, 0x1E847B69}, 939, RegistryCategory::Animation, L"AnimationLayers", false, "GetAnimationLayersDesc"},
    {60, "FloatLayers", SuperClass::kFloatController, {0x45596D56, 0x1E847B70}, 943, RegistryCategory::Animation, L"FloatLayers", false, "GetFloatLayersDesc"},
    {61, "PositionLayers", SuperClass::kPositionController, {0x45596D56, 0x1E847B71}, 940, RegistryCategory::Animation, L"PositionLayers", false, "GetPositionLayersDesc"},
    {62, "RotationLayers", SuperClass::kRotationController, {0x45596D56, 0x1E847B72}, 941, RegistryCategory::Animation, L"RotationLayers", false, "GetRotationLayersDesc"},
    {63, "ScaleLayers", SuperClass::kScaleController, {0x45596D56, 0x1E847B73}, 942, RegistryCategory::Animation, L"ScaleLayers", false, "GetScaleLayersDesc"},
    {64, "ControlShape", SuperClass::kShape, {0x45596D57, 0xED40C435}, 947, RegistryCategory::Splines, L"ControlShape", true, "GetControlShapeDesc"},
    {65, "IKFKDisplayMod", SuperClass::kObjectSpaceModifier, {0x45596D58, 0x03397FDC}, 952, RegistryCategory::None, L"IKFKDisplayMod", true, "GetIKFKDisplayModDesc"},
    {66, "AnimLayersLocalWeights", SuperClass::kReferenceTarget, {0x45596D56, 0x1E847B68}, 976, RegistryCategory::Animation, L"AnimLayersLocalWeights", false, "GetAnimLayersLocalWeightsDesc"},
    {67, "RotationXYZ", SuperClass::kRotationController, {0x45596D56, 0x1E847B74}, 995, RegistryCategory::Animation, L"Rotation XYZ", true, nullptr},
}};

// The entry at an index, or null for every index outside 0..67 (negative ones included).
constexpr const RegistryEntry* RegistryEntryAt(int index)
{
    // The casts fold the negative range into the upper one: -1 becomes the largest unsigned value
    // and fails the test together with 68, while 67 is the last index to pass.
    if (static_cast<unsigned>(index) >= static_cast<unsigned>(kRegistrySize))
        return nullptr;
    // Points into the constant table, so the result stays valid for the whole run and is never to
    // be freed.
    return &kRegistryTable[static_cast<unsigned>(index)];
}

// The entry of a class given by superclass and class id, or null.
constexpr const RegistryEntry* FindRegistryEntry(ULONG superClassId, RegistryClassId classId)
{
    // Rows are tried in order until both parts match. A rotation controller with {0x45596D56,
    // 0x1E847B60} passes over row 30, which has that class id under the matrix controllers, and
    // ends at row 46. Since ClassesUnique rules out a second match, the order of the rows cannot
    // change the answer.
    for (const RegistryEntry& e : kRegistryTable)
        if (e.superClassId == superClassId && e.classId == classId)
            return &e;
    // Reached also when the class id exists but under another superclass, so a caller has to test
    // for null even with a class id taken from the table.
    return nullptr;
}

// What the entry's descriptor answers to ClassName, Category and InternalName. Texts of the string table come
// through GetString: null before the module handle is stored, and valid only until the next fetch.
const MCHAR* RegistryClassName(const RegistryEntry& entry);
// Only the Animation category goes through the string table; Splines and the empty text are
// literals. For an Animation entry the call is therefore a new fetch, and a ClassName text
// obtained before it must be copied first if it is still needed.
const MCHAR* RegistryCategoryText(const RegistryEntry& entry);
// Fetches only for the custom attributes, whose internalName is null: row 37 gives string 610.
// Every other row returns its literal, which later fetches leave intact.
const MCHAR* RegistryInternalName(const RegistryEntry& entry);

}  // namespace Veltrik
