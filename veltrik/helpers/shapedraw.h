// Drawing of the control shapes: the frame every shape is drawn in (shape matrix, colours, draw-on-top, IK/FK display
// weight, offset line), the geometry of the 43 shapes of the catalogue, and the shape box the bounding-box queries use.
//
// The code works on plain values, so that the control helper and its spline twin share it:
// - ControlShapeParams holds the parameter values a shape reads (ReadControlShapeParams takes them from a parameter
//   block with the time rules of the drawing: type, gizmo, axis and the display switches at time 0, the sizes at the
//   drawing time);
// - ControlShapeDrawState holds what the frame needs from the node and the host (object transform, wire colour,
//   selection state, the host's sub-object level, the IK/FK chain);
// - BuildControlShapeGeometry answers a shape's polylines in shape space without drawing anything;
// - DrawControlShape draws the shape of the parameters into a graphics window, as the helper's Display does.
//
// Shape space: the shape plane is XY with Z as its normal; width runs along X, length along Y, height along Z.
#pragma once

#include "helpers/shapecatalog.h"

#include <orvane/base.h>
#include <orvane/ids.h>
#include <orvane/math.h>
#include <orvane/viewport.h>

#include <string>
#include <vector>

class IParamBlock2;
class INode;

// Parameter ids of the helper's parameter block "params" that the drawing reads.
namespace ControlShapeParamId {
inline constexpr int type = 0;
inline constexpr int gizmo = 1;
inline constexpr int uniform = 2;
inline constexpr int size = 3;
inline constexpr int length = 4;
inline constexpr int width = 5;
inline constexpr int height = 6;
inline constexpr int axis = 7;
inline constexpr int thickness = 8;
inline constexpr int corner = 9;
inline constexpr int steps = 10;
inline constexpr int warp_amount = 11;
inline constexpr int warp_axis = 12;
inline constexpr int offset_line = 13;
inline constexpr int face_camera = 14;
inline constexpr int constant_screen_size = 15;
inline constexpr int draw_on_top = 16;
}  // namespace ControlShapeParamId

// The values a control shape is drawn from (defaults: those of a new helper).
struct ControlShapeParams {
    int type = kDefaultControlShapeType;
    Matrix3 gizmo;                 // places the shape inside the node
    bool uniform = true;           // size stands for length, width and height
    float size = 20.0f;
    float length = 20.0f;          // along Y
    float width = 20.0f;           // along X
    float height = 20.0f;          // along Z
    int axis = 2;                  // the shape plane's normal: 0 X, 1 Y, 2 Z
    float thickness = 0.5f;        // a fraction
    float donutThickness = 0.5f;   // the Donut takes its thickness at time 0
    float corner = 0.0f;
    int steps = 6;                 // 0 to 999; values outside are taken as the nearest end
    float warpAmount = 0.0f;       // a fraction, -1 to 1
    int warpAxis = 0;
    bool offsetLine = false;
    bool faceCamera = false;
    bool constantScreenSize = false;
    bool drawOnTop = false;
};

// Reads the shape's values from the helper's parameter block: type, gizmo, uniform, axis, steps, the display switches
// and the Donut's thickness at time 0, the other floats at t. False (and out untouched) without a block.
bool ReadControlShapeParams(IParamBlock2* pblock, TimeValue t, ControlShapeParams& out);

// Class ids of the IK/FK chain and of its per-joint control, found on a node's transform controller.
inline constexpr Class_ID kIKFKChainClassID{0x45596D56, 0x1E847B60};
inline constexpr Class_ID kIKFKControlClassID{0x45596D56, 0x1E847B62};

// What the drawing frame reads besides the parameters.
struct ControlShapeDrawState {
    Matrix3 objectTM;                   // the node's object transform at the drawing time
    Color wireColor{1.0f, 1.0f, 1.0f};
    bool selected = false;
    bool frozen = false;
    bool dependent = false;
    int hostSubObjectLevel = 0;         // the core interface's current sub-object level
    // The IK/FK display weight of a node driven by the chain's per-joint control (full size otherwise): the shape is
    // scaled by it and shrinks to a point below 0.1.
    bool drivenByIKFKControl = false;
    float ikfkDisplayWeight = 1.0f;
    // The IK/FK chain that drives the node, for the IK/FK indicator: without a chain it shows IK.
    bool hasIKFKChain = false;
    float ikfkBlend = 0.0f;             // 0 is pure FK
};

// Reads the draw state of a node at t: its object transform, wire colour and state, the host's sub-object level, and
// whether its transform controller is the IK/FK chain or its per-joint control. Until the chains answer their blend
// and display weight, a node on either is drawn as one without a chain (weight 1, no blend).
ControlShapeDrawState GetControlShapeDrawState(TimeValue t, INode* node);

