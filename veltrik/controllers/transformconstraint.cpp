/*
 * Evaluates a node's transform from its targets. GetValue picks one of three paths: the stored
 * value when there are no targets, the target's own matrix for a single target without the offset,
 * and otherwise a weighted blend that is split into position, rotation and scale and composed
 * again. CopyReplacedValue supplies the local stored value and raises capture, and the next
 * GetValue turns that into the world stored value. The three paths end in Output, which decides
 * whether the parent matrix that came in is used.
 */
#include "controllers/transformconstraint.h"

#include "controllers/constraintcommon.h"
#include "maths.h"
#include "qtutils.h"
#include "registry.h"
#include "stringtable.h"

#include "ui_TransformConstraintRollout.h"

#include <orvane/hold.h>
#include <orvane/node.h>

namespace {

using namespace Veltrik::Constraints;

using TransformConstraintClassDesc = Veltrik::MultiTarget::ConstraintClassDesc<TransformConstraint, TransformConstraintRollup>;

class TransformConstraintAccessor : public MultiTargetAccessor {};

TransformConstraintAccessor& TheAccessor()
{
    // The block descriptor is given this object's address, so it has static storage and outlives
    // the call that builds the descriptor.
    static TransformConstraintAccessor accessor;
    return accessor;
}

class TransformConstraintPickNode : public MultiTargetPickNode {};

ParamBlockDesc2& TransformConstraintBlockDesc()
{
    static ParamBlockDesc2 desc(Veltrik::MultiTarget::MakeBlockBuilder(GetTransformConstraintDesc(), 135, 136,
                                                                       L"relative", 137, &TheAccessor())
                                    .Param(TransformConstraint::kLocalWorld, L"local_world", TYPE_INT,
                                           P_RESET_DEFAULT, 139)
                                    .Default(0)
                                    .Range(0, 1));
    return desc;
}

FPInterfaceDesc& TransformConstraintInterfaceDesc()
{
    static FPInterfaceDesc desc(Veltrik::MultiTarget::MakeInterfaceBuilder(TRANSFORMCONSTRAINT_INTERFACE_ID,
                                                                           GetTransformConstraintDesc()));
    return desc;
}

// Builds both descriptors during static initialisation, before a controller exists. They are
// function-local statics, so it does not matter whether this object or a constructor asks for them
// first.
struct RegisterDescriptors {
    RegisterDescriptors()
    {
        TransformConstraintBlockDesc();
        TransformConstraintInterfaceDesc();
    }
} registerDescriptors;

const MultiTargetTraits kTraits{138, 703, L"Select Transform Target Object",
                                MultiTargetTraits::Refresh::UpdateUIOnly, false};

// *val for the result r: on top of the parent in Local mode with the relative method, else r itself.
// The result stays finite: a product that overflowed is held at the largest floats.
void Output(const Matrix3& r, Matrix3& val, bool local, GetSetMethod method)
{
    if (local && method == CTRL_RELATIVE)
        val = FiniteTM(r * val);
    else
        val = FiniteTM(r);
}

}  // namespace

ClassDesc2* GetTransformConstraintDesc()
{
    static TransformConstraintClassDesc desc(8, "TransformConstraintRollout", "Transform Constraint");
    return &desc;
}

// ---------------------------------------------------------------- construction
TransformConstraint::TransformConstraint(BOOL loading)
{
    TransformConstraintBlockDesc();
    TransformConstraintInterfaceDesc();
    if (loading)
        return;
    OrvaneSDK::HoldSuspend noUndo;
    GetTransformConstraintDesc()->MakeAutoParamBlocks(this);
}

// Virtual calls made while the references are dropped still reach this class's overrides here;
// from a base destructor they no longer would.
TransformConstraint::~TransformConstraint() { DeleteAllRefsFromMe(); }

const MultiTargetTraits& TransformConstraint::Traits() const { return kTraits; }
ClassDesc2* TransformConstraint::GetClassDesc2() const { return GetTransformConstraintDesc(); }

MultiTargetPickNode& TransformConstraint::PickMode()
{
    static TransformConstraintPickNode pick;
    return pick;
}

FPInterfaceDesc* TransformConstraint::GetDesc() { return &TransformConstraintInterfaceDesc(); }

void TransformConstraint::SetLocalWorld(int mode)
{
    if (pblock)
        pblock->SetValue(kLocalWorld, 0, mode);
}

void TransformConstraint::GetClassName(WStr& s)
{
    const MCHAR* name = GetString(138);
    s = name ? name : L"Transform Constraint";
}

