/*
 * Scales the points of a node's object about the centre of their bounding box, by a weight read
 * from the node's transform controller. ModifyObject and LocalValidity both go through GetWeight,
 * so the geometry and its reported validity rest on the same source. The class descriptor creates
 * the modifier, its parameter block and its rollout. Modifier and rollout point at each other, and
 * whichever is destroyed first clears the other's pointer.
 */
#include "iksolvers/ikfkdisplaymod.h"
#include "iksolvers/ikfkcontrol.h"

#include "nodehelpers.h"
#include "qtutils.h"
#include "registry.h"
#include "stringtable.h"

#include <orvane/node.h>
#include <orvane/object.h>

#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace {

class IKFKDisplayModClassDesc : public Veltrik::RegistryClassDesc {
public:
    IKFKDisplayModClassDesc() : RegistryClassDesc(65) {}
    Animatable* Create(BOOL loading) override { return new IKFKDisplayMod(loading); }

    QWidget* CreateQtWidget(ReferenceMaker& owner, IParamBlock2& paramBlock, MapID, MSTR& rollupTitle, int&,
                            int&) override
    {
        // Only block 0 of an IKFKDisplayMod gets a rollout. The modifier's pointer is set here and
        // the way back, owner, inside SetParamBlock.
        auto* mod = dynamic_cast<IKFKDisplayMod*>(&owner);
        if (!mod || paramBlock.ID() != 0)
            return nullptr;
        auto* w = new IKFKDisplayRollup();
        mod->rollup = w;
        w->SetParamBlock(mod, &paramBlock);
        const MCHAR* title = GetString(233);
        rollupTitle = title ? title : L"IKFK Display";
        return w;
    }
};

ParamBlockDesc2& IKFKDisplayModBlockDesc()
{
    // Built on first use, so the load-time registration and the modifier's constructor can both
    // ask for it, whichever runs first.
    static ParamBlockDesc2 desc(
        PBBuilder(0, L"params", 0, GetIKFKDisplayModDesc(), P_AUTO_CONSTRUCT | P_AUTO_UI_QT).RefNo(0).Version(0).Map(
            0, 233));
    return desc;
}

struct RegisterDescriptors {
    RegisterDescriptors() { IKFKDisplayModBlockDesc(); }
} registerDescriptors;

}  // namespace

ClassDesc2* GetIKFKDisplayModDesc()
{
    static IKFKDisplayModClassDesc desc;
    return &desc;
}

IKFKDisplayMod::IKFKDisplayMod(BOOL loading)
{
    IKFKDisplayModBlockDesc();
    // When loading, no block is made here and pblock stays null until SetReference supplies one.
    if (!loading)
        GetIKFKDisplayModDesc()->MakeAutoParamBlocks(this);
}

IKFKDisplayMod::~IKFKDisplayMod()
{
    // The rollout may outlive the modifier, and its destructor would otherwise follow owner into
    // freed memory.
    if (rollup)
        rollup->owner = nullptr;
    DeleteAllRefsFromMe();
}

void IKFKDisplayMod::GetClassName(WStr& s) { s = GetObjectName(); }

const MCHAR* IKFKDisplayMod::GetObjectName()
{
    const MCHAR* s = GetString(952);
    return s ? s : L"IKFK Display";
}

WStr IKFKDisplayMod::SubAnimName(int)
{
    const MCHAR* s = GetString(42);
    return WStr(s ? s : L"Parameters");
}

RefTargetHandle IKFKDisplayMod::Clone(RemapDir& remap)
{
    auto* m = new IKFKDisplayMod(FALSE);
    // The block the constructor made for the copy gives way to a clone of this one's.
    m->ReplaceReference(0, remap.CloneRef(pblock));
    BaseClone(this, m, remap);
    return m;
}

void IKFKDisplayMod::BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev)
{
    editInterface = ip;
    GetIKFKDisplayModDesc()->BeginEditParams(ip, this, flags, prev);
}

void IKFKDisplayMod::EndEditParams(IObjParam* ip, ULONG flags, Animatable* next)
{
    if (!editInterface)
        return;
    // The remove flag is added whatever the caller passed, so the rollout does not stay behind
    // after editing ends.
    GetIKFKDisplayModDesc()->EndEditParams(ip, this, flags | END_EDIT_REMOVEUI, next);
    editInterface = nullptr;
}

float IKFKDisplayMod::GetWeight(TimeValue t, Interval& valid)
{
    // The node is looked up from the modifier itself because LocalValidity has no node to pass.
    // Without a control, valid is left as it came and the weight is a constant 0.5.
    INode* node = FindFirstNodeOfObject(this);
    IKFKControl* c = node ? AsIKFKControl(node->GetTMController()) : nullptr;
    return c ? c->GetHelperDisplayWeight(t, valid) : 0.5f;
}

Interval IKFKDisplayMod::LocalValidity(TimeValue t)
{
    Interval valid = FOREVER;
    GetWeight(t, valid);
    return valid;
}

void IKFKDisplayMod::ModifyObject(TimeValue t, ModContext&, ObjectState* os, INode*)
{
    if (!os || !os->obj)
        return;
    Interval valid = FOREVER;
    const float w = GetWeight(t, valid);
    Object* obj = os->obj;
    const int n = obj->NumPoints();
    // An object without points has no point 0 to start the box from, but its validity is still
    // narrowed below.
    if (n > 0) {
        Point3 lo = obj->GetPoint(0), hi = lo;
        for (int i = 1; i < n; ++i) {
            const Point3 p = obj->GetPoint(i);
            lo = Point3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
            hi = Point3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
        }
        // This is the middle of the box, not the average of the points, so dense areas do not pull
        // it aside. With x from 0 to 10 and w = 0.5 the centre is 5 and the ends move to 2.5 and
        // 7.5; w = 1 changes nothing and w = 0 collapses all points onto the centre.
        const Point3 c = (lo + hi) * 0.5f;
        for (int i = 0; i < n; ++i)
            obj->SetPoint(i, c + (obj->GetPoint(i) - c) * w);
        obj->PointsWereChanged();
    }
    obj->UpdateValidity(GEOM_CHAN_NUM, valid);
}

IKFKDisplayRollup::IKFKDisplayRollup(QWidget* parent) : QOrvaneParamBlockWidget(parent)
{
    setObjectName(QStringLiteral("IKFKDisplayRollup"));
    Interface* ip = GetCOREInterface();
    // The margin follows the interface scale: 10 at scale 1, 15 at 1.5.
    const int m = static_cast<int>(10.0f * (ip ? ip->GetUIScaleFactor() : 1.0f));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, m, 0, m);
    label = new QLabel(tr("Affects the Display based on the IKFK Blend Value"), this);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    v->addWidget(label);
    SetupRolloutWidgets(this);
}

IKFKDisplayRollup::~IKFKDisplayRollup()
{
    // A newer rollout may have taken this one's place in the modifier, and its pointer must then
    // stay.
    if (owner && owner->rollup == this)
        owner->rollup = nullptr;
}

void IKFKDisplayRollup::SetParamBlock(ReferenceMaker* o, IParamBlock2* pb)
{
    // An owner of another type leaves this null, and the destructor then has nothing to clear.
    owner = dynamic_cast<IKFKDisplayMod*>(o);
    QOrvaneParamBlockWidget::SetParamBlock(o, pb);
}
