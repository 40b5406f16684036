// The rig object: its two descriptors, the parameter block with its accessors, the creation callback, the
// published interface, references, cloning, scene chunks and the interface's own operations (point positions,
// type, reset and build entry). Layouts, queries, editing, display, extras, undo records and templates live in
// the other files of this folder.
#include "rig/rigsystem.h"
#include "rig/rigrollups.h"
#include "rig/rigundo.h"
#include "rig/body/rigbuildkit.h"

#include "extra/fileio.h"
#include "keyhelpers.h"
#include "maths.h"
#include "nodehelpers.h"
#include "registry.h"
#include "stringtable.h"

#include <orvane/classdesc.h>
#include <orvane/core.h>
#include <orvane/iosave.h>
#include <orvane/paramblock.h>
#include <orvane/scriptvalue.h>
#include <orvane/validatorrule.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cwctype>
#include <unordered_set>

namespace {

// The string-table id of a label (0 when the table has no such text).
StringResID Sid(const wchar_t* text)
{
    // The match is exact, case and spaces included, and the first entry wins when two share a
    // text. The labels in MakeRigBlock are therefore keys into the string table: rewording one in
    // only one of the two places turns its id into 0.
    for (const Veltrik::StringTableEntry& e : Veltrik::StringTableEntries())
        if (std::wcscmp(e.text, text) == 0)
            return static_cast<StringResID>(e.id);
    return 0;
}

// ---------------------------------------------------------------- descriptors
class RigClassDesc : public Veltrik::RegistryClassDesc {
public:
    RigClassDesc() : RegistryClassDesc(28) {}
    Animatable* Create(BOOL loading) override { return new RigSystem(loading); }
    QWidget* CreateQtWidget(ReferenceMaker& owner, IParamBlock2& paramBlock, MapID paramMapID, MSTR& rollupTitle,
                            int& rollupFlags, int& rollupCategory) override
    {
        // The owner arrives as a plain ReferenceMaker, so the cast both finds the rig and rejects
        // any other kind of owner, which gets no rollout instead of one bound to the wrong object.
        auto* rig = dynamic_cast<RigSystem*>(&owner);
        return rig ? CreateRigRollup(rig, &paramBlock, paramMapID, rollupTitle) : nullptr;
    }
};

// A second class descriptor for the same RigSystem object. The parameter block is declared on the
// descriptor of GetRigDesc, so the rollouts are made by forwarding there; both descriptors then
// show the same widgets and a change to the rollout creation has one place to go.
class RigSystemClassDesc : public Veltrik::RegistryClassDesc {
public:
    RigSystemClassDesc() : RegistryClassDesc(29) {}
    Animatable* Create(BOOL loading) override { return new RigSystem(loading); }
    QWidget* CreateQtWidget(ReferenceMaker& owner, IParamBlock2& paramBlock, MapID paramMapID, MSTR& rollupTitle,
                            int& rollupFlags, int& rollupCategory) override
    {
        return GetRigDesc()->CreateQtWidget(owner, paramBlock, paramMapID, rollupTitle, rollupFlags, rollupCategory);
    }
};

// ---------------------------------------------------------------- accessors
// The structure presets of a rig type: arm_pairs, leg_pairs, tails, ponytails, fangs, fingers, finger_bones.
void TypePresets(int type, int v[7])
{
    // Every type starts from these values and the branches below overwrite only what differs. A
    // biped keeps {1, 1, 0, 0, 0, 5, 3}; a quadruped ends as {1, 1, 1, 0, 0, 1, 1}; an insect ends
    // as {0, 3, 1, 2, 1, 5, 3}, keeping the finger values it has no branch for.
    const int other[7] = {1, 1, 0, 0, 0, 5, 3};
    std::copy(other, other + 7, v);
    if (type == RigType_Tail || type == RigType_Minotaur || type == RigType_Centaur) {
        v[2] = 1;
    } else if (type == RigType_Quadruped) {
        v[2] = 1;
        v[5] = 1;
        v[6] = 1;
    } else if (type == RigType_Insect) {
        v[0] = 0;
        v[1] = 3;
        v[2] = 1;
        v[3] = 2;
        v[4] = 1;
    }
}

// Slot k here names the parameter that slot k of TypePresets fills. SetTypeDefaults and
// NodeFigureWith walk both arrays together, so a new preset needs the same position in each, and
// the bound of 7 changed in every loop and array that uses it.
const ParamID kPresetIds[7] = {rig_arm_pairs, rig_leg_pairs, rig_tails, rig_ponytails, rig_fangs, rig_fingers,
                               rig_finger_bones};

class InitPtsAccessor : public PBAccessor {
public:
    void Set(PB2Value& v, ReferenceMaker* owner, ParamID id, int, TimeValue) override
    {
        auto* rig = dynamic_cast<RigSystem*>(owner);
        if (!rig)
            return;
        // The widgets are refreshed before the restore check below, so that an undo or redo also
        // updates the open rollouts even though it lays nothing out here.
        if (rig->paramsRollup || rig->generalRollup || rig->componentsRollup)
            RigRollupsParamChanged(rig, id);
        if (IsHoldRestoring()) {
            // An undo or redo of a structure step: its whole-table record puts the table back and lays out again
            // what no longer matches the rig's counts and extras; its extras checks do the rest. A layout here
            // (the record may still be to run) would hand that record a table of other places.
            return;
        }
        // A new type first writes its seven presets and only then rebuilds, so the final layout
        // reads the finished set of counts. Each preset write is a parameter change of its own
        // that comes back through this accessor and takes the last branch, which makes the rebuild
        // after SetTypeDefaults the one that settles the guides.
        if (id == rig_type) {
            rig->SetTypeDefaults(v.i);
            rig->RebuildGuides(true);
        } else if (id == rig_side) {
            rig->RebuildGuides(true);
        } else {
            rig->RebuildGuides(false);
        }
        // The value's record writes it back on undo and redo, whatever it was (set to the value it had too).
        if (theHold.Holding())
            PointsRestore::NoteWritten(rig, id);
    }
};

class StructureAccessor : public PBAccessor {
public:
    void Set(PB2Value& v, ReferenceMaker* owner, ParamID id, int, TimeValue) override
    {
        auto* rig = dynamic_cast<RigSystem*>(owner);
        if (!rig || id != rig_selected_component)
            return;
        // The rig keeps a copy of the block's value, and it is updated on every path, undo and
        // redo included. It has to be current before the points are selected and before the
        // rollout is told, as both happen further down in the same call.
        rig->selectedComponent = v.i;
        // Choosing a component selects its guide points only while the user edits at sub-object
        // level 1 and a component is really chosen (a negative value means none). During an undo
        // or redo nothing is selected, so the step does not alter the point selection on top of
        // what it restores.
        if (RigSystem::componentSelectsPoints && !IsHoldRestoring() && rig->GetSubObjectLevel() == 1 && v.i >= 0)
            rig->SelectComponentPoints(v.i);
        if (rig->componentsRollup)
            RigRollupsComponentChanged(rig);
    }
};

// helper_size is stored as given (a negative size mirrors the guides through the rig's origin); not a number is
// stored as 0 (GetHelperSize holds the read within +-1e30). Every count (past its range either way), side and heads
// is stored as given on every path, scripts and widgets as templates, and the layouts and builders read the counts
// held to their range (GetCount, GetCountAtMost), so a huge count never reaches a layout. What the validator
// refuses (on the checked paths: scripts and widgets) is an int, bool or type that takes the rig past the node cap
// (RigSystem::WouldPassNodeCap): its guides would take minutes and gigabytes, and no build would take the rig.
class RangeValidator : public PBValidator, public PBValidatorRule {
public:
    // The form without an owner has no rig to measure against, so it accepts everything; the check
    // that counts is the overload below.
    BOOL Validate(PB2Value& v) override { return TRUE; }
    BOOL Validate(PB2Value& v, ReferenceMaker* owner, ParamID id, int) override
    {
        if (id == rig_helper_size) {
            if (std::isnan(v.f))
                v.f = 0.0f;
            return TRUE;
        }
        auto* rig = dynamic_cast<RigSystem*>(owner);
        // The check runs on the proposed value, before it counts as the rig's own. An owner that
        // is not a rig, or a rig that has no block yet, is never refused.
        return rig && rig->WouldPassNodeCap(id, v.i) ? FALSE : TRUE;
    }
    WStr Rule(ReferenceMaker*, ParamID id, int) override
    {
        // The size is corrected, not refused, in Validate, so there is no rule to tell the user
        // and the text stays empty.
        if (id == rig_helper_size)
            return WStr();
        // The reason is a full sentence and goes inside brackets here, so its first letter is
        // lowered and its closing full stops are removed: "The rig would have more than N nodes:
        // lower its counts." becomes "the rig would have more than N nodes: lower its counts".
        std::wstring reason = RigSystem::NodeCapReason();
        if (!reason.empty())
            reason[0] = static_cast<wchar_t>(std::towlower(reason[0]));
        while (!reason.empty() && reason.back() == L'.')
            reason.pop_back();
        return WStr((L"only values that keep the rig within its node cap (" + reason + L")").c_str());
    }
};

// The two accessors and the validator are function-local statics because the block descriptor that
// stores their addresses is built during static initialization. Made on first use, they exist by
// then whatever the order, and they stay at one address for the life of the module.
InitPtsAccessor& TheInitPtsAccessor()
{
    static InitPtsAccessor a;
    return a;
}
StructureAccessor& TheStructureAccessor()
{
    static StructureAccessor a;
    return a;
}
RangeValidator& TheRangeValidator()
{
    static RangeValidator v;
    return v;
}

// Adds an int parameter whose change rebuilds the guides and whose value is checked against the
// node cap. The range does not stop a value from being stored; it is what IntRangeOf finds later,
// so GetCount and GetCountAtMost hold their reads to the lo and hi given here.
PBBuilder& IntParam(PBBuilder& b, ParamID id, const wchar_t* name, int def, int lo, int hi, const wchar_t* label)
{
    return b.Param(id, name, TYPE_INT, 0, Sid(label))
        .Default(def)
        .Range(lo, hi)
        .Accessor(&TheInitPtsAccessor())
        .Validator(&TheRangeValidator());
}
// The bool counterpart of IntParam. It goes through the same accessor and validator because a
// switch can add guides and nodes just as a count can. It declares no range, so IntRangeOf answers
// null for it.
PBBuilder& BoolParam(PBBuilder& b, ParamID id, const wchar_t* name, bool def, const wchar_t* label,
                     MapID map = kRigComponentsMap)
{
    return b.Param(id, name, TYPE_BOOL, 0, Sid(label))
        .Default(def)
        .Accessor(&TheInitPtsAccessor())
        .Validator(&TheRangeValidator())
        .InMap(map);
}
// Colours take the same accessor as the counts but no validator, since a colour cannot change the
// number of nodes. The cached drawing colours are refreshed separately, by NotifyRefChanged
// through UpdateSideColors.
PBBuilder& ColorParam(PBBuilder& b, ParamID id, const wchar_t* name, Point3 def, const wchar_t* label)
{
    return b.Param(id, name, TYPE_RGBA, 0, Sid(label)).Default(def).Accessor(&TheInitPtsAccessor()).InMap(kRigGeneralMap);
}

// Declares the whole parameter block in one pass. What a parameter does on change depends on the
// helper it is added with: IntParam, BoolParam and ColorParam attach the guide-rebuilding
// accessor, and the entries written out by hand choose their own. A layout parameter added without
// that accessor would change its value and leave the guides as they were.
PBBuilder MakeRigBlock()
{
    PBBuilder b(0, L"params", 0, GetRigDesc(), P_AUTO_CONSTRUCT | P_AUTO_UI_QT | P_MULTIMAP);
    b.RefNo(0)
        .Strings([](int id) { return GetString(static_cast<UINT>(id)); })
        .Map(kRigParamsMap, 1052)
        .Map(kRigGeneralMap, 1051)
        .Map(kRigComponentsMap, 1053);
    // The table of built nodes starts empty and holds its entries without references, which is why
    // it has the weak-reference owner accessor instead of the guide one. ResetRig and Clone both
    // depend on this table being the rig's list of what it has built.
    b.Param(rig_nodes, L"", TYPE_INODE_TAB, P_VARIABLE_SIZE | P_NO_REF, 0).TabSizeVariable(0)
        .Accessor(GetWeakRefOwnerAccessor());
    b.Param(rig_active, L"", TYPE_BOOL, P_RESET_DEFAULT, Sid(L"Active")).Default(true)
        .Accessor(&TheInitPtsAccessor());
    b.Param(rig_name, L"rig_name", TYPE_STRING, P_RESET_DEFAULT, Sid(L"Rig Name")).Default(L"Rig");
    // The type has the validator as well as the accessor because choosing it brings seven presets
    // along; the node cap is judged with those presets in place, not with the type alone.
    b.Param(rig_type, L"", TYPE_INDEX, 0, Sid(L"Helper Type")).Default(0).Accessor(&TheInitPtsAccessor())
        .Validator(&TheRangeValidator());
    b.Param(rig_helper_size, L"helper_size", TYPE_WORLD, 0, 35).Default(100.0f).Range(0.0f, kMaxHelperSize)
        .Accessor(&TheInitPtsAccessor()).Validator(&TheRangeValidator());
    BoolParam(b, rig_draw_on_top, L"draw_on_top", true, L"Draw On Top", kRigParamsMap);
    IntParam(b, rig_side, L"side", 2, 0, 2, L"Side");
    BoolParam(b, rig_affect_children, L"affect_children", true, L"Affect Children", kRigParamsMap);
    BoolParam(b, rig_affect_mirror, L"affect_mirror", true, L"Affect Mirror", kRigParamsMap);
    BoolParam(b, rig_mirror_relative_to_parent, L"mirror_relative_to_parent", true, L"Mirror Relative to Parent",
              kRigParamsMap);
    BoolParam(b, rig_ikfk_solvers, L"ikfk_solvers", true, L"IKFK Solvers", kRigGeneralMap);
    BoolParam(b, rig_sub_controls, L"sub_controls", false, L"Sub Controls", kRigGeneralMap);
    BoolParam(b, rig_bendy_controls, L"bendy_controls", false, L"Bendy Controls", kRigGeneralMap);
    BoolParam(b, rig_root_bone, L"root_bone", false, L"Root Bone", kRigGeneralMap);
    BoolParam(b, rig_corrective_bones, L"corrective_bones", false, L"Corrective Bones", kRigGeneralMap);
    BoolParam(b, rig_end_bones, L"end_bones", false, L"Bend Bones", kRigGeneralMap);
    ColorParam(b, rig_color_1, L"color_1", Point3(0.75f, 0.0f, 0.0f), L"Color 1");
    ColorParam(b, rig_color_2, L"color_2", Point3(1.0f, 0.25f, 0.0f), L"Color 2");
    ColorParam(b, rig_color_3, L"color_3", Point3(0.25f, 1.0f, 0.0f), L"Color 3");
    ColorParam(b, rig_color_4, L"color_4", Point3(1.0f, 1.0f, 0.0f), L"Color 4");
    ColorParam(b, rig_color_5, L"color_5", Point3(0.0f, 0.0f, 0.75f), L"Color 5");
    ColorParam(b, rig_color_6, L"color_6", Point3(0.0f, 0.25f, 1.0f), L"Color 6");
    IntParam(b, rig_heads, L"heads", 1, 0, 1, L"Heads");
    IntParam(b, rig_neck_controls, L"neck_controls", 1, 1, kMaxRigCount, L"Neck Controls");
    IntParam(b, rig_neck_bones, L"neck_bones", 1, 1, kMaxRigCount, L"Neck Bones");
    BoolParam(b, rig_use_neck_bones, L"use_neck_bones", false, L"Use Neck Bones");
    IntParam(b, rig_ponytails, L"ponytails", 0, 0, kMaxRigCount, L"Ponytails");
    IntParam(b, rig_ponytail_controls, L"ponytail_controls", 3, 1, kMaxRigCount, L"Ponytail Controls");
    IntParam(b, rig_ponytail_bones, L"ponytail_bones", 6, 1, kMaxRigCount, L"Ponytail Bones");
    BoolParam(b, rig_use_ponytail_bones, L"use_ponytail_bones", false, L"Use Ponytail Bones");
    BoolParam(b, rig_fangs, L"fangs", true, L"fANGS");
    IntParam(b, rig_spine_controls, L"spine_controls", 3, 1, kMaxRigCount, L"Spine Controls");
    IntParam(b, rig_spine_bones, L"spine_bones", 6, 1, kMaxRigCount, L"Spine Bones");
    BoolParam(b, rig_use_spine_bones, L"use_spine_bones", true, L"Use Spine Bones");
    BoolParam(b, rig_ik_spine, L"ik_spine", true, L"IK Spine");
    IntParam(b, rig_tails, L"tails", 0, 0, kMaxRigCount, L"Tails");
    IntParam(b, rig_tail_controls, L"tail_controls", 3, 1, kMaxRigCount, L"Tail Controls");
    IntParam(b, rig_tail_bones, L"tail_bones", 6, 1, kMaxRigCount, L"Tail Bones");
    BoolParam(b, rig_use_tail_bones, L"use_tail_bones", false, L"Use Tail Bones");
    IntParam(b, rig_arm_pairs, L"arm_pairs", 1, 0, kMaxRigCount, L"Arm Pairs");
    IntParam(b, rig_fingers, L"fingers", 5, 0, kMaxRigCount, L"Hand Fingers");
    IntParam(b, rig_finger_bones, L"finger_bones", 3, 1, kMaxRigCount, L"Hand Finger Bones");
    BoolParam(b, rig_metacarpals, L"metacarpals", false, L"Metacarpals");
    IntParam(b, rig_leg_pairs, L"leg_pairs", 1, 0, kMaxRigCount, L"Leg Pairs");
    IntParam(b, rig_toes, L"toes", 1, 0, kMaxRigCount, L"Toes");
    IntParam(b, rig_toe_bones, L"toe_bones", 1, 1, kMaxRigCount, L"Toe Bones");
    BoolParam(b, rig_metatarsals, L"metatarsals", false, L"Metatarsals");
    BoolParam(b, rig_reverse_foot, L"reverse_foot", true, L"Reverse Foot");
    IntParam(b, rig_upper_arm_twist_bones, L"upper_arm_twist_bones", 3, 0, kMaxRigCount, L"Upper Arm TwistBones");
    IntParam(b, rig_forearm_twist_bones, L"forearm_twist_bones", 3, 0, kMaxRigCount, L"Fore Arm TwistBones");
    IntParam(b, rig_front_cannon_twist_bones, L"front_cannon_twist_bones", 3, 0, kMaxRigCount, L"Front Cannon");
    IntParam(b, rig_thigh_twist_bones, L"thigh_twist_bones", 3, 0, kMaxRigCount, L"Thigh Twistbones");
    IntParam(b, rig_calf_twist_bones, L"calf_twist_bones", 3, 0, kMaxRigCount, L"Calf Twistbones");
    IntParam(b, rig_cannon_twist_bones, L"cannon_twist_bones", 3, 0, kMaxRigCount, L"Cannon");
    BoolParam(b, rig_face, L"face", false, L"Face", kRigGeneralMap);
    BoolParam(b, rig_morpher_based, L"morpher_based", false, L"Morpher", kRigGeneralMap);
    IntParam(b, rig_eyelids_controls, L"eyelids_controls", 1, 1, kMaxRigCount, L"Eyelid Controls");
    IntParam(b, rig_eyelids_bones, L"eyelids_bones", 3, 1, kMaxRigCount, L"Eyelid Bones");
    BoolParam(b, rig_use_eyelid_bones, L"use_eyelid_bones", false, L"Use Eyelid Bones");
    IntParam(b, rig_eyebrows_controls, L"eyebrows_controls", 3, 1, kMaxRigCount, L"Eyebrow Controls");
    IntParam(b, rig_eyebrows_bones, L"eyebrows_bones", 7, 1, kMaxRigCount, L"Eyebrow Bones");
    BoolParam(b, rig_use_eyebrow_bones, L"use_eyebrow_bones", false, L"Use Eyebrow Bones");
    IntParam(b, rig_cheekbone_controls, L"cheekbone_controls", 3, 1, kMaxRigCount, L"Cheekbone Controls");
    IntParam(b, rig_cheekbone_bones, L"cheekbone_bones", 7, 1, kMaxRigCount, L"Cheekbone Bones");
    BoolParam(b, rig_use_cheekbone_bones, L"use_cheekbone_bones", false, L"Use Cheekbone Bones");
    IntParam(b, rig_nose_controls, L"nose_controls", 1, 1, kMaxRigCount, L"Nose Controls");
    IntParam(b, rig_nose_bones, L"nose_bones", 2, 1, kMaxRigCount, L"Nose Bones");
    BoolParam(b, rig_use_nose_bones, L"use_nose_bones", false, L"Use Nose Bones");
    IntParam(b, rig_lips_controls, L"lips_controls", 1, 1, kMaxRigCount, L"Lip Controls");
    IntParam(b, rig_lips_bones, L"lips_bones", 3, 1, kMaxRigCount, L"Lip Bones");
    BoolParam(b, rig_use_lips_bones, L"use_lips_bones", false, L"Use Lip Bones");
    IntParam(b, rig_nasolabial_controls, L"nasolabial_controls", 1, 1, kMaxRigCount, L"Nasolabial Controls");
    IntParam(b, rig_nasolabial_bones, L"nasolabial_bones", 3, 1, kMaxRigCount, L"Nasolabial Bones");
    BoolParam(b, rig_use_nasolabial_bones, L"use_nasolabial_bones", true, L"Use Nasolabial Bones");
    IntParam(b, rig_chin_controls, L"chin_controls", 1, 1, kMaxRigCount, L"Chin Controls");
    IntParam(b, rig_chin_bones, L"chin_bones", 3, 1, kMaxRigCount, L"Chin Bones");
    BoolParam(b, rig_use_chin_bones, L"use_chin_bones", false, L"Use Chin Bones");
    IntParam(b, rig_tongue_controls, L"tongue_controls", 2, 1, kMaxRigCount, L"Tongue Controls");
    IntParam(b, rig_tongue_bones, L"tongue_bones", 4, 1, kMaxRigCount, L"Tongue Bones");
    BoolParam(b, rig_use_tongue_bones, L"use_tongue_bones", false, L"Use Tongue Bones");
    // The selected component is interface state and not part of the layout, so it gets the
    // structure accessor: changing it moves the selection and refreshes the rollout but rebuilds
    // no guides. LayoutMatchesCounts leaves it out of its comparison for the same reason.
    b.Param(rig_selected_component, L"selected_component", TYPE_INDEX, 0, Sid(L"Selected Component")).Default(0)
        .Accessor(&TheStructureAccessor());
    return b;
}

ParamBlockDesc2& RigBlockDesc()
{
    static ParamBlockDesc2 desc(MakeRigBlock());
    return desc;
}
// Nothing reads this reference. It exists so that the descriptor is built when the module loads,
// before any rig asks for its automatic blocks; the attribute keeps the compiler from warning
// about it. The interface descriptor further down is forced into being in the same way.
[[maybe_unused]] ParamBlockDesc2& theRigBlock = RigBlockDesc();

// ---------------------------------------------------------------- published interface
const wchar_t* const kRigTypeScriptNames[RigType_Count] = {
    L"Biped", L"Hands", L"Feet", L"Arms", L"Legs", L"Spine", L"Head", L"Tail", L"Ears", L"FrontLegs",
    L"BackLegs", L"Quadruped", L"Minotaur", L"Centaur", L"FrontPaws", L"BackPaws", L"InsectLeg", L"Insect",
    L"Face", L"Ant", L"Bird", L"Octopus", L"Snake", L"Fish", L"Claws", L"BirdLeg", L"Wing", L"Tentacle"};

// The order of the parameters is a contract with _dispatch_fn, which reads them by position.
// SetPointPos, for example, declares name, pos, side, index and sub_index, and the dispatcher
// reads them as 0 to 4. Inserting or moving a parameter here means renumbering its reads there.
FPInterfaceDesc& RigInterfaceDesc()
{
    static FPInterfaceDesc desc(
        FPInterfaceBuilder(RIGSYSTEM_INTERFACE, L"interface", 0, GetRigDesc(), FP_MIXIN)
            .Function(IRigSystem::fnCreateRig, L"CreateRig", TYPE_VOID)
            .Function(IRigSystem::fnResetRig, L"ResetRig", TYPE_VOID)
            .Function(IRigSystem::fnGetPointPos, L"GetPointPos", TYPE_POINT3_BV)
            .Param(L"name", TYPE_STRING)
            .KeyParam(L"side", TYPE_INT, -1)
            .KeyParam(L"index", TYPE_INDEX, -1)
            .KeyParam(L"sub_index", TYPE_INDEX, -1)
            .Function(IRigSystem::fnSetPointPos, L"SetPointPos", TYPE_VOID)
            .Param(L"name", TYPE_STRING)
            .Param(L"pos", TYPE_POINT3)
            .KeyParam(L"side", TYPE_INT, -1)
            .KeyParam(L"index", TYPE_INDEX, -1)
            .KeyParam(L"sub_index", TYPE_INDEX, -1)
            .Function(IRigSystem::fnLoad, L"Load", TYPE_VOID).Param(L"fileName", TYPE_FILENAME)
            .Function(IRigSystem::fnLoadDlg, L"LoadDlg", TYPE_VOID)
            .Function(IRigSystem::fnSave, L"Save", TYPE_VOID).Param(L"fileName", TYPE_FILENAME)
            .Function(IRigSystem::fnSaveDlg, L"SaveDlg", TYPE_VOID)
            .Function(IRigSystem::fnGetNumExtras, L"GetNumExtras", TYPE_INT)
            .Function(IRigSystem::fnAddExtra, L"AddExtra", TYPE_bool)
            .KeyParam(L"name", TYPE_STRING, L"")
            .KeyParam(L"parent", TYPE_STRING, L"")
            .KeyParam(L"side", TYPE_ENUM, -1).OfEnum(1)
            .KeyParam(L"num_controls", TYPE_INT, 1)
            .KeyParam(L"num_bones", TYPE_INT, 2)
            .KeyParam(L"use_bones", TYPE_bool, false)
            .Function(IRigSystem::fnRemoveExtra, L"RemoveExtra", TYPE_bool).Param(L"index", TYPE_INDEX)
            .Function(IRigSystem::fnGetExtraName, L"GetExtraName", TYPE_STRING).Param(L"index", TYPE_INDEX)
            .Function(IRigSystem::fnSetExtraName, L"SetExtraName", TYPE_bool)
            .Param(L"index", TYPE_INDEX)
            .Param(L"name", TYPE_STRING)
            .Function(IRigSystem::fnGetExtraParent, L"GetExtraParent", TYPE_STRING).Param(L"index", TYPE_INDEX)
            .Function(IRigSystem::fnSetExtraParent, L"SetExtraParent", TYPE_bool)
            .Param(L"index", TYPE_INDEX)
            .Param(L"parent", TYPE_STRING)
            .Function(IRigSystem::fnGetExtraSide, L"GetExtraSide", TYPE_ENUM).OfEnum(1).Param(L"index", TYPE_INDEX)
            .Function(IRigSystem::fnSetExtraSide, L"SetExtraSide", TYPE_bool)
            .Param(L"index", TYPE_INDEX)
            .Param(L"side", TYPE_ENUM).OfEnum(1)
            .Function(IRigSystem::fnGetExtraNumControls, L"GetExtraNumControls", TYPE_INT)
            .Param(L"index", TYPE_INDEX)
            .Function(IRigSystem::fnSetExtraNumControls, L"SetExtraNumControls", TYPE_bool)
            .Param(L"index", TYPE_INDEX)
            .Param(L"num_controls", TYPE_INT)
            .Function(IRigSystem::fnGetExtraNumBones, L"GetExtraNumBones", TYPE_INT).Param(L"index", TYPE_INDEX)
            .Function(IRigSystem::fnSetExtraNumBones, L"SetExtraNumBones", TYPE_bool)
            .Param(L"index", TYPE_INDEX)
            .Param(L"num_bones", TYPE_INT)
            .Property(L"type", IRigSystem::fnGetType, IRigSystem::fnSetType, TYPE_ENUM).OfEnum(0)
            .Enumeration(0, {})
            .Enumeration(1, {{L"None", -1}, {L"Right", 0}, {L"Left", 1}, {L"Both", 2}, {L"Center", 3}}));
    // Enumeration 0 is declared empty above and filled here from the name table, with each type's
    // number as its value. The flag makes this happen once; the function is called for every
    // descriptor request, and without the flag each call would append all the type names again.
    static bool filled = false;
    if (!filled) {
        filled = true;
        for (FPEnum& e : desc.enumerations)
            if (e.ID == 0)
                for (int type = 0; type < RigType_Count; ++type)
                    e.items.emplace_back(WStr(kRigTypeScriptNames[type]), type);
    }
    return desc;
}
[[maybe_unused]] FPInterfaceDesc& theRigInterface = RigInterfaceDesc();

// ---------------------------------------------------------------- creation
class RigSystemCreateCallBack : public CreateMouseCallBack {
public:
    IPoint2 m0{0, 0};
    // The rig being created, borrowed and not owned. One callback object serves every creation, so
    // GetCreateMouseCallBack points this at the newest rig each time before the host starts the
    // mouse sequence.
    RigSystem* obj = nullptr;
    // The snapped position of the first click. It is where the node is placed and the point from
    // which the second step measures the size, so it must survive between calls of proc.
    Point3 p0{0.0f, 0.0f, 0.0f};

