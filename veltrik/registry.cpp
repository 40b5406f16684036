#include "registry.h"

#include "stringtable.h"

#include <memory>
#include <vector>

namespace Veltrik {

RegistryClassDesc::RegistryClassDesc(int registryIndex) : index(registryIndex), entry(RegistryEntryAt(registryIndex))
{
    // A descriptor is only ever made for a row of the table; an index out of range is a programming error that
    // would otherwise surface as a null dereference far from here.
    if (!entry) {
        // Both members change together so that RegistryIndex and Entry keep agreeing: an index of
        // 68 gives a descriptor that reports 0 and answers as StaticFloat. After the constructor
        // entry is never null, which is why the queries below read it without a test.
        index = 0;
        entry = RegistryEntryAt(0);
    }
}

int RegistryClassDesc::IsPublic() { return entry->isPublic ? 1 : 0; }
const MCHAR* RegistryClassDesc::ClassName() { return RegistryClassName(*entry); }
SClass_ID RegistryClassDesc::SuperClassID() { return entry->superClassId; }
Class_ID RegistryClassDesc::ClassID() { return Class_ID(entry->classId.a, entry->classId.b); }
const MCHAR* RegistryClassDesc::Category() { return RegistryCategoryText(*entry); }
const MCHAR* RegistryClassDesc::InternalName() { return RegistryInternalName(*entry); }
HINSTANCE RegistryClassDesc::HInstance() { return GetModuleInstance(); }

namespace {

std::vector<std::unique_ptr<PlaceholderClassDesc>>& Placeholders()
{
    // The lambda fills the list inside the static's initialiser, which the language runs once even
    // when several threads arrive together, so no caller can see a half-filled list.
    static std::vector<std::unique_ptr<PlaceholderClassDesc>> all = [] {
        std::vector<std::unique_ptr<PlaceholderClassDesc>> v;
        v.reserve(kRegistrySize);
        for (int i = 0; i < kRegistrySize; ++i)
            v.push_back(std::make_unique<PlaceholderClassDesc>(i));
        return v;
    }();
    return all;
}

}  // namespace

PlaceholderClassDesc* GetPlaceholderDesc(int index)
{
    // One unsigned comparison covers both ends of the range: -1 turns into the largest unsigned
    // value and is refused just as 68 is.
    if (static_cast<unsigned>(index) >= static_cast<unsigned>(kRegistrySize))
        return nullptr;
    // Ownership stays with the list, so the caller must not delete the result.
    return Placeholders()[static_cast<unsigned>(index)].get();
}

bool IsPlaceholderDesc(const ClassDesc* cd)
{
    if (!cd)
        return false;
    for (const auto& p : Placeholders())
        if (p.get() == cd)
            return true;
    return false;
}

}  // namespace Veltrik

// ---------------------------------------------------------------- weak defaults of the getters
// A class's own source file replaces its getter with a strong definition.
#define VELTRIK_PLACEHOLDER_GETTER(name, index) \
    __attribute__((weak)) ClassDesc2* name() { return Veltrik::GetPlaceholderDesc(index); }

