// The morph-based face: its panel of 30 controls, the Morpher node carrying the host's morph modifier with 59
// named channels, and the helpers that drive morph channels from panel controls.
//
// - A channel's percentage is a FloatConnection in Range mode, clamped, reading one panel control parameter
//   (`value`, `x_value` or `y_value`) and giving 0 at input_min and 100 at input_max (either order).
// - A scaled channel's connection has its output_max driven by a second range connection (the limit), so the
//   channel gives (source fraction) x (limit percentage).
// - Channel i of the modifier is its reference i + 1; its track is that reference's sub-animatable 0.
// - Without a control (or its parameter block) a connection is made without a source; without the channel's
//   reference the channel is named and gets no controller.
// - BuildMorphFace (facekit.h) runs inside the rig build with buildingFace set. When the host cannot make its morph modifier
//   the build stops with MorphFaceError (the rig build then leaves nothing behind).
#pragma once

#include "rig/body/rigbuildkit.h"

#include <orvane/paramblock.h>

#include <stdexcept>
#include <string>

class OrvaneMorphModifier;
class FloatConnection;

namespace Veltrik::RigBuilders {

struct MorphFaceError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The number of panel controls and of wired channels of a morph-based face.
inline constexpr int kMorphFaceControls = 30;
inline constexpr int kMorphFaceChannels = 59;

// One channel of the face: its name, source control (index into the panel control table), parameter, input range,
// and, for scaled channels, the limit control (-1: none), parameter and range.
struct MorphFaceChannel {
    const wchar_t* name;
    int source;
    ParamID param;
    float inMin, inMax;
    int limit;
    ParamID limitParam;
    float limitMin, limitMax;
};
// The 59 channels in index order.
const MorphFaceChannel* MorphFaceChannels();

// A range connection reading parameter id of control's block 0: inMin -> 0, inMax -> 100, clamped.
FloatConnection* CreateRangeConnection(Animatable* control, ParamID id, float inMin, float inMax);
// A curve connection: 100 at source 0, falling to 0 at -r and r (clamped beyond).
FloatConnection* CreateCurveConnection(Animatable* control, ParamID id, float r);
// Names channel index and makes controller drive its percentage.
void SetMorphChannel(const OrvaneMorphModifier& morph, int index, const std::wstring& name, Control* controller);
void ConnectMorphChannel(const OrvaneMorphModifier& morph, int index, const std::wstring& name, Animatable* control,
                         ParamID id, float inMax);
void ConnectMorphChannelScaled(const OrvaneMorphModifier& morph, int index, const std::wstring& name,
                               Animatable* limitControl, Animatable* sourceControl, ParamID limitId, ParamID sourceId,
                               float limitMin, float limitMax, float sourceMin, float sourceMax);

// Panel adders of the face panel (nothing without a current panel). pos gets the panel origin added.
ReferenceTarget* AddUIPanelSlider(RigSystem* rig, int type, Point2& pos, const Point2& size, std::wstring label,
                                  const Point3& colour, float vmin, float vmax, float vdefault);
ReferenceTarget* AddUIPanel2DSlider(RigSystem* rig, Point2& pos, const Point2& size, std::wstring label,
                                    const Point3& colour, const Point2& vmin, const Point2& vmax,
                                    const Point2& vdefault);

}  // namespace Veltrik::RigBuilders