    // Creation is one press, drag and release. Point 0 places the node, gives it a colour and sets
    // the size to 0; the moves at point 1 set the size to the distance dragged; the click message
    // at point 1 ends it. Any other message leaves the sequence running, except an abort or a dead
    // viewport.
    int proc(ViewExp* vpt, int msg, int point, int flags, IPoint2 m, Matrix3& mat) override
    {
        if (!RigViewportAlive(vpt))
            return CREATE_STOP;
        if (msg == MOUSE_FREEMOVE) {
            // Before the first click there is nothing to change yet, so a free move only shows
            // where the click would snap to.
            vpt->SnapPreview(m, m, nullptr, SNAP_IN_3D);
            return CREATE_CONTINUE;
        }
        if (msg == MOUSE_ABORT)
            return CREATE_ABORT;
        if (msg != MOUSE_POINT && msg != MOUSE_MOVE)
            return CREATE_CONTINUE;
        const Matrix3 c = vpt->GetConstructionTM();
        if (point == 0) {
            if (obj) {
                // The callback knows the object but not the node the host made for it. The message
                // goes up to the dependents, and a node among them writes its handle into the
                // variable; the handle stays 0 when none answers, and the colour is then left
                // alone.
                ULONG handle = 0;
                obj->NotifyDependents(FOREVER, reinterpret_cast<PartID>(&handle), REFMSG_GET_NODE_HANDLE);
                Interface* core = GetCOREInterface();
                if (INode* node = handle && core ? core->GetINodeByHandle(handle) : nullptr) {
                    // The hue over the generator's whole range (0 to just below 1).
                    const float hue = static_cast<float>(static_cast<double>(std::rand()) /
                                                         (static_cast<double>(RAND_MAX) + 1.0));
                    const Point3 rgb = HSVToRGB(hue, 1.0f, 1.0f);
                    const auto byte = [](float v) { return static_cast<DWORD>(ColorChannelToByte(v)); };
                    // The wire colour is packed with red in the lowest byte, green in the second
                    // and blue in the third. Channel bytes 255, 0, 0 give 0x0000FF and 0, 0, 255
                    // give 0xFF0000, the reverse of the usual RRGGBB reading.
                    node->SetWireColor(byte(rgb.x) | (byte(rgb.y) << 8) | (byte(rgb.z) << 16));
                }
                // The rig starts collapsed at the click and grows with the drag. A click released
                // without moving leaves the size at 0, a state the rest of the code has to cope
                // with: UnscaledPos refuses to divide by it.
                if (obj->pblock)
                    obj->pblock->SetValue(rig_helper_size, 0, 0.0f);
            }
            m0 = m;
            p0 = vpt->SnapPoint(m, m, nullptr, SNAP_IN_3D);
            // Rotation and scale come from the inverse of the construction plane's matrix, then
            // the translation is replaced by the snapped point. The order matters: the inverse
            // brings a translation of its own, which would otherwise stay in the node's position.
            mat = Inverse(c);
            mat.SetTrans(p0);
            return CREATE_CONTINUE;
        }
        if (point == 1) {
            const Point3 p1 = vpt->SnapPoint(m, m, nullptr, SNAP_IN_3D);
            // The size is the straight distance between the two snapped points, so it is never
            // negative here. Dragging from (0, 0, 0) to (30, 40, 0) gives 50. Every move writes it
            // to the block, which is what makes the guides grow under the cursor.
            if (obj && obj->pblock)
                obj->pblock->SetValue(rig_helper_size, 0, Length(p1 - p0));
            return msg == MOUSE_POINT ? CREATE_STOP : CREATE_CONTINUE;
        }
        return CREATE_CONTINUE;
    }
};

RigSystemCreateCallBack& TheCreateCallBack()
{
    static RigSystemCreateCallBack cb;
    return cb;
}

}  // namespace

