#include "veltrik.h"

#include "registry.h"
#include "stringtable.h"

#include <orvane/classdir.h>

#include <dlfcn.h>

#include <array>
#include <utility>

// The host's call that switches a library to the locale of the host's language pack (host stand-in: see
// host/src/frame_support/langpack.cpp).
namespace OrvaneSDK::Util {
void UseLanguagePackLocale(HINSTANCE imageBase);
}

namespace Veltrik {
namespace {

// ---------------------------------------------------------------- the library entry
// Runs when the library is loaded, as the entry point does on process attach: first the language-pack locale,
// then the module handle (the library's own image base) is stored for the string table and the descriptors.
// It runs before the library's other static initialisers; none of them needs the handle.
__attribute__((constructor(101))) void OnLibraryLoad()
{
    Dl_info info{};
    HINSTANCE self = nullptr;
    if (dladdr(reinterpret_cast<void*>(&OnLibraryLoad), &info) != 0)
        self = info.dli_fbase;
    OrvaneSDK::Util::UseLanguagePackLocale(self);
    SetModuleInstance(self);
}

// ---------------------------------------------------------------- the registry
constexpr std::array<DescGetter, kNumberClasses> kGetters = {
    &GetStaticFloatDesc, &GetStepFloatDesc, &GetMsgCheckerDesc, &GetStretchConstraintDesc,
    &GetAimConstraintDesc, &GetFloatExposeTMDesc, &GetFloatConnectionDesc, &GetScaleConstraintDesc,
    &GetTransformConstraintDesc, &GetStaticPositionDesc, &GetStaticRotationDesc, &GetStaticScaleDesc,
    &GetStaticTransformDesc, &GetCurveIKControlDesc, &GetCurveIKChainDesc, &GetControlHelperDesc,
    &GetUIPanelDesc, &GetUIGroupDesc, &GetUIImageDesc, &GetUIPickerDesc,
    &GetUIVisibilityDesc, &GetUIToggleDesc, &GetUIActionDesc, &GetUISliderDesc,
    &GetUI2DSliderDesc, &GetUISpinnerDesc, &GetUI2DSpinnerDesc, &GetUIPanelHolderDesc,
    &GetRigDesc, &GetRigSystemDesc, &GetIKFKChainDesc, &GetIKFKControlDesc,
    &GetIKFKLinkDesc, &GetParentConstraintDesc, &GetRotationSpaceDesc, &GetPoseKitDesc,
    &GetPoseKitHolderDesc, &GetLimbAttribDesc, &GetCurveAttribDesc, &GetHeadAttribDesc,
    &GetFootAttribDesc, &GetLinkAttribDesc, &GetFloatOperationDesc, &GetFloatWaveDesc,
    &GetRigControlDesc, &GetPositionConnectionDesc, &GetRotationConnectionDesc, &GetScaleConnectionDesc,
    &GetMirrorMorphDesc, &GetCorrectiveMorphDesc, &GetDynamicsDesc, &GetAnimationManagerModDesc,
    &GetRootAttribDesc, &GetRootConstraintDesc, &GetTwistPosesFloatDesc, &GetTwistPosesRotationDesc,
    &GetUILabelDesc, &GetDummyFloatDesc, &GetDummyRotationDesc, &GetAnimationLayersDesc,
    &GetFloatLayersDesc, &GetPositionLayersDesc, &GetRotationLayersDesc, &GetScaleLayersDesc,
    &GetControlShapeDesc, &GetIKFKDisplayModDesc, &GetAnimLayersLocalWeightsDesc, &GetRotationXYZDesc,
};

// The descriptors join the host's class directory when the library is loaded (when the directory is first used,
// if that comes later). The host's plug-in loader enters them again after LibClassDesc; the directory takes the
// same descriptor only once.
template <std::size_t I>
ClassDesc* RegisteredDesc()
{
    return GetClassDescByIndex(static_cast<int>(I));
}

template <std::size_t... I>
void RegisterAll(std::index_sequence<I...>)
{
    static const OrvaneSDK::HostClassRegistration registrations[] = {
        OrvaneSDK::HostClassRegistration(&RegisteredDesc<I>)...};
    (void)registrations;
}

struct RegisterWithDirectory {
    RegisterWithDirectory() { RegisterAll(std::make_index_sequence<kNumberClasses>{}); }
} registerWithDirectory;

}  // namespace

DescGetter RegistryDescGetter(int index)
{
    if (static_cast<unsigned>(index) >= static_cast<unsigned>(kNumberClasses))
        return nullptr;
    return kGetters[static_cast<unsigned>(index)];
}

ClassDesc* GetClassDescByIndex(int i)
{
    DescGetter getter = RegistryDescGetter(i);
    return getter ? getter() : nullptr;
}

}  // namespace Veltrik

const wchar_t* LibDescription() { return Veltrik::kProductName; }
int LibNumberClasses() { return Veltrik::kNumberClasses; }
ClassDesc* LibClassDesc(int i) { return Veltrik::GetClassDescByIndex(i); }
ULONG LibVersion() { return Veltrik::kLibVersion; }
int LibInitialize() { return TRUE; }
void LibInit() {}
int LibShutdown() { return TRUE; }
ULONG CanAutoDefer() { return TRUE; }
