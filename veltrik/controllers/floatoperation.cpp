/*
 * Computes a float from two inputs with a chosen operation, and works backwards from a wanted
 * value to the first input. Reading goes from the block through Operate, the optional negation and
 * Deliver; setting undoes the negation first and then calls SolveForA, so the two paths must be
 * changed together. The operation number is shared by the block parameter, the script enumeration
 * and both arithmetic switches.
 */
#include "controllers/floatoperation.h"

#include "maths.h"
#include "registry.h"
#include "stringtable.h"

#include <cfloat>
#include <cmath>

namespace {

class FloatOperationClassDesc : public Veltrik::RegistryClassDesc {
public:
    FloatOperationClassDesc() : RegistryClassDesc(42) {}
    Animatable* Create(BOOL loading) override { return new FloatOperation(loading); }
};

const MCHAR* Text(int id) { return GetString(static_cast<UINT>(id)); }

ParamBlockDesc2& FloatOperationBlockDesc()
{
    static ParamBlockDesc2 desc(
        PBBuilder(0, L"params", 0, GetFloatOperationDesc(), P_AUTO_CONSTRUCT)
            .RefNo(0)
            .Strings(Text)
            .Param(FloatOperation::fo_a, L"a", TYPE_FLOAT, P_ANIMATABLE | P_RESET_DEFAULT, 650)
            .Default(0.0f).Range(-FLT_MAX, FLT_MAX)
            .Param(FloatOperation::fo_b, L"b", TYPE_FLOAT, P_ANIMATABLE | P_RESET_DEFAULT, 651)
            .Default(0.0f).Range(-FLT_MAX, FLT_MAX)
            .Param(FloatOperation::fo_operation, L"operation", TYPE_INT, P_RESET_DEFAULT, 668)
            .Default(0).Range(0, 8)
            .Param(FloatOperation::fo_negative, L"negative", TYPE_BOOL, P_RESET_DEFAULT, 649).Default(FALSE));
    return desc;
}

// The numbers given to scripts must match FloatOperation::Operation, because SetOperation writes
// them to the block unchanged.
FPInterfaceDesc& FloatOperationInterfaceDesc()
{
    static FPInterfaceDesc desc(
        FPInterfaceBuilder(IFLOATOPERATION_INTERFACE_ID, L"interface", 0, GetFloatOperationDesc(), 0)
            .Property(L"operation", IFloatOperation::kGetOperation, IFloatOperation::kSetOperation, TYPE_ENUM)
            .OfEnum(0)
            .Enumeration(0, {{L"Add", 0},
                             {L"Subtract", 1},
                             {L"Multiply", 2},
                             {L"Divide", 3},
                             {L"Average", 4},
                             {L"Power", 5},
                             {L"Min", 6},
                             {L"Max", 7},
                             {L"Mod", 8}}));
    return desc;
}

// Builds both descriptors while the library loads, before the first controller is created.
struct RegisterDescriptors {
    RegisterDescriptors()
    {
        FloatOperationBlockDesc();
        FloatOperationInterfaceDesc();
    }
} registerDescriptors;

// Shared by the division in Operate and the divisions in SolveForA, so both directions use the
// same threshold for a small divisor.
constexpr float kGuard = 0.0001f;

// NaN becomes 0, an overflow the largest float of its sign.
float Finite(float r)
{
    // NaN is tested first since it compares false with everything. The remainder of 5 by 0 becomes
    // 0, and 10 to the power 50 becomes FLT_MAX.
    if (std::isnan(r))
        return 0.0f;
    if (std::isinf(r))
        return r > 0.0f ? FLT_MAX : -FLT_MAX;
    return r;
}

}  // namespace

ClassDesc2* GetFloatOperationDesc()
{
    static FloatOperationClassDesc desc;
    return &desc;
}

template <>
WStr ParamFloatControl<FloatOperation>::SubAnimName(int)
{
    const MCHAR* s = GetString(42);
    return s ? WStr(s) : WStr();
}

FloatOperation::FloatOperation(BOOL loading)
{
    FloatOperationBlockDesc();
    if (!loading)
        GetFloatOperationDesc()->MakeAutoParamBlocks(this);
}

void FloatOperation::GetClassName(WStr& s)
{
    const MCHAR* name = GetString(620);
    s = name ? name : L"Float Operation";
}

BaseInterface* FloatOperation::GetInterface(Interface_ID id)
{
    // The class inherits GetInterface from two bases, so the lookup is joined by hand: its own id,
    // then the mixin, then the controller base.
    if (id == IFLOATOPERATION_INTERFACE_ID)
        return static_cast<IFloatOperation*>(this);
    if (BaseInterface* mixin = IFloatOperation::FPMixinInterface::GetInterface(id))
        return mixin;
    return LockableStdControl::GetInterface(id);
}

// ---------------------------------------------------------------- the arithmetic
float FloatOperation::Operate(int op, float a, float b)
{
    float r;
    switch (op) {
    case kAdd:
        r = a + b;
        break;
    case kSubtract:
        r = a - b;
        break;
    case kMultiply:
        r = a * b;
        break;
    case kDivide:
        r = SafeDivide(a, b, kGuard);
        break;
    case kAverage:
        r = (a + b) * 0.5f;
        break;
    case kPower:
        r = std::pow(a, b);
        break;
    case kMin:
        r = MinFloat(a, b);
        break;
    case kMax:
        r = GreaterFloat(a, b);
        break;
    // The result can be negative for positive inputs: 5 mod 3 has the quotient 1.67, rounded to 2,
    // which gives 5 - 6 = -1.
    case kMod:
        // The IEEE remainder (quotient rounded to the nearest, ties to even); by zero there is none: 0.
        r = std::remainder(a, b);
        break;
    default:
        r = 0.0f;
        break;
    }
    return Finite(r);
}