// A function-local static, so the descriptor is ready for the block and interface descriptors that
// ask for it during static initialization.
ClassDesc2* GetRigDesc()
{
    static RigClassDesc desc;
    return &desc;
}

ClassDesc2* GetRigSystemDesc()
{
    static RigSystemClassDesc desc;
    return &desc;
}

ParamBlockDesc2* GetRigParamBlockDesc() { return &RigBlockDesc(); }
FPInterfaceDesc* GetRigSystemInterfaceDesc() { return &RigInterfaceDesc(); }

const wchar_t* GetRigTypeScriptName(int type)
{
    // Types outside the table give an empty name instead of reading past the array. That includes
    // -1, which GetType answers for a rig without a block.
    return type >= 0 && type < RigType_Count ? kRigTypeScriptNames[type] : L"";
}

// The body builders define the entry of the build (rig/rigbuild.cpp).

// ================================================================ records
RigPoint& RigPoint::operator=(const RigPoint& o)
{
    // Needed because of the clear at the end: assigning a point to itself would otherwise throw
    // its samples away.
    if (this == &o)
        return *this;
    kind = o.kind;
    name = o.name;
    flags = o.flags;
    pos = o.pos;
    blend = o.blend;
    selected = o.selected;
    parent = o.parent;
    child = o.child;
    mirror = o.mirror;
    reference = o.reference;
    controlName = o.controlName;
    boneName = o.boneName;
    // The samples are derived data and are not carried over. Whoever assigns points has to call
    // UpdatePointSamples afterwards, or the point is left with none.
    samples.clear();
    return *this;
}

