// The animation manager's marker modifier: descriptor, parameter block, references, and the services that find a
// node's modifier and its rig root.
#include "animationmanager/animationmanagermod.h"

#include "animationmanager/layers/animationlayers.h"
#include "animationmanager/animationmanager.h"
#include "animationmanager/animationmanagerrollout.h"
#include "animationmanager/layers/layerenable.h"
#include "controllers/rigcontrol.h"
#include "registry.h"
#include "stringtable.h"

#include "animationmanager/animationmanagerimpl.h"
#include "holdervalidator.h"
#include "nodehelpers.h"
#include "poses/posekit.h"
#include "uipanel/uipanel.h"

#include <orvane/classdesc.h>
#include <orvane/paramblockwidget.h>

#include <QPushButton>
#include <QVBoxLayout>
#include <orvane/derivedobj.h>
#include <orvane/core.h>
#include <orvane/node.h>
#include <orvane/notify.h>

namespace {

// The string table may have no entry for an id, and the null it then gives becomes an empty string
// here, so callers can use the result unchecked.
WStr Text(UINT id)
{
    const MCHAR* s = GetString(id);
    return WStr(s ? s : L"");
}

class AnimationManagerModClassDesc : public Veltrik::RegistryClassDesc {
public:
    AnimationManagerModClassDesc() : RegistryClassDesc(51) {}
    // Passes the loading flag through, because the constructor builds a parameter block only for a
    // modifier that is not being loaded.
    Animatable* Create(BOOL loading) override { return new AnimationManagerMod(loading); }
};

// Built on the first call and kept for the session. The builder asks GetAnimationManagerModDesc
// for the class descriptor, so that one exists before the block is tied to it.
ParamBlockDesc2& AnimationManagerModBlockDesc()
{
    // Any node is acceptable as the mirror node, but none while every node of the modifier is out of the scene (or a
    // step took the modifier out of its node's stack): the modifier would come back naming a node that an undo took
    // out of the scene meanwhile. Clearing it is taken at any time.
    static Veltrik::HolderValidator validator(L"the modifier's node", nullptr,
                                              Veltrik::HolderValidator::Clearing::Taken);
    // The block sits at reference 0, which is where SetReference picks it up as pblock. The mirror
    // node is held without a reference (P_NO_REF) and goes through the weak reference accessor
    // instead, which is why Clone has a separate CloneWeakRefs step.
    static ParamBlockDesc2 desc(
        PBBuilder(0, L"params", 0, GetAnimationManagerModDesc(), P_AUTO_CONSTRUCT)
            .RefNo(0)
            .Strings([](int id) { return GetString(static_cast<UINT>(id)); })
            .Param(am_tags, L"tags", TYPE_STRING, P_RESET_DEFAULT, 872).Default(L"")
            .Param(am_root, L"root", TYPE_BOOL, P_RESET_DEFAULT, 865).Default(FALSE)
            .Param(am_mirror_pos_axis, L"mirror_pos_axis", TYPE_INT, P_RESET_DEFAULT, 867).Default(2)
            .Param(am_mirror_rot_axis, L"mirror_rot_axis", TYPE_INT, P_RESET_DEFAULT, 868).Default(2)
            .Param(am_use_mirror_pos, L"use_mirror_pos", TYPE_BOOL, P_RESET_DEFAULT, 885).Default(FALSE)
            .Param(am_use_mirror_rot, L"use_mirror_rot", TYPE_BOOL, P_RESET_DEFAULT, 886).Default(FALSE)
            .Param(am_use_mirror_node, L"use_mirror_node", TYPE_BOOL, P_RESET_DEFAULT, 874).Default(TRUE)
            .Param(am_mirror_node, L"mirror_node", TYPE_INODE, P_NO_REF, 708)
            .Accessor(GetWeakRefOwnerAccessor())
            .Validator(&validator)
            .Param(am_use_retarget_size, L"use_retarget_size", TYPE_BOOL, P_RESET_DEFAULT, 887).Default(FALSE)
            .Param(am_retarget_size, L"retarget_size", TYPE_WORLD, P_RESET_DEFAULT, 888).Default(10.0f));
    return desc;
}

// Forces the descriptor to be built during static initialization instead of waiting for the first
// modifier to be constructed.
[[maybe_unused]] ParamBlockDesc2& theBlockDesc = AnimationManagerModBlockDesc();

// Closes the rollout, and the layers rollout it brought along, when it is open.
void CloseRollupIfShown()
{
    if (GetAnimationManagerRollup())
        CloseAnimationManagerRollup();
}

// The modify panel's selection changed: the rollout shows while the panel edits a marker modifier, or while two or
// more selected nodes all carry one.
void ModPanelSelChanged(void*, NotifyInfo*)
{
    Interface* ip = GetCOREInterface();
    if (!ip)
        return;
    const int n = ip->GetSelNodeCount();
    // Past this test at least one node is selected and the modify panel is in front; everything
    // else closes the rollout.
    if (ip->GetCommandPanelTaskMode() != TASK_MODE_MODIFY || n == 0) {
        CloseRollupIfShown();
        return;
    }
    bool show = false;
    // With one node the object being edited decides, so picking another modifier in a marked
    // node's stack hides the rollout although the node still carries the marker.
    if (n == 1) {
        BaseObject* edited = ip->GetCurEditObject();
        show = edited && edited->ClassID() == ANIMATIONMANAGERMOD_CLASS_ID;
    } else {
        // The loop stops at the first node without the modifier. With three nodes selected and the
        // second unmarked, i = 1 sets show to false and the third is never looked at.
        show = true;
        for (int i = 0; i < n && show; ++i)
            show = Veltrik::AnimManagerServices::GetAnimationManagerMod(ip->GetSelNode(i)) != nullptr;
    }
    if (show)
        ShowAnimationManagerRollup();
    else
        CloseRollupIfShown();
}

// The selection changed: without a selected node carrying the modifier the rollout closes.
void SelectionSetChanged(void*, NotifyInfo*)
{
    Interface* ip = GetCOREInterface();
    if (!ip)
        return;
    // One marked node is enough to leave the rollout as it is, whereas ModPanelSelChanged wants
    // every node marked. This callback never opens the rollout, it only closes it.
    for (int i = 0; i < ip->GetSelNodeCount(); ++i)
        if (Veltrik::AnimManagerServices::GetAnimationManagerMod(ip->GetSelNode(i)))
            return;
    CloseRollupIfShown();
}

// Called by each constructor; the static flag limits the registration to the first one, so the
// callbacks are not registered again with every further modifier.
void RegisterNotificationsOnce()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    RegisterNotification(ModPanelSelChanged, nullptr, NOTIFY_MODPANEL_SEL_CHANGED);
    RegisterNotification(SelectionSetChanged, nullptr, NOTIFY_SELECTIONSET_CHANGED);
}

}  // namespace

