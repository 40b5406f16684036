// Stand-ins for the services of the animation layers that the gimbal rotation proxy calls. They answer as if no
// layer set existed; the animation layers define the same functions strongly, and theirs are linked instead.
#include "gimbalproxy.h"

namespace Veltrik::LayerServices {

bool IsRotationLayerControl(Control* c)
{
    return c && c->SuperClassID() == CTRL_ROTATION_CLASS_ID && c->ClassID() == kRotationLayersClassID;
}

__attribute__((weak)) bool GetEulerBlending(Control*) { return false; }

__attribute__((weak)) int GetActiveLayer(Control*) { return 0; }

__attribute__((weak)) Control* GetLayerControl(Control*, int) { return nullptr; }

__attribute__((weak)) bool HasLayerSet(Control*) { return false; }

__attribute__((weak)) int GetLayerType(Control*, int) { return 1; }

__attribute__((weak)) void BlendEulerAngles(Control*, TimeValue, float& x, float& y, float& z, int& order, Interval&,
                                            int, int)
{
    x = y = z = 0.0f;
    order = 0;
}

__attribute__((weak)) void EvaluateLayerRange(Control*, TimeValue, void*, Interval&, GetSetMethod, int, int) {}

}  // namespace Veltrik::LayerServices