RigExtra& RigExtra::operator=(const RigExtra& o)
{
    // Assignment keeps a trace of what it overwrote: previousName becomes the name this record had
    // until now, not the other record's previousName. Assigning "Horn" over "Ear" gives the name
    // "Horn" and the previous name "Ear". The copy is taken first because the name is replaced two
    // lines down. Vector operations that assign elements, such as erasing from the middle, have
    // the same effect.
    const std::wstring current = o.name;
    tag = o.tag;
    name = o.name;
    parent = o.parent;
    side = o.side;
    numControls = o.numControls;
    numBones = o.numBones;
    depth = o.depth;
    flags = o.flags;
    fitted = o.fitted;
    previousName = current;
    return *this;
}

void RigExtra::Rename(const std::wstring& n)
{
    // Only the first rename since the flag was clear records the old name. Renaming "A" to "B" and
    // then to "C" leaves previousName at "A", so the extra can still be matched with the name it
    // had before the whole series of changes.
    if (!(flags & RE_RENAMED)) {
        previousName = name;
        flags |= RE_RENAMED;
    }
    name = n;
}

// ================================================================ IRigSystem dispatch
FPInterfaceDesc* IRigSystem::GetDesc() { return &RigInterfaceDesc(); }

namespace {
// An extras call whose refusal for the node cap is a script error with the reason; its other answers stand.
template <class Call>
bool CapChecked(IRigSystem* self, Call call)
{
    // A refusal for the node cap and an ordinary failure both come back as false, so
    // ExtraWouldPassNodeCap marks the first kind in nodeCapRefused. The flag is cleared before the
    // call; one left over from an earlier refusal would turn a plain false, such as that for a bad
    // index, into a script error about the cap.
    auto* rig = dynamic_cast<RigSystem*>(self);
    if (rig)
        rig->nodeCapRefused = false;
    const bool done = call();
    if (rig && !done && rig->nodeCapRefused)
        throw OrvaneSDK::Script::RuntimeError(RigSystem::NodeCapReason());
    return done;
}
}  // namespace

