// The six rig attribute classes: descriptors, parameter blocks, references, messages and cloning.
#include "rig/body/rigattribs.h"
#include "rig/body/rigattribrollups.h"

#include "registry.h"
#include "stringtable.h"

#include <orvane/classdesc.h>
#include <orvane/node.h>

#include <cfloat>

namespace {

// Each attribute class gets one class descriptor and one parameter block description, both
// function-local statics built on first use, and a static object at load time runs through the six
// blocks so that they exist before an attribute is made. A new attribute then has its descriptor
// make the block, while a loading or cloned one starts empty and receives its block through
// SetReference. The shared base asks GetDesc for identity, names and rollup editing, and turns
// block changes into the custom-attribute message. The weak classes add the node watch on top,
// which also has to follow a clone.
template <class T, int Index>
class AttribClassDesc : public Veltrik::RegistryClassDesc {
public:
    AttribClassDesc() : RegistryClassDesc(Index) {}
    // The loading flag must reach the constructor: with it set, Construct makes no block, and
    // pblock stays null until reference 0 is set.
    Animatable* Create(BOOL loading) override { return new T(loading); }
    QWidget* CreateQtWidget(ReferenceMaker& owner, IParamBlock2& block, MapID map, MSTR& title, int&, int&) override
    {
        return Veltrik::RigBuilders::CreateRigAttribRollup(owner, block, map, title);
    }
};

constexpr int kAnimReset = P_ANIMATABLE | P_RESET_DEFAULT;

// The common start of the six descriptions: block id 0, held on reference 0, the slot that
// GetReference and SetReference serve. The last number of each Param below is a string id, which
// the lambda turns into text through GetString.
PBBuilder Block(ClassDesc2* cd)
{
    PBBuilder b(0, L"Parameters", 0, cd, P_AUTO_CONSTRUCT | P_AUTO_UI_QT);
    b.RefNo(0).Strings([](int id) { return GetString(static_cast<UINT>(id)); });
    return b;
}

ParamBlockDesc2& CurveBlock()
{
    static ParamBlockDesc2 desc(Block(GetCurveAttribDesc())
        .Param(ca_manual_stretch, L"manual_stretch", TYPE_PCNT_FRAC, kAnimReset, 491).Default(1.0f).Range(0.0f, 1000000.0f)
        .Param(ca_auto_stretch, L"auto_stretch", TYPE_PCNT_FRAC, kAnimReset, 490).Default(1.0f).Range(0.0f, 100.0f)
        .Param(ca_squash, L"squash", TYPE_PCNT_FRAC, kAnimReset, 102).Default(0.0f).Range(0.0f, 1000000.0f)
        .Param(ca_backwards, L"backwards", TYPE_PCNT_FRAC, kAnimReset, 547).Default(0.0f).Range(0.0f, 100.0f)
        .Param(ca_slide_joints, L"slide_joints", TYPE_PCNT_FRAC, kAnimReset, 487).Default(1.0f).Range(0.0f, 100.0f));
    return desc;
}

ParamBlockDesc2& HeadBlock()
{
    static ParamBlockDesc2 desc(Block(GetHeadAttribDesc())
        .Param(ha_rotation_space, L"rotation_space", TYPE_PCNT_FRAC, kAnimReset, 550).Default(1.0f).Range(0.0f, 100.0f));
    return desc;
}

// Defaults are in radians while the range is in degrees: foot_break's 0.7853982 is pi / 4, or 45
// degrees, well inside -180 to 180. A default written as 45.0f would be far outside it.
ParamBlockDesc2& FootBlock()
{
    const float lo = -180.0f, hi = 180.0f;  // degrees, as shown
    static ParamBlockDesc2 desc(Block(GetFootAttribDesc())
        .Param(fa_foot_roll, L"foot_roll", TYPE_ANGLE, kAnimReset, 638).Default(0.0f).Range(lo, hi)
        .Param(fa_foot_break, L"foot_break", TYPE_ANGLE, kAnimReset, 639).Default(0.7853982f).Range(lo, hi)
        .Param(fa_banking, L"banking", TYPE_ANGLE, kAnimReset, 640).Default(0.0f).Range(lo, hi)
        .Param(fa_heel_pivot, L"heel_pivot", TYPE_ANGLE, kAnimReset, 641).Default(0.0f).Range(lo, hi)
        .Param(fa_ball_pivot, L"ball_pivot", TYPE_ANGLE, kAnimReset, 642).Default(0.0f).Range(lo, hi)
        .Param(fa_toe_pivot, L"toe_pivot", TYPE_ANGLE, kAnimReset, 643).Default(0.0f).Range(lo, hi)
        .Param(fa_toe_bend, L"toe_bend", TYPE_ANGLE, kAnimReset, 644).Default(0.0f).Range(lo, hi));
    return desc;
}

// The chain node is declared P_NO_REF, so the block holds no reference to it, and the accessor
// ties it to the weak watch instead. The two _active switches have no flags, so unlike the values
// they switch they are neither animatable nor marked for reset.
ParamBlockDesc2& LimbBlock()
{
    const float a = 360.0f;  // degrees, as shown
    static ParamBlockDesc2 desc(Block(GetLimbAttribDesc())
        .Param(la_ikfkchain_node, L"ikfkchain_node", TYPE_INODE, P_NO_REF, 293).Accessor(GetWeakRefOwnerAccessor())
        .Param(la_ikfk_blend, L"ikfk_blend", TYPE_PCNT_FRAC, kAnimReset, 216).Default(1.0f).Range(0.0f, 100.0f)
        .Param(la_manual_stretch, L"manual_stretch", TYPE_PCNT_FRAC, kAnimReset, 491).Default(1.0f).Range(0.0f, 1000000.0f)
        .Param(la_auto_stretch, L"auto_stretch", TYPE_PCNT_FRAC, kAnimReset, 490).Default(0.0f).Range(0.0f, 100.0f)
        .Param(la_rotation_space, L"rotation_space", TYPE_PCNT_FRAC, kAnimReset, 550).Default(1.0f).Range(0.0f, 100.0f)
        .Param(la_flexion_bias, L"flexion_bias", TYPE_ANGLE, kAnimReset, 453).Default(0.0f).Range(-a, a)
        .Param(la_squash, L"squash", TYPE_PCNT_FRAC, kAnimReset, 102).Default(0.0f).Range(0.0f, 1000000.0f)
        .Param(la_squash_active, L"squash_active", TYPE_BOOL, 0, 697).Default(TRUE)
        .Param(la_bendy, L"bendy", TYPE_PCNT_FRAC, kAnimReset, 612).Default(0.0f).Range(0.0f, 100.0f)
        .Param(la_bendy_active, L"bendy_active", TYPE_BOOL, 0, 698).Default(TRUE)
        .Param(la_softness, L"softness", TYPE_PCNT_FRAC, kAnimReset, 850).Default(0.0f).Range(0.0f, 100.0f));
    return desc;
}

// Ids fall as the link number rises, so use the enum names or subtract. For the third link,
// lk_link1 - 2 is 4 - 2 = 2, which is lk_link3, and lk_link1_name - 2 is 8 - 2 = 6, its name.
// Adding goes wrong at once: lk_link1 + 1 is 5, the name of link 4.
ParamBlockDesc2& LinkBlock()
{
    static ParamBlockDesc2 desc(Block(GetLinkAttribDesc())
        .Param(lk_link_node, L"link_node", TYPE_INODE, P_NO_REF, 293).Accessor(GetWeakRefOwnerAccessor())
        .Param(lk_link1, L"link1", TYPE_INODE, P_NO_REF, 917).Accessor(GetWeakRefOwnerAccessor())
        .Param(lk_link2, L"link2", TYPE_INODE, P_NO_REF, 918).Accessor(GetWeakRefOwnerAccessor())
        .Param(lk_link3, L"link3", TYPE_INODE, P_NO_REF, 919).Accessor(GetWeakRefOwnerAccessor())
        .Param(lk_link4, L"link4", TYPE_INODE, P_NO_REF, 920).Accessor(GetWeakRefOwnerAccessor())
        .Param(lk_link1_name, L"link1_name", TYPE_STRING, P_RESET_DEFAULT, 921)
        .Param(lk_link2_name, L"link2_name", TYPE_STRING, P_RESET_DEFAULT, 922)
        .Param(lk_link3_name, L"link3_name", TYPE_STRING, P_RESET_DEFAULT, 923)
        .Param(lk_link4_name, L"link4_name", TYPE_STRING, P_RESET_DEFAULT, 924));
    return desc;
}

// The order here is not the id order: follow_vertical comes second but has id 4. Entries may be
// moved, but each must keep its enum id. Unlike the limb's switches, use_ground is animatable.
ParamBlockDesc2& RootBlock()
{
    static ParamBlockDesc2 desc(Block(GetRootAttribDesc())
        .Param(ra_follow_horizontal, L"follow_horizontal", TYPE_PCNT_FRAC, kAnimReset, 876).Default(1.0f).Range(0.0f, 100.0f)
        .Param(ra_follow_vertical, L"follow_vertical", TYPE_PCNT_FRAC, kAnimReset, 910).Default(1.0f).Range(0.0f, 100.0f)
        .Param(ra_follow_turning, L"follow_turning", TYPE_PCNT_FRAC, kAnimReset, 877).Default(1.0f).Range(0.0f, 100.0f)
        .Param(ra_vertical_offset, L"vertical_offset", TYPE_WORLD, kAnimReset, 911).Default(0.0f).Range(-FLT_MAX, FLT_MAX)
        .Param(ra_ground_offset, L"ground_offset", TYPE_WORLD, kAnimReset, 912).Default(0.0f).Range(-FLT_MAX, FLT_MAX)
        .Param(ra_use_ground, L"use_ground", TYPE_BOOL, kAnimReset, 913).Default(TRUE));
    return desc;
}

// The block functions are local to this file and called nowhere else, so without this object no
// description would ever be built and the descriptors would have no block to make. A new attribute
// class needs its call here too.
struct RegisterBlocks {
    RegisterBlocks()
    {
        CurveBlock();
        HeadBlock();
        FootBlock();
        LimbBlock();
        LinkBlock();
        RootBlock();
    }
} registerBlocks;

// Display names (string ids); the root attribute is listed under the head attribute's text.
UINT DisplayNameId(const Class_ID& id)
{
    if (id == LIMBATTRIB_CLASS_ID) return 611;
    if (id == CURVEATTRIB_CLASS_ID) return 616;
    if (id == FOOTATTRIB_CLASS_ID) return 618;
    if (id == LINKATTRIB_CLASS_ID) return 783;
    // The head and root ids both end here, as would a new class without its own test above.
    return 617;
}

}  // namespace