ClassDesc2* GetAnimationManagerModDesc()
{
    static AnimationManagerModClassDesc desc;
    return &desc;
}

// A loading modifier gets no block of its own here and starts without one. The block descriptor is
// requested first so that it exists before MakeAutoParamBlocks needs it.
AnimationManagerMod::AnimationManagerMod(BOOL loading)
{
    AnimationManagerModBlockDesc();
    RegisterNotificationsOnce();
    if (!loading)
        GetAnimationManagerModDesc()->MakeAutoParamBlocks(this);
}

AnimationManagerMod::~AnimationManagerMod()
{
    // EndEditParams ignores its arguments, so nulls will do. It removes a button rollout that is
    // still open, which would otherwise outlive the modifier that owns it.
    EndEditParams(nullptr, 0, nullptr);
    DeleteAllRefsFromMe();
}

void AnimationManagerMod::GetClassName(WStr& s) { s = Text(857); }

const MCHAR* AnimationManagerMod::GetObjectName() { return GetString(857); }

WStr AnimationManagerMod::SubAnimName(int i)
{
    switch (i) {
    case 0: return Text(42);
    case 1: return Text(978);
    case 2: return Text(977);
    default: return WStr();
    }
}

void* AnimationManagerMod::GetInterface(ULONG id)
{
    // The weak reference side answers first, and only ids it does not know go on to the base
    // class.
    if (void* w = WeakRefInterface(id))
        return w;
    return OSModifier::GetInterface(id);
}

RefTargetHandle AnimationManagerMod::GetReference(int i)
{
    switch (i) {
    case 0: return pblock;
    case 1: return layers;
    case 2: return localWeights;
    default: return nullptr;
    }
}