// Maps a published function id to the method and unpacks its arguments by the positions declared
// in RigInterfaceDesc. Failures that need explaining are thrown as script errors; the bool
// functions otherwise report theirs through the result, and an unknown id is answered with its own
// status.
FPStatus IRigSystem::_dispatch_fn(FunctionID fid, TimeValue, FPValue& result, FPParams* p)
{
    // A null string argument is read as an empty one, because building a std::wstring from a null
    // pointer is undefined.
    const auto str = [p](int i) { return std::wstring(p->GetString(i) ? p->GetString(i) : L""); };
    switch (fid) {
    case fnCreateRig:
        // A rig that is built already (Active off), or one without a block, has nothing to build: the call does
        // nothing and succeeds. Only a build that was tried and failed is an error.
        if (auto* rig = dynamic_cast<RigSystem*>(this); !rig || !rig->pblock || !rig->pblock->GetInt(rig_active, 0))
            return FPS_OK;
        else if (!CreateRig()) {
            // A build refused for its size says why.
            if (!rig->build.failure.empty())
                throw OrvaneSDK::Script::RuntimeError(rig->build.failure);
            // The build failed without leaving a reason, so only the failed status can be
            // returned.
            return FPS_FAIL;
        }
        return FPS_OK;
    case fnResetRig: ResetRig(); return FPS_OK;
    case fnGetPointPos:
        result.Load(TYPE_POINT3_BV, GetPointPos(str(0), p->GetInt(1), p->GetInt(2), p->GetInt(3)));
        return FPS_OK;
    case fnSetPointPos: SetPointPos(str(0), p->GetPoint3(1), p->GetInt(2), p->GetInt(3), p->GetInt(4)); return FPS_OK;
    case fnGetType: result.Load(TYPE_ENUM, GetType()); return FPS_OK;
    case fnSetType:
        // A type whose presets with the counts it keeps take the rig past the node cap is refused, as such a count is.
        if (auto* rig = dynamic_cast<RigSystem*>(this); rig && rig->WouldPassNodeCap(rig_type, p->GetInt(0)))
            throw OrvaneSDK::Script::RuntimeError(RigSystem::NodeCapReason());
        // SetType itself checks nothing, so the test above is what keeps an oversized type out
        // when it is set through this function.
        SetType(p->GetInt(0));
        return FPS_OK;
    case fnLoad: {
        // The function answers nothing: a file that cannot be read, or that is no valid template (damaged, cut
        // short, foreign), is a script error saying why, as for Save, and the rig is unchanged. The whole name is passed on, so that one with a null character in it is refused as the host
        // refuses it, not cut short to another file's name.
        auto* rig = dynamic_cast<RigSystem*>(this);
        // An interface that is not backed by a RigSystem has no LoadTemplateFile to report a
        // reason, so it falls back to the plain virtual call.
        if (!rig) {
            Load(p->GetTSTR(0));
            return FPS_OK;
        }
        std::wstring why;
        // An error is raised only when the load failed and also said why; a false answer with an
        // empty reason ends the call quietly.
        if (!rig->LoadTemplateFile(p->GetTSTR(0), &why) && !why.empty())
            throw OrvaneSDK::Script::RuntimeError(why);
        return FPS_OK;
    }
    case fnLoadDlg: LoadDlg(); return FPS_OK;
    case fnSave:
        // The function answers nothing: a file that cannot be written is a script error with the system's reason.
        if (!Save(p->GetTSTR(0)))
            throw OrvaneSDK::Script::RuntimeError(L"Cannot write " + Veltrik::LastFileError());
        return FPS_OK;
    case fnSaveDlg: SaveDlg(); return FPS_OK;
    case fnGetNumExtras: result.Load(TYPE_INT, GetNumExtras()); return FPS_OK;
    case fnAddExtra:
        // The full table is tested before AddExtra so that it is reported as an error with the
        // limit in it. The remaining refusals of AddExtra go through CapChecked: the node cap
        // raises an error, the others answer false.
        if (GetNumExtras() >= kMaxRigExtras)
            throw OrvaneSDK::Script::RuntimeError(L"A rig holds at most " + std::to_wstring(kMaxRigExtras) +
                                                  L" extras.");
        result.Load(TYPE_bool, CapChecked(this, [&] {
                        return AddExtra(str(0), str(1), p->GetInt(2), p->GetInt(3), p->GetInt(4), p->GetBool(5));
                    }));
        return FPS_OK;
    case fnRemoveExtra: result.Load(TYPE_bool, RemoveExtra(p->GetInt(0))); return FPS_OK;
    case fnGetExtraName: result.Load(TYPE_STRING, GetExtraName(p->GetInt(0)).c_str()); return FPS_OK;
    case fnSetExtraName: result.Load(TYPE_bool, SetExtraName(p->GetInt(0), str(1))); return FPS_OK;
    case fnGetExtraParent: result.Load(TYPE_STRING, GetExtraParent(p->GetInt(0)).c_str()); return FPS_OK;
    case fnSetExtraParent: result.Load(TYPE_bool, SetExtraParent(p->GetInt(0), str(1))); return FPS_OK;
    case fnGetExtraSide: result.Load(TYPE_ENUM, GetExtraSide(p->GetInt(0))); return FPS_OK;
    case fnSetExtraSide: result.Load(TYPE_bool, SetExtraSide(p->GetInt(0), p->GetInt(1))); return FPS_OK;
    case fnGetExtraNumControls: result.Load(TYPE_INT, GetExtraNumControls(p->GetInt(0))); return FPS_OK;
    case fnSetExtraNumControls: result.Load(TYPE_bool, CapChecked(this, [&] { return SetExtraNumControls(p->GetInt(0), p->GetInt(1)); })); return FPS_OK;
    case fnGetExtraNumBones: result.Load(TYPE_INT, GetExtraNumBones(p->GetInt(0))); return FPS_OK;
    case fnSetExtraNumBones: result.Load(TYPE_bool, CapChecked(this, [&] { return SetExtraNumBones(p->GetInt(0), p->GetInt(1)); })); return FPS_OK;
    case fnGetExtraUseBones: result.Load(TYPE_bool, GetExtraUseBones(p->GetInt(0))); return FPS_OK;
    case fnSetExtraUseBones: result.Load(TYPE_bool, CapChecked(this, [&] { return SetExtraUseBones(p->GetInt(0), p->GetBool(1)); })); return FPS_OK;
    default: return FPS_NO_SUCH_FUNCTION;
    }
}

// ================================================================ construction and identity
bool RigSystem::componentSelectsPoints = true;
// The edit modes are static, so all rigs share one set of them; a mode belongs to the editing
// session and not to a single rig. They are null at start, and code that uses one has to allow for
// that.
MoveModBoxCMode* RigSystem::moveMode = nullptr;
RotateModBoxCMode* RigSystem::rotateMode = nullptr;
UScaleModBoxCMode* RigSystem::uscaleMode = nullptr;
NUScaleModBoxCMode* RigSystem::nuscaleMode = nullptr;
SquashModBoxCMode* RigSystem::squashMode = nullptr;
SelectModBoxCMode* RigSystem::selectMode = nullptr;

RigSystem::RigSystem(BOOL loading)
{
    // The table and the boxes are set up on both paths, as a loading rig needs them too. Its block
    // and points are not made here: the scene's chunks bring the points through Load and the block
    // arrives through SetReference. A block or layout made now would only be replaced.
    InitBezierSampleTable();
    pointsBox.Init();
    selectedPointsBox.Init();
    if (!loading) {
        // The block has to exist before the first layout. Without it GetParamInt answers 0 for
        // every count, and the guides would be laid out for an empty rig.
        GetRigDesc()->MakeAutoParamBlocks(this);
        RebuildGuides(false);
    }
}

RigSystem::~RigSystem()
{
    // The rollouts hold a raw pointer to the rig and have to forget it first, while the rig is
    // still whole. The references are dropped here and not in a base destructor, because by then
    // virtual calls would no longer reach this class.
    DetachRigRollups(this);
    DeleteAllRefsFromMe();
}

BaseInterface* RigSystem::GetInterface(Interface_ID id)
{
    // The general ids for a published interface lead to the same object as the rig's own id. The
    // cast selects the IRigSystem base explicitly, since with several bases the address of that
    // part can differ from the address of the rig.
    if (id == RIGSYSTEM_INTERFACE || id == FPINTERFACE_ID || id == FPMIXININTERFACE_ID)
        return static_cast<IRigSystem*>(this);
    if (id == FPINTERFACEDESC_ID)
        return IRigSystem::GetDesc();
    return IRigSystem::GetInterface(id);
}

void* RigSystem::GetInterface(ULONG id)
{
    // The weak-reference support is asked first and the helper base gets whatever it does not
    // know.
    if (void* w = WeakRefInterface(id))
        return w;
    return HelperObject::GetInterface(id);
}

void RigSystem::GetClassName(WStr& s)
{
    const MCHAR* text = GetString(321);
    s = text ? text : L"Rig System";
}

WStr RigSystem::SubAnimName(int)
{
    const MCHAR* text = GetString(42);
    return WStr(text ? text : L"Parameters");
}

const MCHAR* RigSystem::GetObjectName() { return GetString(322); }

void RigSystem::InitNodeName(MSTR& s)
{
    const MCHAR* text = GetString(322);
    s = text ? text : L"Rig";
}

