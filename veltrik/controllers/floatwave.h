// FloatWave: a periodic float wave (sine, sawtooth "Loop", triangle "ZigZag", rectified "Half Sine") scaled by an
// amplitude, shifted by an offset and centred on, above or below it. The position along the wave is phase divided
// by wave_length: time enters only through the animatable parameters (animate phase for a running wave). The value
// cannot be set.
#pragma once

#include "controllers/floatoperation.h"

inline constexpr Class_ID FLOATWAVE_CLASS_ID(0x45596D56, 0x1E847B57);

class FloatWave : public ParamFloatControl<FloatWave> {
public:
    enum ParamIDs : ParamID { fw_amplitude = 0, fw_wave_length = 1, fw_offset = 2, fw_phase = 3, fw_type = 4,
                              fw_alignment = 5 };
    enum Type { kSine, kLoop, kZigZag, kHalfSine };
    enum Alignment { kCentered, kTop, kBottom };
    static constexpr bool kCloneCopiesLock = true;

    explicit FloatWave(BOOL loading = FALSE);

    // The wave at x cycles, aligned, before amplitude and offset (-1..1 centred).
    static float Wave(int type, int alignment, float x);

    void GetClassName(WStr& s) override;
    Class_ID ClassID() override { return FLOATWAVE_CLASS_ID; }

    // The replaced controller's animation is not taken over.
    void Copy(Control*) override {}
    void GetValueLocalTime(TimeValue t, void* val, Interval& valid, GetSetMethod method = CTRL_ABSOLUTE) override;
    void SetValueLocalTime(TimeValue, void*, int = 1, GetSetMethod = CTRL_ABSOLUTE) override {}

    QtTrackDlg* OpenDialog(ParamDimensionBase* dim, const MCHAR* pname, HWND parent)
    {
        return Veltrik::TrackDlgCalls::OpenFloatWaveDlg(pblock, parent, dim, pname);
    }
};

ClassDesc2* GetFloatWaveDesc();