// The index numbers are shared with GetReference, Clone and the services below, so they have to
// change together. An object of the wrong class in slot 0 or 1 is stored as null, while slot 2
// takes whatever it is given.
void AnimationManagerMod::SetReference(int i, RefTargetHandle rtarg)
{
    if (i == 0)
        pblock = dynamic_cast<IParamBlock2*>(rtarg);
    else if (i == 1)
        layers = rtarg && rtarg->ClassID() == ANIMATIONLAYERS_CLASS_ID ? rtarg : nullptr;
    else if (i == 2)
        localWeights = rtarg;
}

namespace {

// The object of the single selected node when it is a UI panel or a pose kit.
Object* SelectedPanelOrKit()
{
    Interface* ip = GetCOREInterface();
    if (!ip || ip->GetSelNodeCount() != 1)
        return nullptr;
    Object* base = GetNodeBaseObject(ip->GetSelNode(0));
    if (base && (base->ClassID() == UIPANEL_OBJECT_CLASS_ID ||
                 base->ClassID() == Veltrik::AnimManagerImpl::kPoseKitID))
        return base;
    return nullptr;
}

// One button that opens the selected node's UI panel (or pose kit) in its manager.
class AnimationManagerModQtRollout : public OrvaneSDK::QOrvaneParamBlockWidget {
public:
    explicit AnimationManagerModQtRollout(const QString& text)
    {
        auto* layout = new QVBoxLayout(this);
        // The margin follows the display scale and is cut to whole pixels: 4 at a factor of 1.0, 6
        // at 1.5, and 5 at 1.4 (5.6 truncated).
        const int m = int(4 * OrvaneSDK::GetUIScaleFactor());
        layout->setContentsMargins(m, m, m, m);
        auto* button = new QPushButton(text, this);
        button->setObjectName("btnOpen");
        layout->addWidget(button);
        // The object is looked up again at each click instead of being captured when the button is
        // made, so no pointer to a deleted object is kept. If the selection no longer fits, both
        // casts give null and the click does nothing.
        connect(button, &QPushButton::clicked, this, [] {
            Object* obj = SelectedPanelOrKit();
            if (auto* panel = dynamic_cast<UIPanel*>(obj))
                panel->OpenInManager();
            else if (auto* kit = dynamic_cast<PoseKit*>(obj))
                kit->OpenInManager();
        });
    }
    // The button shows no parameter value, so a change of block, time or parameter leaves nothing
    // to redraw.
    void SetParamBlock(ReferenceMaker*, IParamBlock2*) override {}
    void UpdateUI(TimeValue) override {}
    void UpdateParameterUI(TimeValue, ParamID, int) override {}
};

}  // namespace

void AnimationManagerMod::BeginEditParams(IObjParam*, ULONG, Animatable*)
{
    Interface* ip = GetCOREInterface();
    // An existing rollout makes base null and ends the call below, so a second call without
    // EndEditParams between them cannot add another page or lose the first widget.
    Object* base = buttonRollout ? nullptr : SelectedPanelOrKit();
    if (!ip || !base)
        return;
    const bool panel = base->ClassID() == UIPANEL_OBJECT_CLASS_ID;
    buttonRollout = new AnimationManagerModQtRollout(QString::fromWCharArray(GetString(panel ? 870 : 871)));
    const std::wstring title = GetString(panel ? 237 : 583);
    ip->AddRollupPage(*buttonRollout, title.c_str(), 0, 4000);
}

void AnimationManagerMod::EndEditParams(IObjParam*, ULONG, Animatable*)
{
    if (!buttonRollout)
        return;
    // The page leaves the host's panel before the widget is deleted, so the panel does not hold a
    // freed widget. Clearing the pointer afterwards makes a repeated call, such as the
    // destructor's, do nothing.
    if (Interface* ip = GetCOREInterface())
        ip->DeleteRollupPage(*buttonRollout);
    delete buttonRollout;
    buttonRollout = nullptr;
}

RefResult AnimationManagerMod::NotifyRefChanged(const Interval&, RefTargetHandle hTarget, PartID&,
                                                RefMessage message, BOOL)
{
    // Only a change in this modifier's own block refreshes the dialog, and only while the dialog
    // is open and this is the selected modifier. Changes in the layer set or the local weights
    // pass without a refresh.
    if (message == REFMSG_CHANGE && hTarget == pblock && GetAnimationManagerSettingsDialog() &&
        GetSelectedAnimationManagerMod() == this)
        UpdateAnimationManagerSettingsDialog();
    return REF_SUCCEED;
}