// Block building calls these during static initialisation, so each descriptor is a local static:
// it is constructed when first asked for, whatever the order. The pointer stays owned here and
// must not be deleted.
ClassDesc2* GetLimbAttribDesc() { static AttribClassDesc<LimbAttrib, 37> d; return &d; }
ClassDesc2* GetCurveAttribDesc() { static AttribClassDesc<CurveAttrib, 38> d; return &d; }
ClassDesc2* GetHeadAttribDesc() { static AttribClassDesc<HeadAttrib, 39> d; return &d; }
ClassDesc2* GetFootAttribDesc() { static AttribClassDesc<FootAttrib, 40> d; return &d; }
ClassDesc2* GetLinkAttribDesc() { static AttribClassDesc<LinkAttrib, 41> d; return &d; }
ClassDesc2* GetRootAttribDesc() { static AttribClassDesc<RootAttrib, 52> d; return &d; }

ClassDesc2* CurveAttrib::GetDesc() { return GetCurveAttribDesc(); }
ClassDesc2* HeadAttrib::GetDesc() { return GetHeadAttribDesc(); }
ClassDesc2* FootAttrib::GetDesc() { return GetFootAttribDesc(); }
ClassDesc2* RootAttrib::GetDesc() { return GetRootAttribDesc(); }
ClassDesc2* LimbAttrib::GetDesc() { return GetLimbAttribDesc(); }
ClassDesc2* LinkAttrib::GetDesc() { return GetLinkAttribDesc(); }