CreateMouseCallBack* RigSystem::GetCreateMouseCallBack()
{
    // The callback is one shared object, so it must be aimed at this rig each time it is handed
    // out; otherwise it would go on sizing the rig created before.
    TheCreateCallBack().obj = this;
    return &TheCreateCallBack();
}

void RigSystem::SetReference(int, RefTargetHandle rtarg)
{
    // Attaching a block brings everything derived from it up to date: the selected component, the
    // layout snapshot, the point samples and the side colours. No layout runs for this, since the
    // points at hand are taken to belong to the block's counts. A reference that is null or of
    // another type clears the pointer and leaves those cached values as they are.
    pblock = dynamic_cast<IParamBlock2*>(rtarg);
    if (!pblock)
        return;
    selectedComponent = pblock->GetInt(rig_selected_component, 0);
    TakeLayoutSnapshot();
    layoutExtras = extras;
    UpdatePointSamples();
    UpdateSideColors();
    // Load sets this flag for a scene older than the current layout rules, but a layout needs the
    // counts, and those are in the block. The rebuild therefore waits until the block is attached.
    if (relayoutPending) {
        RebuildGuides(false);
        relayoutPending = false;
    }
}

RefResult RigSystem::NotifyRefChanged(const Interval&, RefTargetHandle hTarget, PartID&, RefMessage message, BOOL)
{
    if (!pblock || message != REFMSG_CHANGE || hTarget != pblock)
        return REF_SUCCEED;
    // The flag is raised for any change of the block, and the work is then limited to the data
    // that depends on the parameter: the size moves the samples, a colour changes the drawing
    // colours. Layout changes are not handled here; they come through InitPtsAccessor. The colour
    // test is a range, so the six colour ids have to stay consecutive.
    selectionDirty = 1;
    const ParamID id = pblock->LastNotifyParamID();
    if (id == rig_helper_size)
        UpdatePointSamples();
    else if (id >= rig_color_1 && id <= rig_color_6)
        UpdateSideColors();
    return REF_SUCCEED;
}

RefTargetHandle RigSystem::Clone(RemapDir& remap)
{
    // The new rig is made as for a fresh creation, with a block and guides of its own, and both
    // are then replaced by copies of this rig's. The block goes first, because attaching it runs
    // SetReference and the later steps overwrite what that derived from the temporary points.
    auto* clone = new RigSystem(FALSE);
    clone->ReplaceReference(0, remap.CloneRef(pblock));
    // The nodes in the table were built by the original. Were the copy to keep them, resetting it
    // would delete the original's nodes.
    if (clone->pblock)
        clone->pblock->ZeroCount(rig_nodes);
    BaseClone(this, clone, remap);
    clone->extras.clear();
    // The lists are cleared and refilled with newly constructed records, not assigned over the old
    // ones: RigExtra's assignment would store the overwritten extra's name as previousName.
    for (const RigExtra& e : extras)
        clone->extras.push_back(RigExtra(e));
    clone->layoutExtras = layoutExtras;
    clone->points.clear();
    for (const RigPoint& pt : points)
        clone->points.push_back(RigPoint(pt));
    // What depends on the points is worked out again once they are all in place: the selection
    // count, then the samples, which the copying does not supply. The dependents are told last,
    // when the copy is complete.
    clone->selectionDirty = 1;
    clone->numSelectedPoints = clone->CountSelectedPoints();
    clone->UpdatePointSamples();
    clone->NotifyDependents(FOREVER, PART_SELECT | PART_DISPLAY, REFMSG_CHANGE);
    return clone;
}

// ================================================================ block access
int RigSystem::GetParamInt(ParamID id)
{
    // Trial values stand in for the block's, which lets the rig be measured with counts it does
    // not have yet without writing them. The first entry for an id wins. Because every count is
    // read through here, a trial value left behind would be taken for a real one by the next
    // layout.
    for (const auto& [trialId, value] : trialValues)
        if (trialId == id)
            return value;
    return pblock ? pblock->GetInt(id, 0) : 0;
}

// ---------------------------------------------------------------- the node cap
long long RigSystem::NodeFigure(const std::vector<RigExtra>* withExtras)
{
    return Veltrik::RigBuilders::MostRigBuildNodes(this, withExtras);
}

long long RigSystem::NodeFigureWith(ParamID id, int value)
{
    // Answers how many nodes the rig would have with one parameter changed. The value is put in
    // the trial list, the ordinary figure is taken, and the list is emptied again, so the block is
    // not touched and no accessor, undo record or rebuild is set off.
    trialValues.clear();
    trialValues.emplace_back(id, value);
    // A type never comes alone, since setting it writes its presets too. Trying the quadruped
    // therefore also tries one tail, one finger and one finger bone; measuring the type with the
    // old counts would judge a rig that will not exist.
    if (id == rig_type) {
        int v[7];
        TypePresets(value, v);
        for (int k = 0; k < 7; ++k)
            trialValues.emplace_back(kPresetIds[k], v[k]);
    }
    const long long figure = NodeFigure();
    trialValues.clear();
    return figure;
}

bool RigSystem::WithinNodeCap()
{
    // Every layout looks (some sixty parameter reads and every extra): the figure is worked out again only when the
    // block or the extras changed since the last look.
    if (!pblock || !trialValues.empty())
        return NodeFigure() <= Veltrik::RigBuilders::BuildNodeLimit();
    KeptFigure& kept = keptFigure;
    // The stored figure still holds when the block's change stamp is the same and each extra has
    // the same side, controls, bones and flags. The extras need their own comparison because they
    // live outside the block and do not move its stamp. Names and parents are left out, so a
    // rename does not cost a new count.
    auto same = [&] {
        if (!kept.known || kept.stamp != pblock->ChangeStamp() || kept.extras.size() != extras.size())
            return false;
        for (size_t k = 0; k < extras.size(); ++k) {
            const RigExtra& e = extras[k];
            if (kept.extras[k] != std::array<int, 4>{e.side, e.numControls, e.numBones, static_cast<int>(e.flags)})
                return false;
        }
        return true;
    };
    if (!same()) {
        // The figure is stored together with exactly what it was worked out from. The four values
        // must be in the same order here and in the comparison above, or the stored figure would
        // look out of date at every call.
        kept.figure = NodeFigure();
        kept.stamp = pblock->ChangeStamp();
        kept.extras.clear();
        for (const RigExtra& e : extras)
            kept.extras.push_back({e.side, e.numControls, e.numBones, static_cast<int>(e.flags)});
        kept.known = true;
    }
    return kept.figure <= Veltrik::RigBuilders::BuildNodeLimit();
}

bool RigSystem::WouldPassNodeCap(ParamID id, int value)
{
    if (!pblock)
        return false;
    // Refused is only a change that ends over the limit and also makes the rig larger than it is.
    // With a limit of 100, going from 90 to 120 is refused, but a rig already at 150 may go to
    // 120, and one at 120 may take a change that leaves it at 120. Without the second test an
    // oversized rig could not be reduced step by step.
    const long long would = NodeFigureWith(id, value);
    return would > Veltrik::RigBuilders::BuildNodeLimit() && would > NodeFigure();
}

bool RigSystem::ExtrasWouldPassNodeCap(const std::vector<RigExtra>& withExtras)
{
    if (!pblock)
        return false;
    // The same two-part test as for a parameter, applied to a whole proposed table of extras, so
    // that removing or shrinking extras stays possible on a rig that is already over the limit.
    const long long would = NodeFigure(&withExtras);
    return would > Veltrik::RigBuilders::BuildNodeLimit() && would > NodeFigure();
}

bool RigSystem::ExtraWouldPassNodeCap(int index, const RigExtra& changed)
{
    // The change is tried on a copy of the table. A valid index replaces that extra; any other
    // index appends the record, which is how a new extra is tested. The answer is also kept in
    // nodeCapRefused, where CapChecked finds it and tells this refusal from other failures.
    std::vector<RigExtra> table = extras;
    if (IsValidExtra(index))
        table[static_cast<size_t>(index)] = changed;
    else
        table.push_back(changed);
    nodeCapRefused = ExtrasWouldPassNodeCap(table);
    return nodeCapRefused;
}

std::wstring RigSystem::NodeCapReason()
{
    return L"The rig would have more than " + std::to_wstring(Veltrik::RigBuilders::BuildNodeLimit()) +
           L" nodes: lower its counts.";
}

namespace {
// The declared range of an int parameter of the rig's block, or null when it has none.
const ParamDef* IntRangeOf(ParamID id)
{
    // Only a true int with a declared range qualifies; bools, index parameters and unknown ids
    // give null, and the callers then use the value as read. The pointer leads into the static
    // block descriptor, so it may be kept.
    ParamBlockDesc2* desc = GetRigParamBlockDesc();
    const int i = desc->IDtoIndex(id);
    if (i < 0)
        return nullptr;
    const ParamDef& d = desc->paramdefs[static_cast<size_t>(i)];
    return d.has_range && d.BaseType() == TYPE_INT ? &d : nullptr;
}
}  // namespace

int RigSystem::GetCount(ParamID id)
{
    // Reads a count held to both ends of its declared range, whatever is stored. For
    // neck_controls, declared from 1 up, a stored 0 or -4 reads as 1, and a value past
    // kMaxRigCount reads as kMaxRigCount. Trial values are held in the same way.
    const int v = GetParamInt(id);
    const ParamDef* d = IntRangeOf(id);
    return d ? std::clamp(v, d->range_low.i, d->range_high.i) : v;
}