RefTargetHandle AnimationManagerMod::Clone(RemapDir& remap)
{
    // Constructed as not loading, the clone first gets a default block, which the next line
    // replaces with the clone of this one's. Layers and local weights are optional and stay null
    // in the clone when they are null here.
    auto* clone = new AnimationManagerMod(FALSE);
    clone->ReplaceReference(0, remap.CloneRef(pblock));
    if (layers)
        clone->ReplaceReference(1, remap.CloneRef(layers));
    if (localWeights)
        clone->ReplaceReference(2, remap.CloneRef(localWeights));
    CloneWeakRefs(clone, remap);
    BaseClone(this, clone, remap);
    return clone;
}

bool IsRigRoot(INode* node)
{
    using namespace Veltrik::AnimManagerServices;
    // A null node or one without the modifier passes through both calls as null and counts as no
    // rig root.
    IParamBlock2* pb = GetAnimationManagerParams(GetAnimationManagerMod(node));
    return pb && pb->GetInt(am_root, 0) != 0;
}

// ---------------------------------------------------------------- services
namespace Veltrik::AnimManagerServices {

// Looks the block up by its id first and falls back to the block at index 0.
IParamBlock2* GetAnimationManagerParams(Modifier* mod)
{
    if (!mod)
        return nullptr;
    IParamBlock2* pb = mod->GetParamBlockByID(0);
    return pb ? pb : mod->GetParamBlock(0);
}

Modifier* GetAnimationManagerMod(INode* node)
{
    if (!node)
        return nullptr;
    Object* obj = node->GetObjOrWSMRef();
    // Derived objects nest only as deep as the pipeline does; the bound keeps a damaged chain from looping.
    for (int depth = 0; obj && depth < 256 && obj->SuperClassID() == GEN_DERIVOB_CLASS_ID; ++depth) {
        auto* derived = dynamic_cast<IDerivedObject*>(obj);
        if (!derived)
            break;
        // Modifiers are tried from index 0 in the outermost derived object before going a level
        // deeper, so if a node carries several markers, the first one met is used.
        for (int i = 0; i < derived->NumModifiers(); ++i) {
            Modifier* mod = derived->GetModifier(i);
            if (mod && mod->ClassID() == ANIMATIONMANAGERMOD_CLASS_ID)
                return mod;
        }
        obj = derived->GetObjRef();
    }
    return nullptr;
}

// The search starts at the node itself and the nearest marked one wins. For a chain A > B > C
// under the scene root, C gives B when B is marked, and A, the topmost node, when none is. The
// bound ends the walk on a looping parent chain with the node reached so far.
INode* GetRigRoot(INode* node)
{
    if (!node)
        return nullptr;
    INode* n = node;
    for (int depth = 0; depth < 100000; ++depth) {
        if (IsRigRoot(n))
            return n;
        INode* parent = n->GetParentNode();
        if (!parent || parent->IsRootNode())
            return n;
        n = parent;
    }
    return n;
}

// The reference count is checked first, so a modifier without this slot is left alone. A null set
// clears the slot.
void SetAnimationLayers(Modifier* mod, ReferenceTarget* set)
{
    if (mod && mod->NumRefs() > 1)
        mod->ReplaceReference(1, set);
}

void SetAnimLayersLocalWeights(Modifier* mod, ReferenceTarget* weights)
{
    if (mod && mod->NumRefs() > 2)
        mod->ReplaceReference(2, weights);
}

ReferenceTarget* GetAnimLayersLocalWeights(Modifier* mod)
{
    return mod && mod->NumRefs() > 2 ? mod->GetReference(2) : nullptr;
}

// The qualification matters: a plain GetNodes would find this function itself and recurse.
void GetNodes(INodeTab& nodes, DWORD flags) { Veltrik::GetNodes(nodes, flags); }

}  // namespace Veltrik::AnimManagerServices

// The rig builders mark every control they make with a new modifier of this class.
namespace Veltrik::BuilderServices {
// FALSE gives the new modifier its parameter block with the defaults, so it is not a rig root
// until am_root is set. It is not yet on any node; the caller has to place it.
Modifier* CreateAnimationManagerMod() { return new AnimationManagerMod(FALSE); }
}  // namespace Veltrik::BuilderServices
