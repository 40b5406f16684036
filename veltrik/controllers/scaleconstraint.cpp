/*
 * Evaluates a scale controller that follows several target nodes, and sets up its descriptors and
 * rollup. CopyReplacedValue takes over the scale of a replaced controller and raises capture; the
 * next GetValue uses that flag to derive the world form as well. GetValue then blends the targets,
 * falls back on the stored value or offsets it, and writes a scale or changes a matrix. The
 * descriptors are function statics built on first use, so they can refer to each other whatever
 * the order of static initialisation.
 */
#include "controllers/scaleconstraint.h"

#include "controllers/constraintcommon.h"
#include "maths.h"
#include "qtutils.h"
#include "registry.h"
#include "stringtable.h"

#include "ui_ScaleConstraintRollout.h"

#include <orvane/hold.h>
#include <orvane/node.h>

#include <algorithm>
#include <limits>

namespace {

using namespace Veltrik::Constraints;

const ScaleValue kUnitScale(Point3(1.0f, 1.0f, 1.0f));

using ScaleConstraintClassDesc = Veltrik::MultiTarget::ConstraintClassDesc<ScaleConstraint, ScaleConstraintRollup>;

class ScaleConstraintAccessor : public MultiTargetAccessor {};

ScaleConstraintAccessor& TheAccessor()
{
    static ScaleConstraintAccessor accessor;
    return accessor;
}

class ScaleConstraintPickNode : public MultiTargetPickNode {};

ParamBlockDesc2& ScaleConstraintBlockDesc()
{
    static ParamBlockDesc2 desc(Veltrik::MultiTarget::MakeBlockBuilder(GetScaleConstraintDesc(), 131, 132,
                                                                       L"chk_relative", 133, &TheAccessor())
                                    .Param(ScaleConstraint::kLocalWorld, L"local_world", TYPE_INT, P_RESET_DEFAULT,
                                           141)
                                    .Default(0)
                                    .Range(0, 1));
    return desc;
}

FPInterfaceDesc& ScaleConstraintInterfaceDesc()
{
    static FPInterfaceDesc desc(
        Veltrik::MultiTarget::MakeInterfaceBuilder(SCALECONSTRAINT_INTERFACE_ID, GetScaleConstraintDesc()));
    return desc;
}

// Registered with the class descriptor when the library loads, so that scripts and the automatic rollups find
// them before the first constraint is made.
struct RegisterDescriptors {
    RegisterDescriptors()
    {
        ScaleConstraintBlockDesc();
        ScaleConstraintInterfaceDesc();
    }
} registerDescriptors;

const MultiTargetTraits kTraits{130, 701, L"Select Scale Target Object",
                                MultiTargetTraits::Refresh::TableThenUpdateUI, true};

}  // namespace

ClassDesc2* GetScaleConstraintDesc()
{
    static ScaleConstraintClassDesc desc(7, "ScaleConstraintRollout", "Scale Constraint");
    return &desc;
}

// ---------------------------------------------------------------- construction
ScaleConstraint::ScaleConstraint(BOOL loading)
    : CapturedValueConstraint(kUnitScale)
{
    // The parameter block is made from the class descriptor below, so its description has to exist
    // first; once built, these calls just return it.
    ScaleConstraintBlockDesc();
    ScaleConstraintInterfaceDesc();
    if (loading)
        return;
    OrvaneSDK::HoldSuspend noUndo;
    GetScaleConstraintDesc()->MakeAutoParamBlocks(this);
}

ScaleConstraint::~ScaleConstraint() { DeleteAllRefsFromMe(); }

const MultiTargetTraits& ScaleConstraint::Traits() const { return kTraits; }
ClassDesc2* ScaleConstraint::GetClassDesc2() const { return GetScaleConstraintDesc(); }

MultiTargetPickNode& ScaleConstraint::PickMode()
{
    static ScaleConstraintPickNode pick;
    return pick;
}

FPInterfaceDesc* ScaleConstraint::GetDesc() { return &ScaleConstraintInterfaceDesc(); }

int ScaleConstraint::GetRelative() { return pblock ? pblock->GetInt(kChkRelative, Veltrik::CurrentUITime()) : 0; }

void ScaleConstraint::GetClassName(WStr& s)
{
    const MCHAR* name = GetString(130);
    s = name ? name : L"Scale Constraint";
}