int RigSystem::GetCountAtMost(ParamID id)
{
    // Holds only the upper end. A stored -2 for tails, declared from 0, comes back as -2 here and
    // as 0 from GetCount, so a caller has to be ready for values below the range.
    const int v = GetParamInt(id);
    const ParamDef* d = IntRangeOf(id);
    return d ? std::min(v, d->range_high.i) : v;
}

float RigSystem::GetHelperSize()
{
    // Stored as given; read within +-kMaxHelperSize, so a scaled guide position stays finite (not a number reads 0).
    const float s = pblock ? pblock->GetFloat(rig_helper_size, 0) : 0.0f;
    // Not a number has to be caught before the clamp: every comparison with it is false, so
    // std::clamp would hand it back unchanged. Infinities need no such care and end at the nearer
    // limit.
    return std::isnan(s) ? 0.0f : std::clamp(s, -kMaxHelperSize, kMaxHelperSize);
}

int RigSystem::GetLayoutSnapshotValue(ParamID id)
{
    // Gives the value a parameter had when the points were last laid out, which can differ from
    // the block's present value. An unknown id, a rig without a block or one without a snapshot
    // reads 0.
    const int i = pblock ? pblock->IDtoIndex(id) : -1;
    return i >= 0 && i < static_cast<int>(layoutSnapshot.size()) ? layoutSnapshot[static_cast<size_t>(i)] : 0;
}

void RigSystem::TakeLayoutSnapshot()
{
    if (!pblock)
        return;
    const int n = pblock->NumParams();
    // There is one slot per parameter, in block order, so that the index from IDtoIndex finds it
    // directly. Floats, colours, names and the node table lay nothing out by count; their slots
    // stay 0 and are skipped by LayoutMatchesCounts.
    layoutSnapshot.assign(static_cast<size_t>(n), 0);
    for (int i = 0; i < n; ++i) {
        const ParamID id = pblock->IndextoID(i);
        const ParamType2 type = pblock->GetParameterType(id);
        if (type == TYPE_INT || type == TYPE_BOOL || type == TYPE_INDEX)
            layoutSnapshot[static_cast<size_t>(i)] = GetParamInt(id);
    }
    // While a held table exists, its undo record has to learn that the layout has moved on, so
    // that it can tell which counts the new points belong to.
    if (heldTable)
        PointsRestore::NoteLayout(this);
}

bool RigSystem::LayoutMatchesCounts(const PendingValues& pending)
{
    if (!pblock)
        return true;
    const int n = pblock->NumParams();
    // A snapshot of another length, such as the empty one of a rig never laid out, cannot be
    // compared by index and counts as a mismatch.
    if (static_cast<int>(layoutSnapshot.size()) != n)
        return false;
    // The pending values take the place of the block's for the comparison, so the question is
    // whether the points fit the rig as it will be once those are written. The loop stops at the
    // first difference but does not return from inside, because the trial values have to be
    // cleared on both outcomes.
    trialValues = pending;
    bool same = true;
    for (int i = 0; i < n && same; ++i) {
        const ParamID id = pblock->IndextoID(i);
        const ParamType2 type = pblock->GetParameterType(id);
        // The selected component is set without a layout and lays nothing out.
        if ((type == TYPE_INT || type == TYPE_BOOL || type == TYPE_INDEX) && id != rig_selected_component)
            same = GetParamInt(id) == layoutSnapshot[static_cast<size_t>(i)];
    }
    trialValues.clear();
    return same;
}

int RigSystem::GetLayoutSnapshotCount(ParamID id)
{
    // The snapshot's counterpart of GetCountAtMost. Old and new counts have to be held in the same
    // way when they are compared: with a stored value far past the range, one read raw and the
    // other held would look like a change where none was laid out.
    const int v = GetLayoutSnapshotValue(id);
    const ParamDef* d = IntRangeOf(id);
    return d ? std::min(v, d->range_high.i) : v;
}

void RigSystem::UpdateSideColors()
{
    if (!pblock)
        return;
    // The colours are not cached in the order of their numbers: slots 0 and 1 take colours 1 and
    // 2, slots 2 and 3 take colours 5 and 6, and slots 4 and 5 take colours 3 and 4. Code that
    // reads sideColors has to index by this order.
    const ParamID order[6] = {rig_color_1, rig_color_2, rig_color_5, rig_color_6, rig_color_3, rig_color_4};
    Interface* ip = GetCOREInterface();
    IGammaMgr* gamma = ip ? ip->GetGammaManager() : nullptr;
    for (int k = 0; k < 6; ++k) {
        Point3 c = pblock->GetPoint3(order[k], 0);
        // The display gamma is applied to the cached copy only; the block keeps the colour as the
        // user chose it, so refreshing again does not apply the gamma twice.
        if (gamma && gamma->IsEnabled())
            ApplyGammaToColor(c, c, gamma->GetDisplayGamma());
        sideColors[static_cast<size_t>(k)] = c;
    }
}

void RigSystem::SetTypeDefaults(int type)
{
    if (!pblock)
        return;
    int v[7];
    TypePresets(type, v);
    // Each write is an ordinary parameter change, with its own undo record and its own pass
    // through InitPtsAccessor. The node cap is not tested here; the validator or _dispatch_fn has
    // judged the type with these same presets before it was set.
    for (int k = 0; k < 7; ++k)
        pblock->SetValue(kPresetIds[k], 0, v[k]);
}

// ================================================================ scene chunks
namespace {
// These ids are the scene format. Existing scenes contain them, so a number must not be changed or
// given a new meaning. The name and data ids of points and extras can overlap because they are
// nested inside the chunk of their own record.
constexpr USHORT kChunkPoint = 0x0000, kChunkExtra = 0x0001, kChunkVersion = 0x0002;
constexpr USHORT kPointName = 0x0000, kPointData = 0x0001, kPointControlName = 0x0002, kPointBoneName = 0x0003,
                 kPointKind = 0x0004;
constexpr USHORT kExtraName = 0x0000, kExtraParent = 0x0001, kExtraData = 0x0002, kExtraBones = 0x0003;

#pragma pack(push, 1)
// Written to the scene as raw bytes, so the packing, the field order and the sizes are fixed: 4 +
// 12 + 4 + 5 * 4 = 40 bytes. Note that mirror comes before child here, unlike in RigPoint; the
// initializer in Save lists the values in this order.
struct PointData {
    DWORD flags;
    float pos[3];
    float blend;
    int selected, parent, mirror, child, reference;
};
// The number of bones is not part of this record; it is saved in its own chunk, kExtraBones, so
// the 16 bytes keep their meaning. New fields should likewise get a chunk of their own.
struct ExtraData {
    int numControls, side, depth;
    DWORD flags;
};
#pragma pack(pop)
static_assert(sizeof(PointData) == 40 && sizeof(ExtraData) == 16);

// Copies the object's bytes as they are in memory, so T must be a plain type of fixed size;
// strings go through WriteStringChunk.
template <class T>
void WriteChunk(ISave* isave, USHORT id, const T& data)
{
    ULONG nb = 0;
    isave->BeginChunk(id);
    isave->Write(&data, sizeof(T), &nb);
    isave->EndChunk();
}

void WriteStringChunk(ISave* isave, USHORT id, const std::wstring& s)
{
    isave->BeginChunk(id);
    isave->WriteWString(s.c_str());
    isave->EndChunk();
}

bool ReadString(ILoad* iload, std::wstring& out)
{
    // The text is read into a temporary, so the caller's string keeps its value when the read
    // fails.
    WStr s;
    if (iload->ReadWStringChunk(s) != IO_OK)
        return false;
    out = s.c_str();
    return true;
}

template <class T>
bool ReadData(ILoad* iload, T& out)
{
    ULONG nb = 0;
    // A chunk that is shorter than the record fails, even if the read itself reports success, so a
    // partly filled record is not used.
    return iload->Read(&out, sizeof(T), &nb) == IO_OK && nb == sizeof(T);
}
}  // namespace

IOResult RigSystem::Save(ISave* isave)
{
    WriteChunk(isave, kChunkVersion, static_cast<int>(GetVersionNumber()));
    // The position of a point in this sequence is its index, and the parent, mirror, child and
    // reference links are such indices. The points must be saved in table order and none may be
    // left out, or the links would lead to other points after loading.
    for (const RigPoint& pt : points) {
        isave->BeginChunk(kChunkPoint);
        WriteStringChunk(isave, kPointName, pt.name);
        const PointData d{pt.flags, {pt.pos.x, pt.pos.y, pt.pos.z}, pt.blend, pt.selected, pt.parent, pt.mirror,
                          pt.child, pt.reference};
        WriteChunk(isave, kPointData, d);
        WriteStringChunk(isave, kPointControlName, pt.controlName);
        WriteStringChunk(isave, kPointBoneName, pt.boneName);
        WriteChunk(isave, kPointKind, pt.kind);
        isave->EndChunk();
    }
    for (const RigExtra& e : extras) {
        isave->BeginChunk(kChunkExtra);
        WriteStringChunk(isave, kExtraName, e.name);
        WriteStringChunk(isave, kExtraParent, e.parent);
        const ExtraData d{e.numControls, e.side, e.depth, e.flags};
        WriteChunk(isave, kExtraData, d);
        WriteChunk(isave, kExtraBones, e.numBones);
        isave->EndChunk();
    }
    return IO_OK;
}

