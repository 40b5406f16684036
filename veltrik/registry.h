// The class descriptors of the registry: one getter per registry entry, the descriptor base that answers the
// host's queries from the registry table, and the placeholder that stands for a class whose code is not there yet.
//
// How a class takes its entry over: its source file defines the entry's getter (declared below), returning its
// descriptor singleton. Keep the singleton a function-local static, so that it is constructed whenever it is first
// asked for, also while the library is still being initialised (the parameter-block and interface descriptors of
// other files, and the class directory, may ask for it before that file's own statics are built):
//
//     class RigControlClassDesc : public Veltrik::RegistryClassDesc {
//     public:
//         RigControlClassDesc() : RegistryClassDesc(44) {}
//         Animatable* Create(BOOL loading) override { return new RigControl(loading); }
//     };
//     ClassDesc2* GetRigControlDesc() { static RigControlClassDesc desc; return &desc; }
//
// Until then the library's weak default of the getter answers a placeholder descriptor: it answers every query
// from the table, and Create gives null.
#pragma once

#include "registrytable.h"

#include <orvane/classdesc.h>

// ---------------------------------------------------------------- descriptor getters, by registry index
ClassDesc2* GetStaticFloatDesc();              // 0
ClassDesc2* GetStepFloatDesc();                // 1
ClassDesc2* GetMsgCheckerDesc();               // 2
ClassDesc2* GetStretchConstraintDesc();        // 3
ClassDesc2* GetAimConstraintDesc();            // 4
ClassDesc2* GetFloatExposeTMDesc();            // 5
ClassDesc2* GetFloatConnectionDesc();          // 6
ClassDesc2* GetScaleConstraintDesc();          // 7
ClassDesc2* GetTransformConstraintDesc();      // 8
ClassDesc2* GetStaticPositionDesc();           // 9
ClassDesc2* GetStaticRotationDesc();           // 10
ClassDesc2* GetStaticScaleDesc();              // 11
ClassDesc2* GetStaticTransformDesc();          // 12
ClassDesc2* GetCurveIKControlDesc();           // 13
ClassDesc2* GetCurveIKChainDesc();             // 14
ClassDesc2* GetControlHelperDesc();            // 15
ClassDesc2* GetUIPanelDesc();                  // 16
ClassDesc2* GetUIGroupDesc();                  // 17
ClassDesc2* GetUIImageDesc();                  // 18
ClassDesc2* GetUIPickerDesc();                 // 19
ClassDesc2* GetUIVisibilityDesc();             // 20
ClassDesc2* GetUIToggleDesc();                 // 21
ClassDesc2* GetUIActionDesc();                 // 22
ClassDesc2* GetUISliderDesc();                 // 23
ClassDesc2* GetUI2DSliderDesc();               // 24
ClassDesc2* GetUISpinnerDesc();                // 25
ClassDesc2* GetUI2DSpinnerDesc();              // 26
ClassDesc2* GetUIPanelHolderDesc();            // 27
ClassDesc2* GetRigDesc();                      // 28 (RigSystem as a helper object, not public)
ClassDesc2* GetRigSystemDesc();                // 29 (RigSystem as a geometric object)
ClassDesc2* GetIKFKChainDesc();                // 30
ClassDesc2* GetIKFKControlDesc();              // 31
ClassDesc2* GetIKFKLinkDesc();                 // 32
ClassDesc2* GetParentConstraintDesc();         // 33
ClassDesc2* GetRotationSpaceDesc();            // 34
ClassDesc2* GetPoseKitDesc();                  // 35
ClassDesc2* GetPoseKitHolderDesc();            // 36
ClassDesc2* GetLimbAttribDesc();               // 37
ClassDesc2* GetCurveAttribDesc();              // 38
ClassDesc2* GetHeadAttribDesc();               // 39
ClassDesc2* GetFootAttribDesc();               // 40
ClassDesc2* GetLinkAttribDesc();               // 41
ClassDesc2* GetFloatOperationDesc();           // 42
ClassDesc2* GetFloatWaveDesc();                // 43
ClassDesc2* GetRigControlDesc();               // 44
ClassDesc2* GetPositionConnectionDesc();       // 45
ClassDesc2* GetRotationConnectionDesc();       // 46
ClassDesc2* GetScaleConnectionDesc();          // 47
ClassDesc2* GetMirrorMorphDesc();              // 48
ClassDesc2* GetCorrectiveMorphDesc();          // 49
ClassDesc2* GetDynamicsDesc();                 // 50
ClassDesc2* GetAnimationManagerModDesc();      // 51
ClassDesc2* GetRootAttribDesc();               // 52
ClassDesc2* GetRootConstraintDesc();           // 53
ClassDesc2* GetTwistPosesFloatDesc();          // 54
ClassDesc2* GetTwistPosesRotationDesc();       // 55
ClassDesc2* GetUILabelDesc();                  // 56
ClassDesc2* GetDummyFloatDesc();               // 57
ClassDesc2* GetDummyRotationDesc();            // 58
ClassDesc2* GetAnimationLayersDesc();          // 59
ClassDesc2* GetFloatLayersDesc();              // 60
ClassDesc2* GetPositionLayersDesc();           // 61
ClassDesc2* GetRotationLayersDesc();           // 62
ClassDesc2* GetScaleLayersDesc();              // 63
ClassDesc2* GetControlShapeDesc();             // 64
ClassDesc2* GetIKFKDisplayModDesc();           // 65
ClassDesc2* GetAnimLayersLocalWeightsDesc();   // 66
ClassDesc2* GetRotationXYZDesc();              // 67

namespace Veltrik {

using DescGetter = ClassDesc2* (*)();

// The getter of each registry entry, by index.
DescGetter RegistryDescGetter(int index);

// A descriptor that answers the host's identity queries from one row of the registry table: IsPublic, ClassName
// (the string-table text, fetched anew on every call), SuperClassID, ClassID, Category, InternalName (the class-name
// text for the custom attributes) and HInstance (the library's module handle). Derive the class's own descriptor
// from it and override Create (and whatever else the class's descriptor does differently).
class RegistryClassDesc : public ClassDesc2 {
public:
    explicit RegistryClassDesc(int registryIndex);

    int IsPublic() override;
    const MCHAR* ClassName() override;
    SClass_ID SuperClassID() override;
    Class_ID ClassID() override;
    const MCHAR* Category() override;
    const MCHAR* InternalName() override;
    HINSTANCE HInstance() override;

    int RegistryIndex() const { return index; }
    const RegistryEntry& Entry() const { return *entry; }

private:
    int index;
    const RegistryEntry* entry;
};

// The stand-in for an entry whose class is not built yet: answers everything from the table; Create gives null.
class PlaceholderClassDesc : public RegistryClassDesc {
public:
    using RegistryClassDesc::RegistryClassDesc;
    Animatable* Create(BOOL loading) override { return nullptr; }
};

// The placeholder descriptor singleton of an entry (null outside 0..67).
PlaceholderClassDesc* GetPlaceholderDesc(int index);

// True when cd is one of the placeholders, i.e. the entry's class has not taken it over.
bool IsPlaceholderDesc(const ClassDesc* cd);

}  // namespace Veltrik