// ================================================================ RigAttrib
RigAttrib::~RigAttrib() { DeleteAllRefsFromMe(); }

// Called from each concrete class's constructor and not from RigAttrib's own, because GetDesc is
// pure virtual and resolves to the right class only once that class's constructor is running.
void RigAttrib::Construct(BOOL loading)
{
    if (!loading)
        GetDesc()->MakeAutoParamBlocks(this);
}

// A missing string gives an empty text, so callers never get a null pointer.
const MCHAR* RigAttrib::GetName()
{
    const MCHAR* s = GetString(DisplayNameId(ClassID()));
    return s ? s : L"";
}

void RigAttrib::GetClassName(WStr& s)
{
    const MCHAR* n = GetDesc()->ClassName();
    s = n ? n : L"";
}

Class_ID RigAttrib::ClassID() { return GetDesc()->ClassID(); }

void RigAttrib::BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev)
{
    GetDesc()->BeginEditParams(ip, this, flags, prev);
}

void RigAttrib::EndEditParams(IObjParam* ip, ULONG flags, Animatable* next)
{
    GetDesc()->EndEditParams(ip, this, flags, next);
}

WStr RigAttrib::SubAnimName(int)
{
    const MCHAR* s = GetString(42);
    return s ? s : L"Parameters";
}