// Writes a only on success, so a caller's variable is unchanged when false is returned. v is the
// value before negation.
bool FloatOperation::SolveForA(int op, float v, float b, float& a)
{
    float r;
    switch (op) {
    case kAdd:
        r = v - b;
        break;
    case kSubtract:
        r = v + b;
        break;
    case kMultiply:
        r = SafeDivide(v, b, kGuard);
        break;
    case kDivide:
        r = v * b;
        break;
    // For v = 4 and b = 2 this gives a = 6, and (6 + 2) / 2 is 4 again.
    case kAverage:
        r = 2.0f * v - b;
        break;
    case kPower: {
        const float e = SafeDivide(1.0f, b, kGuard);
        // With b = 3 and v = -8 the exponent is odd, so a = -(8^(1/3)) = -2. With b = 2 and v = -4
        // no real a exists and the solve fails. The sign is handled apart because pow gives NaN
        // for a negative base with a fractional exponent.
        if (v < 0.0f) {
            // A negative value has a real root only under an odd exponent: a^b = v with a = -(-v)^(1/b).
            const float n = std::round(b);
            if (n != b || std::fmod(std::fabs(n), 2.0f) != 1.0f)
                return false;
            r = -std::pow(-v, e);
        } else {
            r = std::pow(v, e);
        }
        break;
    }
    // Min, Max and Mod have no single inverse, so the wanted value itself is taken as a.
    default:
        r = v;
        break;
    }
    // Catches an overflow and cases such as v = 0 with b = -1, where the power is infinite.
    if (!std::isfinite(r))
        return false;
    a = r;
    return true;
}

// ---------------------------------------------------------------- evaluation and setting
void FloatOperation::GetValueLocalTime(TimeValue t, void* val, Interval& valid, GetSetMethod method)
{
    if (!pblock || !val)
        return;
    float a = 0.0f, b = 0.0f;
    // Each read narrows valid to the span where that input holds, so the result is valid only
    // where both are. The operation and the negation are not animatable and need no interval.
    pblock->GetValue(fo_a, t, a, valid);
    pblock->GetValue(fo_b, t, b, valid);
    const int op = pblock->GetInt(fo_operation, t);
    float r = Operate(op, a, b);
    if (pblock->GetInt(fo_negative, t))
        r = -r;
    Deliver(val, r, method);
}

void FloatOperation::SetValueLocalTime(TimeValue t, void* val, int, GetSetMethod method)
{
    if (mLocked || !pblock || !val)
        return;
    float v = *static_cast<float*>(val);
    const float b = pblock->GetFloat(fo_b, t);
    // A relative call passes a change, so the current output is added to get the target. That
    // output already includes the negation, so the sum must be made before the sign is undone. The
    // local interval is only there to satisfy the call.
    if (method == CTRL_RELATIVE) {
        float cur = 0.0f;
        Interval all = FOREVER;
        GetValueLocalTime(t, &cur, all, CTRL_ABSOLUTE);
        v += cur;
    }
    // Stops NaN and infinity, including a relative sum that overflowed, before they reach the
    // solve.
    if (!std::isfinite(v))
        return;
    // Operate works before the negation, so the target is turned back first. With Add, b = 3 and a
    // target of 5, v becomes -5 and a becomes -8; reading back gives -(-8 + 3) = 5.
    if (pblock->GetInt(fo_negative, t))
        v = -v;
    float a = 0.0f;
    // Only a is written; b and the operation stay, and a failed solve leaves the block as it was.
    if (SolveForA(pblock->GetInt(fo_operation, t), v, b, a))
        pblock->SetValue(fo_a, t, a);
}

void FloatOperation::Copy(Control* from)
{
    // Only another float controller can drive a, and the controller must not be placed beneath
    // itself.
    if (!pblock || !from || from == this || from->SuperClassID() != CTRL_FLOAT_CLASS_ID)
        return;
    pblock->SetControllerByID(fo_a, 0, from, FALSE);
}

// ---------------------------------------------------------------- IFloatOperation
int FloatOperation::GetOperation() { return pblock ? pblock->GetInt(fo_operation, 0) : 0; }

void FloatOperation::SetOperation(int op)
{
    if (pblock)
        pblock->SetValue(fo_operation, 0, op);
}

FPInterfaceDesc* IFloatOperation::GetDesc() { return &FloatOperationInterfaceDesc(); }

// Routes script calls by function id to the virtual getter and setter. The result is loaded as
// TYPE_ENUM to match the property's declared type, and an unknown id is reported to the caller.
FPStatus IFloatOperation::_dispatch_fn(FunctionID fid, TimeValue, FPValue& result, FPParams* p)
{
    switch (fid) {
    case kGetOperation:
        result.Load(TYPE_ENUM, GetOperation());
        return FPS_OK;
    case kSetOperation:
        SetOperation(p->GetInt(0));
        return FPS_OK;
    default:
        return FPS_NO_SUCH_FUNCTION;
    }
}
