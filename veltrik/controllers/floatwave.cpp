/*
 * Computes a periodic value from a parameter block and delivers it as a float controller's result.
 * GetValueLocalTime reads the parameters at the asked time, divides phase by wave length to get a
 * position in cycles, lets Wave turn that into a shape value, and scales and shifts the result.
 * Class and block descriptors are function-local statics, each built on first use; a file-level
 * object forces this at start-up, and the constructor asks again before it makes its block.
 */
#include "controllers/floatwave.h"

#include "maths.h"
#include "registry.h"
#include "stringtable.h"

#include <cfloat>
#include <cmath>

namespace {

class FloatWaveClassDesc : public Veltrik::RegistryClassDesc {
public:
    FloatWaveClassDesc() : RegistryClassDesc(43) {}
    Animatable* Create(BOOL loading) override { return new FloatWave(loading); }
};

const MCHAR* Text(int id) { return GetString(static_cast<UINT>(id)); }

ParamBlockDesc2& FloatWaveBlockDesc()
{
    static ParamBlockDesc2 desc(
        PBBuilder(0, L"params", 0, GetFloatWaveDesc(), P_AUTO_CONSTRUCT)
            .RefNo(0)
            .Strings(Text)
            .Param(FloatWave::fw_amplitude, L"amplitude", TYPE_FLOAT, P_ANIMATABLE | P_RESET_DEFAULT, 559)
            .Default(100.0f).Range(-FLT_MAX, FLT_MAX)
            .Param(FloatWave::fw_wave_length, L"wave_length", TYPE_FLOAT, P_ANIMATABLE | P_RESET_DEFAULT, 556)
            .Default(100.0f).Range(-FLT_MAX, FLT_MAX)
            .Param(FloatWave::fw_offset, L"offset", TYPE_FLOAT, P_ANIMATABLE | P_RESET_DEFAULT, 154)
            .Default(0.0f).Range(-FLT_MAX, FLT_MAX)
            .Param(FloatWave::fw_phase, L"phase", TYPE_FLOAT, P_ANIMATABLE | P_RESET_DEFAULT, 673)
            .Default(0.0f).Range(-FLT_MAX, FLT_MAX)
            .Param(FloatWave::fw_type, L"type", TYPE_INT, P_RESET_DEFAULT, 421).Default(0).Range(0, 3)
            .Param(FloatWave::fw_alignment, L"alignment", TYPE_INT, P_RESET_DEFAULT, 677).Default(0).Range(0, 2));
    return desc;
}

// Building the block descriptor at load ties it to the class descriptor before a controller is
// created.
struct RegisterDescriptors {
    RegisterDescriptors() { FloatWaveBlockDesc(); }
} registerDescriptors;

}  // namespace

ClassDesc2* GetFloatWaveDesc()
{
    static FloatWaveClassDesc desc;
    return &desc;
}

template <>
WStr ParamFloatControl<FloatWave>::SubAnimName(int)
{
    const MCHAR* s = GetString(42);
    return s ? WStr(s) : WStr();
}

FloatWave::FloatWave(BOOL loading)
{
    FloatWaveBlockDesc();
    if (!loading)
        GetFloatWaveDesc()->MakeAutoParamBlocks(this);
}

void FloatWave::GetClassName(WStr& s)
{
    const MCHAR* name = GetString(672);
    s = name ? name : L"Float Wave";
}

float FloatWave::Wave(int type, int alignment, float x)
{
    float w;
    switch (type) {
    case kSine:
        w = std::sin(x * 6.2831855f);
        break;
    case kLoop:
        // Rises from -1 towards 1 and drops back at each whole cycle: x = 0.25 gives -0.5.
        w = 2.0f * FModPositive(x, 1.0f) - 1.0f;
        break;
    case kZigZag: {
        // u climbs from -1 to 1 twice per cycle, and negating the second climb makes it the
        // descent: x = 0.25 gives 0, 0.5 gives 1, and 0.6 gives 0.6.
        const float u = 2.0f * FModPositive(2.0f * x, 1.0f) - 1.0f;
        w = FModPositive(x, 1.0f) >= 0.5f ? -u : u;
        break;
    }
    case kHalfSine:
        w = 2.0f * std::fabs(std::sin(x * 3.1415927f)) - 1.0f;
        break;
    default:
        w = 0.0f;
        break;
    }
    // A phase so large that no fraction of a cycle is left gives no number: the wave holds at its start.
    if (!std::isfinite(w))
        w = type == kSine ? 0.0f : type >= kLoop && type <= kHalfSine ? -1.0f : 0.0f;
    // Top moves the range to 0..2 and Bottom to -2..0. The shift comes after the fallback, so a
    // held wave is aligned too.
    if (alignment == kTop)
        w += 1.0f;
    else if (alignment == kBottom)
        w -= 1.0f;
    return w;
}

void FloatWave::GetValueLocalTime(TimeValue t, void* val, Interval& valid, GetSetMethod method)
{
    if (!pblock || !val)
        return;
    float amp = 0.0f, len = 0.0f, off = 0.0f, phase = 0.0f;
    pblock->GetValue(fw_amplitude, t, amp, valid);
    pblock->GetValue(fw_wave_length, t, len, valid);
    pblock->GetValue(fw_offset, t, off, valid);
    pblock->GetValue(fw_phase, t, phase, valid);
    // Phase 25 over length 100 is x = 0.25, where a centred sine is 1; amplitude 10 and offset 5
    // then give 15.
    const float x = SafeDivide(phase, len, 0.0001f);
    const float w = Wave(pblock->GetInt(fw_type, t), pblock->GetInt(fw_alignment, t), x);
    // A × w + O in double: amplitude and offset near the float limit give the largest float, not infinity.
    Deliver(val, static_cast<double>(amp) * w + off, method);
}