// Gives null for a foreign id, and also while the attribute has no block yet.
IParamBlock2* RigAttrib::GetParamBlockByID(BlockID id)
{
    return pblock && pblock->ID() == id ? pblock : nullptr;
}

void RigAttrib::SetReference(int i, RefTargetHandle rtarg)
{
    // Other indices are ignored. A null target, or one that is not a parameter block, leaves
    // pblock null, so code using it has to test first.
    if (i == 0)
        pblock = dynamic_cast<IParamBlock2*>(rtarg);
}

RefResult RigAttrib::NotifyRefChanged(const Interval&, RefTargetHandle, PartID& partID, RefMessage message, BOOL)
{
    if (message == REFMSG_CHANGE) {
        // The block's change is replaced, not added to: dependents get the custom message with the
        // same partID, then REF_STOP ends the plain one. The interval passed in is not used;
        // FOREVER is sent instead.
        NotifyDependents(FOREVER, partID, REFMSG_OVS_CUSTATTRIB_CHANGE, NOTIFY_ALL, TRUE);
        return REF_STOP;
    }
    return REF_SUCCEED;
}

RefTargetHandle RigAttrib::Clone(RemapDir& remap)
{
    // MakeEmpty constructs with loading TRUE, so the copy has no automatic block that the cloned
    // one would have to displace.
    RigAttrib* c = MakeEmpty();
    c->ReplaceReference(0, remap.CloneRef(pblock));
    // Runs after the block is in place, since the weak classes find their node parameters through
    // the copy's pblock.
    CloneExtra(c, remap);
    BaseClone(this, c, remap);
    return c;
}

// ================================================================ weak node parameter
WeakRigAttrib::~WeakRigAttrib() = default;

void* WeakRigAttrib::GetInterface(ULONG id)
{
    // The weak-reference interface is tried first; an id it does not answer goes on to the base
    // class.
    if (void* w = WeakRefInterface(id))
        return w;
    return RigAttrib::GetInterface(id);
}

void WeakRigAttrib::CloneExtra(RigAttrib* to, RemapDir& remap)
{
    // The copy comes from MakeEmpty of the same class, so the cast succeeds for limb and link
    // attributes; the other four keep the empty base hook.
    if (auto* w = dynamic_cast<WeakRigAttrib*>(to))
        CloneWeakRefs(w, remap);
}

Control* LimbAttrib::GetIKFKChain()
{
    // The node is read at time 0. A missing block, node or controller each ends in null, so
    // callers must test the result.
    INode* node = pblock ? pblock->GetINode(la_ikfkchain_node, 0) : nullptr;
    Control* c = node ? node->GetTMController() : nullptr;
    // Both halves of the id must match: the first is shared with the attribute classes' own ids,
    // so it alone would not tell a chain controller apart.
    return c && c->ClassID() == Class_ID(0x45596D56, 0x1E847B60) ? c : nullptr;
}