// ---------------------------------------------------------------- Control
void TransformConstraint::CopyReplacedValue(Control* from)
{
    // Only a transform controller evaluates onto a matrix; any other kind would write something else.
    if (from->SuperClassID() == CTRL_MATRIX3_CLASS_ID) {
        Matrix3 m;
        Interval iv = FOREVER;
        // A relative evaluation puts the old controller's transform on top of m. As m is a fresh
        // matrix and not the node's parent, what is kept is the local matrix.
        from->GetValue(Veltrik::CurrentUITime(), &m, iv, CTRL_RELATIVE);
        capture = Keep(localValue, m);
    }
}

void TransformConstraint::GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method)
{
    if (!pblock || !val)
        return;
    Matrix3& m = *static_cast<Matrix3*>(val);
    const TargetReads& reads = Reads();
    // The mode and the offset switch are read at time 0 whatever t is, which matches SetLocalWorld
    // writing at time 0, and neither read narrows valid.
    const bool local = reads.option.Value(pblock, 0, 0) == 1;
    const bool relative = reads.relative.Value(pblock, 0, 0) != 0;

    // On entry m still holds the parent's matrix, so this must run before Output overwrites it. A
    // local offset of 5 along X under an unrotated parent at X = 10 is kept as world X = 15.
    // Clearing capture makes this happen once per copy, so later parent movement does not shift
    // the stored world value.
    if (capture) {
        Keep(worldValue, localValue * m);
        capture = false;
    }

    const int n = keptTargets;  // reads.nodes.size(), from the line this evaluation reads anyway
    if (n == 0) {
        // Without targets the node keeps what it had: its world matrix, or its local matrix under its parent.
        Output(StoredValue(local), m, local, method);
        return;
    }

    auto nodeAt = [&](int i) {
        INode* node = nullptr;
        reads.nodes[static_cast<size_t>(i)].Get(pblock, t, node, valid);
        return node;
    };

    // The weight is not read on this path, so an animated weight does not shorten the validity
    // interval.
    if (n == 1 && !relative) {
        INode* node = nullptr;
        reads.first.Get(pblock, t, node, valid);
        const Matrix3 target = TargetMatrix(node, t, valid, local);
        if (recordedCount != 1)
            Keep(capturedBlend, target);
        Output(target, m, local, method);
        return;
    }

    TMBlend blend;
    for (int i = 0; i < n; ++i) {
        // Reading the node, its matrix and its weight each takes valid, so the result holds only
        // as long as the shortest-lived of them.
        const Matrix3 target = TargetMatrix(nodeAt(i), t, valid, local);
        blend.Add(target, BlendWeight(i, t, valid, 1.0f));
    }

    Point3 p;
    Quat q;
    ScaleValue k;
    if (blend.HasWeight()) {
        p = blend.AveragePosition();
        q = blend.rotation;
        k = ScaleValue(blend.AverageScale(), blend.stretch);
        // The baseline is taken before the relative step uses it. In the evaluation that sees a
        // new target count, the blend equals the baseline and the node stays at its stored value
        // instead of jumping.
        if (recordedCount != n) {
            Matrix3 blended;
            ComposeTM(p, q, k, blended);
            Keep(capturedBlend, blended);
        }
        if (relative) {
            Point3 p0, pc;
            Quat q0, qc;
            ScaleValue k0, kc;
            DecomposeTM(StoredValue(local), p0, q0, k0);
            DecomposeTM(capturedBlend, pc, qc, kc);
            // The stored value is moved by the change since the baseline. With a stored X of 10, a
            // baseline of 4 and a blend now at 7, the result is 10 + (7 - 4) = 13. Scale works by
            // ratio: a stored 0.5 with a baseline of 2 and a blend of 3 gives 3 / 2 * 0.5 = 0.75.
            p = FinitePoint(p0 + (p - pc));
            q = q0 * (q / qc);
            k.s = FinitePoint(SafeRatio(k.s, kc.s) * k0.s);
            k.q = Normalize(k0.q * (k.q / kc.q));
        }
    } else {
        // With no weight there is nothing to average, so the stored value passes through the same
        // compose step as a blend.
        DecomposeTM(StoredValue(local), p, q, k);
    }
    recordedCount = n;
    Matrix3 r;
    ComposeTM(p, ClosestToIdentity(q), k, r);
    Output(r, m, local, method);
}

// ---------------------------------------------------------------- the rollup
TransformConstraintRollup::TransformConstraintRollup(TransformConstraint* owner, QWidget* parent)
    : MultiTargetRollup(owner, parent), ui(new Ui::TransformConstraintRollout)
{
    ui->setupUi(this);
    // Needs the widgets that setupUi has just created.
    InitForm();
}

// Frees only the struct of widget pointers; the widgets themselves are children of the rollup and
// go with it.
TransformConstraintRollup::~TransformConstraintRollup() { delete ui; }