// ---------------------------------------------------------------- Control
void ScaleConstraint::CopyReplacedValue(Control* from)
{
    // Only a scale controller answers a scale value; any other kind would write something else.
    if (from->SuperClassID() == CTRL_SCALE_CLASS_ID) {
        ScaleValue sv(kUnitScale);
        Interval iv = FOREVER;
        // Samples the replaced controller once, at the current time, so an animated scale is kept
        // as a single value. The interval is discarded.
        from->GetValue(Veltrik::CurrentUITime(), &sv, iv, CTRL_ABSOLUTE);
        capture = Keep(localValue, sv);
    }
}

void ScaleConstraint::GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method)
{
    if (!pblock || !val)
        return;
    const bool local = pblock->GetInt(kLocalWorld, 0) == 1;
    const bool relative = pblock->GetInt(kChkRelative, Veltrik::CurrentUITime()) != 0;

    // Has to run before val is overwritten, while it still holds the incoming matrix. Only a
    // relative call passes a matrix; otherwise val is not read and a default matrix stands in.
    if (capture) {
        Matrix3 m = method == CTRL_RELATIVE ? *static_cast<Matrix3*>(val) : Matrix3();
        ApplyScaling(m, localValue);
        Keep(worldValue, GetTMScaleValue(m));
        capture = false;
    }

    const int n = pblock->Count(kTargetList);
    ScaleValue r(Point3(0.0f, 0.0f, 0.0f));
    if (n == 0) {
        r = StoredValue(local);
    } else {
        // Factors are summed and divided at the end: weights 30 and 10 on factors 2 and 4 give (60
        // + 40) / 40 = 2.5.
        float total = 0.0f;
        // The weighted sum in double: weights up to 100 times scales near the largest float pass it.
        double sum[3] = {0.0, 0.0, 0.0};
        for (int i = 0; i < n; ++i) {
            INode* node = nullptr;
            pblock->GetValue(kTargetList, t, node, valid, i);
            const ScaleValue ts = GetTMScaleValue(TargetMatrix(node, t, valid, local));
            const float w = BlendWeight(i, t, valid, 1.0f);
            total += w;
            for (int k = 0; k < 3; ++k)
                sum[k] += double(w) * ts.s[k];
            // Rotations are averaged as they come, each pulling r.q by its share of the total so
            // far: weights 50, 25, 25 give 1, 1/3, 1/4. The first weighted target thus replaces
            // the starting rotation. MakeClosest picks the sign that gives the shorter arc.
            Quat q = Normalize(ts.q);
            q.MakeClosest(r.q);
            r.q = Normalize(Slerp(r.q, q, total != 0.0f ? w / total : 0.0f));
        }
        if (total > 0.0f) {
            // Clamped while still double, because converting a finite value beyond the float range
            // is undefined.
            constexpr double kMax = std::numeric_limits<float>::max();
            for (int k = 0; k < 3; ++k)
                r.s[k] = static_cast<float>(std::clamp(sum[k] / total, -kMax, kMax));
            // A changed target count makes the present blend the new reference, before the offset
            // below uses it. The node then starts at its stored scale instead of jumping. Later,
            // stored 2, reference 1.5 and blend 3 give 3 / 1.5 * 2 = 4.
            if (recordedCount != n)
                Keep(capturedBlend, r);
            if (relative) {
                const ScaleValue& s = StoredValue(local);
                r.s = SafeRatio(r.s, capturedBlend.s) * s.s;
                r.q = Normalize(s.q * (r.q / capturedBlend.q));
            }
        } else {
            r = StoredValue(local);
        }
    }
    recordedCount = n;

    // The method decides what val points to: a ScaleValue to fill for an absolute call, otherwise
    // a Matrix3 changed in place.
    if (method == CTRL_ABSOLUTE) {
        *static_cast<ScaleValue*>(val) = r;
    } else if (local) {
        ApplyScaling(*static_cast<Matrix3*>(val), r);
    } else {
        ApplyScaleValue(r, *static_cast<Matrix3*>(val));
    }
}

// ---------------------------------------------------------------- the rollup
ScaleConstraintRollup::ScaleConstraintRollup(ScaleConstraint* owner, QWidget* parent)
    : MultiTargetRollup(owner, parent), ui(new Ui::ScaleConstraintRollout)
{
    ui->setupUi(this);
    // Comes after setupUi, since the form's widgets do not exist while the base constructor runs.
    InitForm();
}

ScaleConstraintRollup::~ScaleConstraintRollup() { delete ui; }