IOResult RigSystem::Load(ILoad* iload)
{
    ClearPoints();
    ClearExtras();
    // A scene without a version chunk keeps 0 and so counts as older than any version that is
    // written. The version is looked at only after all chunks are read, so its place in the scene
    // does not matter.
    int version = 0;
    IOResult r;
    while ((r = iload->OpenChunk()) == IO_OK) {
        switch (iload->CurChunkID()) {
        case kChunkPoint: {
            RigPoint pt;
            pt.kind = 0;
            IOResult sr;
            bool ok = true;
            // Each field has its own chunk, so they may come in any order, and one that is absent
            // leaves the field at its starting value. An unknown id is passed over by closing its
            // chunk. The first field that cannot be read ends the loop for this point.
            while (ok && (sr = iload->OpenChunk()) == IO_OK) {
                switch (iload->CurChunkID()) {
                case kPointName: ok = ReadString(iload, pt.name); break;
                case kPointData: {
                    PointData d{};
                    ok = ReadData(iload, d);
                    if (ok) {
                        pt.flags = d.flags;
                        pt.pos = Point3(d.pos[0], d.pos[1], d.pos[2]);
                        pt.blend = d.blend;
                        pt.selected = d.selected;
                        pt.parent = d.parent;
                        pt.mirror = d.mirror;
                        pt.child = d.child;
                        pt.reference = d.reference;
                    }
                    break;
                }
                case kPointControlName: ok = ReadString(iload, pt.controlName); break;
                case kPointBoneName: ok = ReadString(iload, pt.boneName); break;
                case kPointKind: ok = ReadData(iload, pt.kind); break;
                default: break;
                }
                iload->CloseChunk();
            }
            points.push_back(std::move(pt));
            break;
        }
        case kChunkExtra: {
            RigExtra e;
            e.numControls = 0;
            IOResult sr;
            bool ok = true;
            while (ok && (sr = iload->OpenChunk()) == IO_OK) {
                switch (iload->CurChunkID()) {
                case kExtraName: ok = ReadString(iload, e.name); break;
                case kExtraParent: ok = ReadString(iload, e.parent); break;
                case kExtraData: {
                    ExtraData d{};
                    ok = ReadData(iload, d);
                    if (ok) {
                        e.numControls = d.numControls;
                        e.side = d.side;
                        e.depth = d.depth;
                        e.flags = d.flags;
                    }
                    break;
                }
                case kExtraBones: ok = ReadData(iload, e.numBones); break;
                default: break;
                }
                iload->CloseChunk();
            }
            // The loaded name is the starting point, so there is no earlier name to remember.
            e.previousName.clear();
            extras.push_back(std::move(e));
            break;
        }
        case kChunkVersion: ReadData(iload, version); break;
        default: break;
        }
        iload->CloseChunk();
    }
    if (r == IO_END && NumExtras() > kMaxRigExtras)
        r = IO_ERROR;  // no rig holds that many
    // IO_END is the one regular way out of the loop. After anything else, an oversized table of
    // extras included, both tables are emptied, so that the rig is not left with part of a scene,
    // and the error goes back to the host.
    if (r != IO_END) {
        ClearPoints();
        ClearExtras();
        return r;
    }
    // Links from a damaged scene that point outside the table are treated as missing.
    const int n = GetNumPoints();
    // A link is an index or -1 for none. In a table of 10 points, 9 is kept while 10 and -2 become
    // -1. This can be done only now, when the number of points is known, because a link may lead
    // to a point that comes later in the scene.
    for (RigPoint& pt : points)
        for (int* link : {&pt.parent, &pt.child, &pt.mirror, &pt.reference})
            if (*link < -1 || *link >= n)
                *link = -1;
    for (RigExtra& e : extras) {
        e.numControls = std::clamp(e.numControls, 0, kMaxRigCount);
        e.numBones = std::clamp(e.numBones, 0, kMaxRigCount);
        if (e.side < RigSide_Right || e.side > RigSide_Center)
            e.side = RigSide_Center;
    }
    // Taken after the values above are corrected, so that the extras and the table they were laid
    // out from agree, and the correction does not look like an edit.
    layoutExtras = extras;
    // The layout is only asked for here and carried out by SetReference, which has the block and
    // with it the counts.
    if (version < kRigRelayoutVersion)
        relayoutPending = true;
    numSelectedPoints = CountSelectedPoints();
    selectionDirty = 1;
    return IO_OK;
}

// ================================================================ IRigSystem: type, points, reset, build
int RigSystem::GetType() { return pblock ? pblock->GetInt(rig_type, 0) : -1; }

void RigSystem::SetType(int type)
{
    // The write is all that is needed: the parameter's accessor applies the type's presets and
    // rebuilds the guides, exactly as when the type is chosen in the rollout.
    if (pblock)
        pblock->SetValue(rig_type, 0, type);
}

Point3 RigSystem::GetPointPos(const std::wstring& name, int side, int index, int subIndex)
{
    return GetScaledPointPos(FindPoint(name, side, index, subIndex));
}

void RigSystem::SetPointPos(const std::wstring& name, Point3 pos, int side, int index, int subIndex)
{
    // A name that matches no point gives an index that IsValidPoint rejects, so the call then does
    // nothing and records nothing.
    SetPointScaledPosUndoable(FindPoint(name, side, index, subIndex), pos);
}

namespace {
// pos in the rig object's space divided by the rig's size. False when there is no size to divide by (0, as a
// click-and-release creation leaves it) or the result is not finite: the stored position then stays as it is.
bool UnscaledPos(float size, const Point3& pos, Point3& out)
{
    // With a size of 100, (50, 0, 200) becomes (0.5, 0, 2). A negative size is allowed and flips
    // the signs. The result is tested as well because a very small size can overflow the division.
    if (size == 0.0f || !std::isfinite(size))
        return false;
    out = pos / size;
    return std::isfinite(out.x) && std::isfinite(out.y) && std::isfinite(out.z);
}
}  // namespace

void RigSystem::SetPointScaledPosUndoable(int i, const Point3& pos)
{
    Point3 p;
    // The same conditions are tested as in SetPointScaledPos, but before the undo record is made,
    // so a move that will be refused leaves no empty step behind. The value in p is used only for
    // this test.
    if (!IsValidPoint(i) || !pblock || !UnscaledPos(GetHelperSize(), pos, p))
        return;
    // The record has to take the old position, so it comes before the write. The samples follow
    // the write, and the dependents are told last.
    HoldPointPos(i);
    SetPointScaledPos(i, pos);
    selectionDirty = 1;
    UpdatePointSamples();
    NotifyDependents(FOREVER, PART_SELECT | PART_DISPLAY, REFMSG_CHANGE);
}

void RigSystem::SetPointScaledPos(int i, const Point3& pos)
{
    Point3 p;
    // Only stores the position. Undo, the samples, the selection flag and the notification are
    // left to the caller, so that code moving many points can do those once for all of them.
    if (IsValidPoint(i) && pblock && UnscaledPos(GetHelperSize(), pos, p))
        points[static_cast<size_t>(i)].pos = p;
}

void RigSystem::ResetRig()
{
    // Active is on while the rig is still guides and off once it is built, so only a built rig has
    // anything to reset.
    if (!pblock || pblock->GetInt(rig_active, 0))
        return;
    const int n = pblock->Count(rig_nodes);
    // The entries are kept by place, empty ones included, because the table is written back below
    // with the same length and order.
    std::vector<INode*> entries(static_cast<size_t>(n), nullptr);
    for (int i = 0; i < n; ++i)
        entries[static_cast<size_t>(i)] = pblock->GetINode(rig_nodes, 0, i);
    // The block keeps its own copy of each entry, and the deletion's records give the entries their nodes back on
    // undo through that copy. A loaded scene brings the nodes back through the watchers only, leaving the copies
    // empty: they are written again first (unrecorded, the same entries in the same places), so that undoing a
    // reset restores the table of a loaded rig as it does that of a rig built in this session.
    if (n > 0) {
        OrvaneSDK::HoldSuspend suspend;
        pblock->ZeroCount(rig_nodes);
        pblock->Append(rig_nodes, n, entries.data());
    }
    // The deletion, the emptied table and the Active switch form one undo step. The rewriting of
    // the table above has to be finished before this, as its suspended hold must not cover any of
    // the steps recorded here.
    theHold.Begin();
    INodeTab nodes;
    std::unordered_set<INode*> seen;
    // A node can stand in the table more than once and some entries can be empty; each node is
    // handed to the deletion a single time.
    for (INode* node : entries)
        if (node && seen.insert(node).second)
            nodes.Append(1, &node);
    if (Interface* core = GetCOREInterface(); core && nodes.Count() > 0)
        core->DeleteNodes(nodes, true, true);
    pblock->ZeroCount(rig_nodes);
    // Turning Active on also passes through InitPtsAccessor, which rebuilds the guides. It comes
    // after the nodes are gone and the table is empty, and inside the hold, so that one undo
    // brings the built rig back whole.
    pblock->SetValue(rig_active, 0, TRUE);
    theHold.Accept(GetString(609));
}

bool RigSystem::CreateRig()
{
    // A built rig is not built a second time on top of its nodes. The dispatcher tests the same
    // conditions beforehand, because false from here could not tell "nothing to do" from a build
    // that failed.
    if (!pblock || !pblock->GetInt(rig_active, 0))
        return false;
    return Veltrik::RigBuilders::CreateRig(this);
}
