// Stand-in for the service of curve IK that the animation manager calls: the point nodes of a curve IK control's
// chain, in order, for the rig's retarget size. Until curve IK defines it strongly, a control reports no points and
// the size falls back to the node's own offset.
#include <orvane/control.h>
#include <orvane/node.h>

namespace Veltrik::CurveIKServices {

__attribute__((weak)) void GetCurveIKChainPoints(Control*, INodeTab& points) { points.SetCount(0); }

}  // namespace Veltrik::CurveIKServices