// The number is the registry row, so GetUILabelDesc must pass 56 to answer as UILabel. The
// compile-time checks on the table do not cover these numbers; if a row moves, its line here has
// to move with it.
VELTRIK_PLACEHOLDER_GETTER(GetStaticFloatDesc, 0)
VELTRIK_PLACEHOLDER_GETTER(GetStepFloatDesc, 1)
VELTRIK_PLACEHOLDER_GETTER(GetMsgCheckerDesc, 2)
VELTRIK_PLACEHOLDER_GETTER(GetStretchConstraintDesc, 3)
VELTRIK_PLACEHOLDER_GETTER(GetAimConstraintDesc, 4)
VELTRIK_PLACEHOLDER_GETTER(GetFloatExposeTMDesc, 5)
VELTRIK_PLACEHOLDER_GETTER(GetFloatConnectionDesc, 6)
VELTRIK_PLACEHOLDER_GETTER(GetScaleConstraintDesc, 7)
VELTRIK_PLACEHOLDER_GETTER(GetTransformConstraintDesc, 8)
VELTRIK_PLACEHOLDER_GETTER(GetStaticPositionDesc, 9)
VELTRIK_PLACEHOLDER_GETTER(GetStaticRotationDesc, 10)
VELTRIK_PLACEHOLDER_GETTER(GetStaticScaleDesc, 11)
VELTRIK_PLACEHOLDER_GETTER(GetStaticTransformDesc, 12)
VELTRIK_PLACEHOLDER_GETTER(GetCurveIKControlDesc, 13)
VELTRIK_PLACEHOLDER_GETTER(GetCurveIKChainDesc, 14)
VELTRIK_PLACEHOLDER_GETTER(GetControlHelperDesc, 15)
VELTRIK_PLACEHOLDER_GETTER(GetUIPanelDesc, 16)
VELTRIK_PLACEHOLDER_GETTER(GetUIGroupDesc, 17)
VELTRIK_PLACEHOLDER_GETTER(GetUIImageDesc, 18)
VELTRIK_PLACEHOLDER_GETTER(GetUIPickerDesc, 19)
VELTRIK_PLACEHOLDER_GETTER(GetUIVisibilityDesc, 20)
VELTRIK_PLACEHOLDER_GETTER(GetUIToggleDesc, 21)
VELTRIK_PLACEHOLDER_GETTER(GetUIActionDesc, 22)
VELTRIK_PLACEHOLDER_GETTER(GetUISliderDesc, 23)
VELTRIK_PLACEHOLDER_GETTER(GetUI2DSliderDesc, 24)
VELTRIK_PLACEHOLDER_GETTER(GetUISpinnerDesc, 25)
VELTRIK_PLACEHOLDER_GETTER(GetUI2DSpinnerDesc, 26)
VELTRIK_PLACEHOLDER_GETTER(GetUIPanelHolderDesc, 27)
VELTRIK_PLACEHOLDER_GETTER(GetRigDesc, 28)
VELTRIK_PLACEHOLDER_GETTER(GetRigSystemDesc, 29)
VELTRIK_PLACEHOLDER_GETTER(GetIKFKChainDesc, 30)
VELTRIK_PLACEHOLDER_GETTER(GetIKFKControlDesc, 31)
VELTRIK_PLACEHOLDER_GETTER(GetIKFKLinkDesc, 32)
VELTRIK_PLACEHOLDER_GETTER(GetParentConstraintDesc, 33)
VELTRIK_PLACEHOLDER_GETTER(GetRotationSpaceDesc, 34)
VELTRIK_PLACEHOLDER_GETTER(GetPoseKitDesc, 35)
VELTRIK_PLACEHOLDER_GETTER(GetPoseKitHolderDesc, 36)
VELTRIK_PLACEHOLDER_GETTER(GetLimbAttribDesc, 37)
VELTRIK_PLACEHOLDER_GETTER(GetCurveAttribDesc, 38)
VELTRIK_PLACEHOLDER_GETTER(GetHeadAttribDesc, 39)
VELTRIK_PLACEHOLDER_GETTER(GetFootAttribDesc, 40)
VELTRIK_PLACEHOLDER_GETTER(GetLinkAttribDesc, 41)
VELTRIK_PLACEHOLDER_GETTER(GetFloatOperationDesc, 42)
VELTRIK_PLACEHOLDER_GETTER(GetFloatWaveDesc, 43)
VELTRIK_PLACEHOLDER_GETTER(GetRigControlDesc, 44)
VELTRIK_PLACEHOLDER_GETTER(GetPositionConnectionDesc, 45)
VELTRIK_PLACEHOLDER_GETTER(GetRotationConnectionDesc, 46)
VELTRIK_PLACEHOLDER_GETTER(GetScaleConnectionDesc, 47)
VELTRIK_PLACEHOLDER_GETTER(GetMirrorMorphDesc, 48)
VELTRIK_PLACEHOLDER_GETTER(GetCorrectiveMorphDesc, 49)
VELTRIK_PLACEHOLDER_GETTER(GetDynamicsDesc, 50)
VELTRIK_PLACEHOLDER_GETTER(GetAnimationManagerModDesc, 51)
VELTRIK_PLACEHOLDER_GETTER(GetRootAttribDesc, 52)
VELTRIK_PLACEHOLDER_GETTER(GetRootConstraintDesc, 53)
VELTRIK_PLACEHOLDER_GETTER(GetTwistPosesFloatDesc, 54)
VELTRIK_PLACEHOLDER_GETTER(GetTwistPosesRotationDesc, 55)
VELTRIK_PLACEHOLDER_GETTER(GetUILabelDesc, 56)
VELTRIK_PLACEHOLDER_GETTER(GetDummyFloatDesc, 57)
VELTRIK_PLACEHOLDER_GETTER(GetDummyRotationDesc, 58)
VELTRIK_PLACEHOLDER_GETTER(GetAnimationLayersDesc, 59)
VELTRIK_PLACEHOLDER_GETTER(GetFloatLayersDesc, 60)
VELTRIK_PLACEHOLDER_GETTER(GetPositionLayersDesc, 61)
VELTRIK_PLACEHOLDER_GETTER(GetRotationLayersDesc, 62)
VELTRIK_PLACEHOLDER_GETTER(GetScaleLayersDesc, 63)
VELTRIK_PLACEHOLDER_GETTER(GetControlShapeDesc, 64)
VELTRIK_PLACEHOLDER_GETTER(GetIKFKDisplayModDesc, 65)
VELTRIK_PLACEHOLDER_GETTER(GetAnimLayersLocalWeightsDesc, 66)
VELTRIK_PLACEHOLDER_GETTER(GetRotationXYZDesc, 67)

#undef VELTRIK_PLACEHOLDER_GETTER