// ================================================================ geometry

// One polyline of a shape in shape space.
struct ShapePolyline {
    std::vector<Point3> points;
    bool closed = false;
    // Drawn in one graphics-window call however long (the tapered lines of Box and Cylinder), not in 32-point chunks.
    bool singleCall = false;
};

// A text drawn at a point of the shape (the AxisTripod labels), in the text colour.
struct ShapeLabel {
    Point3 position;
    std::wstring text;
};

// The drawing of one shape in shape space.
struct ControlShapeGeometry {
    std::vector<ShapePolyline> lines;   // in drawing order
    std::vector<ShapeLabel> labels;     // each drawn before the line that follows it in `labelBefore`
    std::vector<int> labelBefore;       // index into lines of the line each label precedes
    // Where the offset line may end (the nearest to the node's pivot is taken); none for the shapes whose offset line
    // always runs to the centre.
    std::vector<Point3> anchors;
    bool offsetToCentre = false;        // the offset line always runs to the shape centre
};

// The geometry of a shape type for the values given (empty for None and values outside 0 to 42). chainFound and
// blend choose the letters of the IK/FK indicator (FK with a chain and a blend of at most 0.5, else IK).
ControlShapeGeometry BuildControlShapeGeometry(const ControlShapeParams& params, bool chainFound = false,
                                               float blend = 0.0f);

// The polyline point counts the geometry of a shape answers, in drawing order (a convenience of the tests and of the
// spline twin).
std::vector<int> ControlShapePolylineCounts(const ControlShapeGeometry& geometry);

// The shape's box in shape space, before the gizmo and the shape matrix: the extents of its type from the sizes (empty
// for None and values outside 0 to 42), grown wherever the drawn lines reach further (bent or tapered outlines, long
// tripod barbs) and, with the offset line on, to the anchors the line may end at.
Box3 GetControlShapeBox(const ControlShapeParams& params);

// ================================================================ shared geometry routines

// n points r * CirclePoint(a0 + i / (n - 1) * (a1 - a0)); the first at a0, the last at a1 (one point: at a0).
std::vector<Point3> MakeArcPoints(int n, float r, float a0, float a1);
// MakeArcPoints with the offset added to every point.
std::vector<Point3> MakeOffsetArcPoints(int n, float r, float a0, float a1, const Point3& offset);
// Subdivides the polyline p into k points per segment (the last point closes the list), tapers it along the axis by
// f = sin(c * pi) * amount / 2 + 1 - |amount / 2| of the coordinate c on the axis (other coordinates multiplied),
// then scales it component-wise.
std::vector<Point3> TaperedPolylinePoints(const Point3* p, int n, int k, const Point3& scale, float amount, int axis);

// ================================================================ the drawing frame

// The shape matrix: the gizmo, then the axis turn (or, with face_camera, the plane turned to the viewer), then the
// object transform; with constant_screen_size scaled by the viewport's world width at its centre * 0.005. objTM holds
// the result afterwards too. gw is the window whose camera face_camera and constant_screen_size use; null takes the
// host's active viewport.
Matrix3 GetControlShapeTM(const ControlShapeParams& params, Matrix3& objTM, GraphicsWindow* gw);

// Readies the window for a shape: transform = the shape matrix scaled by the IK/FK display weight (0 below 0.1),
// z-buffer off with draw_on_top, line and text colours by the node's state and the host's sub-object level. Returns
// the render limits in force before; 0 and no change without a window.
int SetupControlShapeDisplay(GraphicsWindow* gw, const ControlShapeParams& params, const ControlShapeDrawState& state);

// The offset line from the node's pivot, seen in the window's current transform, to the shape centre. Returns 1.
int DrawControlShapeOffsetLine(GraphicsWindow* gw, const ControlShapeDrawState& state);
// The offset line from the node's pivot to the nearest anchor (the first of equal ones). Returns 1.
int DrawControlShapeOffsetLineToNearest(GraphicsWindow* gw, const ControlShapeDrawState& state, const Point3* anchors,
                                        int count);

// Draws a shape as the helper's Display does, without the selector polygons and the gizmo marker: the frame, the
// shape's lines and labels, the offset line, then the render limits back as they were. None draws only its offset
// line. Returns 1, or 0 (and draws nothing) without a window or for a type outside 0 to 42.
int DrawControlShape(GraphicsWindow* gw, const ControlShapeParams& params, const ControlShapeDrawState& state,
                     int flags = 0);

// The marker of the Gizmo sub-object level: one small hollow box in the gizmo colour (interface colour 24) at the
// origin of the object transform.
void DrawControlShapeGizmoMarker(GraphicsWindow* gw, const Matrix3& objectTM);
