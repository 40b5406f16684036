// Control-shape builders given as knot tables: Drop, Eye, Lips, Hand, Foot, Shoe, Face and Nose. Every table
// coordinate is a multiple of size; the outlines lie in the XY plane.
#include "helpers/shapebuild_internal.h"

#include <cmath>

namespace ControlShapeSplines {

namespace {

// One knot of an outline, stored as fractions of the shape size. The handles are absolute
// positions, not offsets from p, so all three points scale in the same way. The in handle faces
// the previous knot of the table and the out handle the next one; swapping them would twist the
// curve. Reversing a table therefore also means exchanging in and out on each knot.
struct TableKnot {
    // One of the KTYPE_ constants, handed to HandleKnot as it is. BEZIER knots have both handles
    // on one line through the point; BEZIER_CORNER lets the two sides bend independently.
    int type;
    Point2 p, in, out;  // corner knots: the handles repeat the point (ComputeBezPoints puts them)
};

// A view of one knot table that owns nothing. The tables it is used with are namespace constants,
// so the pointer stays valid; a view of a local array would dangle once that array is gone.
struct TableSpline {
    const TableKnot* knots;
    int count;
};

// Taking the array by reference lets the compiler deduce N, so the count follows the table when
// knots are added or removed. A plain pointer would not compile here, which prevents a view with
// an unknown length.
template <size_t N>
constexpr TableSpline Table(const TableKnot (&k)[N])
{
    return {k, static_cast<int>(N)};
}

// Eye: the almond outline and the iris.
const TableKnot kEye1[] = {
    {KTYPE_BEZIER, {0.0f, -0.248659f}, {-0.205359f, -0.248659f}, {0.205359f, -0.248659f}},
    {KTYPE_BEZIER_CORNER, {0.49998f, 0.0f}, {0.362051f, -0.0743764f}, {0.362051f, 0.0743764f}},
    {KTYPE_BEZIER, {0.0f, 0.248659f}, {0.205359f, 0.248659f}, {-0.205359f, 0.248659f}},
    {KTYPE_BEZIER_CORNER, {-0.49998f, 0.0f}, {-0.362051f, 0.0743764f}, {-0.362051f, -0.0743764f}},
};
// A circle of radius 0.2 in four knots. Each handle is 0.110357 long, about 0.5518 of the radius,
// which makes four cubic segments look round. To change the radius, scale points and handles
// together.
const TableKnot kEye2[] = {
    {KTYPE_BEZIER, {0.2f, 0.0f}, {0.2f, -0.110357f}, {0.2f, 0.110357f}},
    {KTYPE_BEZIER, {0.0f, 0.2f}, {0.110357f, 0.2f}, {-0.110357f, 0.2f}},
    {KTYPE_BEZIER, {-0.2f, 0.0f}, {-0.2f, 0.110357f}, {-0.2f, -0.110357f}},
    {KTYPE_BEZIER, {0.0f, -0.2f}, {-0.110357f, -0.2f}, {0.110357f, -0.2f}},
};
// Lips: corners of the mouth as Bezier corners, a corner at the dip of the upper lip.
const TableKnot kLips1[] = {
    {KTYPE_BEZIER, {0.0f, -0.248559f}, {0.215293f, -0.248559f}, {-0.215293f, -0.248559f}},
    {KTYPE_BEZIER_CORNER, {-0.49998f, 0.0f}, {-0.352669f, -0.101459f}, {-0.379722f, 0.0886266f}},
    {KTYPE_BEZIER, {-0.188113f, 0.217409f}, {-0.272527f, 0.217124f}, {-0.103699f, 0.217693f}},
    {KTYPE_CORNER, {0.0f, 0.161027f}, {0.0f, 0.161027f}, {0.0f, 0.161027f}},
    {KTYPE_BEZIER, {0.188113f, 0.217409f}, {0.103699f, 0.217693f}, {0.272527f, 0.217124f}},
    {KTYPE_BEZIER_CORNER, {0.49998f, 0.0f}, {0.379722f, 0.0886266f}, {0.352669f, -0.101459f}},
};
// Hand: palm at the bottom, thumb on the right (tip at knot 4), finger tips at knots 9, 14, 19 and 24.
const TableKnot kHand1[] = {
    {KTYPE_BEZIER, {-0.0634606f, -0.493542f}, {-0.20158f, -0.493193f}, {-0.014476f, -0.493666f}},
    {KTYPE_BEZIER, {0.0834932f, -0.493914f}, {0.0345086f, -0.49379f}, {0.22126f, -0.494263f}},
    {KTYPE_BEZIER, {0.333497f, -0.189322f}, {0.333494f, -0.357693f}, {0.333499f, -0.0864524f}},
    {KTYPE_BEZIER, {0.333502f, 0.0371563f}, {0.3335f, -0.00348451f}, {0.333503f, 0.0668951f}},
    {KTYPE_BEZIER_CORNER, {0.279064f, 0.0910525f}, {0.308803f, 0.0910525f}, {0.249324f, 0.0910525f}},
    {KTYPE_BEZIER, {0.224619f, 0.0371564f}, {0.224622f, 0.0668961f}, {0.224616f, -0.012073f}},
    {KTYPE_CORNER, {0.224609f, -0.110532f}, {0.224609f, -0.110532f}, {0.224609f, -0.110532f}},
    {KTYPE_CORNER, {0.202581f, -0.110532f}, {0.202581f, -0.110532f}, {0.202581f, -0.110532f}},
    {KTYPE_BEZIER, {0.202581f, 0.39138f}, {0.202581f, 0.224076f}, {0.202581f, 0.420495f}},
    {KTYPE_BEZIER_CORNER, {0.149283f, 0.444146f}, {0.178398f, 0.444146f}, {0.120168f, 0.444146f}},
    {KTYPE_BEZIER, {0.0959906f, 0.39138f}, {0.0959869f, 0.420494f}, {0.0960069f, 0.261259f}},
    {KTYPE_CORNER, {0.0960396f, 0.00101752f}, {0.0960396f, 0.00101752f}, {0.0960396f, 0.00101752f}},
    {KTYPE_CORNER, {0.06608f, 0.00101752f}, {0.06608f, 0.00101752f}, {0.06608f, 0.00101752f}},
    {KTYPE_BEZIER, {0.06608f, 0.448254f}, {0.06608f, 0.299175f}, {0.06608f, 0.477435f}},
    {KTYPE_BEZIER_CORNER, {0.0126615f, 0.501139f}, {0.0418423f, 0.501139f}, {-0.0165164f, 0.501139f}},
    {KTYPE_BEZIER, {-0.0407389f, 0.448254f}, {-0.0407488f, 0.477432f}, {-0.0406892f, 0.302693f}},
    {KTYPE_CORNER, {-0.0405898f, 0.0115687f}, {-0.0405898f, 0.0115687f}, {-0.0405898f, 0.0115687f}},
    {KTYPE_CORNER, {-0.0670918f, 0.0115687f}, {-0.0670918f, 0.0115687f}, {-0.0670918f, 0.0115687f}},
    {KTYPE_BEZIER, {-0.0670918f, 0.389727f}, {-0.0670918f, 0.263674f}, {-0.0670918f, 0.420746f}},
    {KTYPE_BEZIER_CORNER, {-0.123874f, 0.445942f}, {-0.0928558f, 0.445942f}, {-0.154886f, 0.445942f}},
    {KTYPE_BEZIER, {-0.180613f, 0.389727f}, {-0.180637f, 0.420738f}, {-0.180513f, 0.261949f}},
    {KTYPE_CORNER, {-0.180314f, 0.0063922f}, {-0.180314f, 0.0063922f}, {-0.180314f, 0.0063922f}},
    {KTYPE_CORNER, {-0.200264f, 0.0063922f}, {-0.200264f, 0.0063922f}, {-0.200264f, 0.0063922f}},
    {KTYPE_BEZIER, {-0.200264f, 0.263498f}, {-0.200264f, 0.177796f}, {-0.200264f, 0.294546f}},
    {KTYPE_BEZIER_CORNER, {-0.2571f, 0.319766f}, {-0.226052f, 0.319766f}, {-0.288141f, 0.319766f}},
    {KTYPE_BEZIER, {-0.313892f, 0.263498f}, {-0.313916f, 0.294539f}, {-0.313796f, 0.140848f}},
    {KTYPE_BEZIER, {-0.313603f, -0.212467f}, {-0.313699f, -0.0281504f}, {-0.313521f, -0.367299f}},
};
// Foot: the sole, then the toes from the big toe on the right to the little toe on the left.
const TableKnot kFoot1[] = {
    {KTYPE_BEZIER, {-0.0118129f, -0.493997f}, {0.0430121f, -0.501082f}, {-0.066638f, -0.486913f}},
    {KTYPE_BEZIER, {-0.119113f, -0.417811f}, {-0.0989994f, -0.455968f}, {-0.139226f, -0.379655f}},
    {KTYPE_BEZIER, {-0.136984f, -0.265061f}, {-0.140986f, -0.31772f}, {-0.132983f, -0.212403f}},
    {KTYPE_BEZIER, {-0.147159f, -0.101808f}, {-0.140197f, -0.161724f}, {-0.15412f, -0.0418927f}},
    {KTYPE_BEZIER, {-0.174262f, 0.0944338f}, {-0.171707f, 0.0399988f}, {-0.176817f, 0.148869f}},
    {KTYPE_BEZIER, {-0.157766f, 0.224802f}, {-0.176344f, 0.188692f}, {-0.139189f, 0.260911f}},
    {KTYPE_BEZIER, {-0.0627969f, 0.31109f}, {-0.101497f, 0.291295f}, {-0.0240972f, 0.330884f}},
    {KTYPE_BEZIER, {0.074432f, 0.343569f}, {0.0337824f, 0.344129f}, {0.115082f, 0.343009f}},
    {KTYPE_BEZIER, {0.181101f, 0.307729f}, {0.160089f, 0.336655f}, {0.202112f, 0.278804f}},
    {KTYPE_BEZIER, {0.200132f, 0.169869f}, {0.21603f, 0.234025f}, {0.184235f, 0.105714f}},
    {KTYPE_BEZIER, {0.114719f, -0.0753313f}, {0.127623f, 0.044469f}, {0.101815f, -0.195132f}},
    {KTYPE_BEZIER, {0.148993f, -0.308196f}, {0.146538f, -0.247061f}, {0.151449f, -0.36933f}},
    {KTYPE_BEZIER, {0.126625f, -0.449567f}, {0.153426f, -0.4186f}, {0.0998236f, -0.480534f}},
};
// The toes are four-knot loops running top, left, bottom, right, which is counterclockwise, while
// the sole in kFoot1 runs clockwise. Keep this in mind if anything is made to depend on the spline
// direction.
const TableKnot kFoot2[] = {
    {KTYPE_BEZIER, {0.141564f, 0.491701f}, {0.169291f, 0.493196f}, {0.113836f, 0.490206f}},
    {KTYPE_BEZIER, {0.0999324f, 0.419826f}, {0.0951642f, 0.457036f}, {0.10238f, 0.400722f}},
    {KTYPE_BEZIER, {0.159312f, 0.363328f}, {0.118545f, 0.356571f}, {0.197949f, 0.369731f}},
    {KTYPE_BEZIER, {0.195491f, 0.433623f}, {0.197811f, 0.415517f}, {0.190722f, 0.470833f}},
};
const TableKnot kFoot3[] = {
    {KTYPE_BEZIER, {0.0483369f, 0.471022f}, {0.0693781f, 0.4709f}, {0.0272958f, 0.471144f}},
    {KTYPE_BEZIER, {0.0135986f, 0.418537f}, {0.0116732f, 0.446898f}, {0.0155239f, 0.390175f}},
    {KTYPE_BEZIER, {0.0550314f, 0.372409f}, {0.0340636f, 0.370649f}, {0.0759992f, 0.374169f}},
    {KTYPE_BEZIER, {0.0865038f, 0.424655f}, {0.0884292f, 0.396293f}, {0.0845784f, 0.453016f}},
};
// The middle toe. Its right side almost touches x = 0, at -0.00071182, and kFoot3 starts at
// 0.0135986, so widening either one soon makes the two outlines overlap.
const TableKnot kFoot4[] = {
    {KTYPE_BEZIER, {-0.0337625f, 0.447276f}, {-0.0155418f, 0.44717f}, {-0.0519831f, 0.447382f}},
    {KTYPE_BEZIER, {-0.0638442f, 0.401826f}, {-0.0655114f, 0.426386f}, {-0.0629872f, 0.389202f}},
    {KTYPE_BEZIER, {-0.0266347f, 0.361233f}, {-0.0526911f, 0.358473f}, {-0.00199975f, 0.363842f}},
    {KTYPE_BEZIER, {-0.00071182f, 0.407124f}, {0.0000984345f, 0.395189f}, {-0.00237909f, 0.431684f}},
};
const TableKnot kFoot5[] = {
    {KTYPE_BEZIER, {-0.103096f, 0.413119f}, {-0.0860311f, 0.41302f}, {-0.120161f, 0.413218f}},
    {KTYPE_BEZIER, {-0.13127f, 0.370552f}, {-0.132831f, 0.393553f}, {-0.129708f, 0.34755f}},
    {KTYPE_BEZIER, {-0.0976666f, 0.333141f}, {-0.114672f, 0.331714f}, {-0.0806612f, 0.334568f}},
    {KTYPE_BEZIER, {-0.0721417f, 0.375513f}, {-0.0705802f, 0.352511f}, {-0.0737033f, 0.398515f}},
};
const TableKnot kFoot6[] = {
    {KTYPE_BEZIER, {-0.165872f, 0.361561f}, {-0.14897f, 0.361463f}, {-0.182773f, 0.361659f}},
    {KTYPE_BEZIER, {-0.193776f, 0.319402f}, {-0.195322f, 0.342183f}, {-0.192987f, 0.307786f}},
    {KTYPE_BEZIER, {-0.159268f, 0.282081f}, {-0.183985f, 0.279623f}, {-0.13551f, 0.284443f}},
    {KTYPE_BEZIER, {-0.135214f, 0.324316f}, {-0.134456f, 0.313151f}, {-0.136761f, 0.347098f}},
};
// Shoe: the upper part and the heel, each closed across its straight edge by two corner knots.
const TableKnot kShoe1[] = {
    {KTYPE_CORNER, {-0.133677f, -0.150613f}, {-0.133677f, -0.150613f}, {-0.133677f, -0.150613f}},
    {KTYPE_CORNER, {0.0896127f, -0.141389f}, {0.0896127f, -0.141389f}, {0.0896127f, -0.141389f}},
    {KTYPE_BEZIER, {0.136903f, 0.0960577f}, {0.107945f, 0.0200807f}, {0.165861f, 0.172035f}},
    {KTYPE_BEZIER, {0.152727f, 0.342592f}, {0.171291f, 0.275348f}, {0.134164f, 0.409836f}},
    {KTYPE_BEZIER, {0.0130863f, 0.493113f}, {0.0991188f, 0.491659f}, {-0.0729462f, 0.494567f}},
    {KTYPE_BEZIER, {-0.14653f, 0.34762f}, {-0.115421f, 0.412753f}, {-0.17764f, 0.282486f}},
    {KTYPE_BEZIER, {-0.178832f, 0.11276f}, {-0.180974f, 0.195798f}, {-0.17669f, 0.0297207f}},
};
// The heel. Its straight edge runs between knots 0 and 1, below the matching edge of kShoe1. The
// gap is about 0.066 on the left (0.216306 - 0.150613), or 0.66 units at size 10. This loop runs
// clockwise and the upper part counterclockwise.
const TableKnot kShoe2[] = {
    {KTYPE_CORNER, {-0.134896f, -0.216306f}, {-0.134896f, -0.216306f}, {-0.134896f, -0.216306f}},
    {KTYPE_CORNER, {0.0883992f, -0.206538f}, {0.0883992f, -0.206538f}, {0.0883992f, -0.206538f}},
    {KTYPE_BEZIER, {0.107939f, -0.402557f}, {0.117105f, -0.343109f}, {0.0987725f, -0.462006f}},
    {KTYPE_BEZIER, {0.00574563f, -0.488476f}, {0.0426854f, -0.484885f}, {-0.0311942f, -0.492068f}},
    {KTYPE_BEZIER, {-0.1137f, -0.424106f}, {-0.0909782f, -0.488265f}, {-0.136422f, -0.359947f}},
};
// Face: the mouth, the eye on +X, the head circle (handles of a stored length) and the eye on -X.
const TableKnot kFace1[] = {
    {KTYPE_BEZIER, {0.242087f, -0.170133f}, {0.244207f, -0.177194f}, {0.239966f, -0.163073f}},
    {KTYPE_BEZIER, {0.210908f, -0.15652f}, {0.230636f, -0.151277f}, {0.191179f, -0.161763f}},
    {KTYPE_BEZIER, {-0.000615836f, -0.193907f}, {0.109914f, -0.193668f}, {-0.111146f, -0.194147f}},
    {KTYPE_BEZIER, {-0.210028f, -0.156687f}, {-0.196099f, -0.159997f}, {-0.223957f, -0.153377f}},
    {KTYPE_BEZIER, {-0.244239f, -0.165347f}, {-0.238553f, -0.152714f}, {-0.249925f, -0.17798f}},
    {KTYPE_BEZIER, {-0.230463f, -0.196363f}, {-0.243187f, -0.190802f}, {-0.217739f, -0.201924f}},
    {KTYPE_BEZIER, {-0.000240796f, -0.238074f}, {-0.11872f, -0.237804f}, {0.118239f, -0.238343f}},
    {KTYPE_BEZIER, {0.227731f, -0.197405f}, {0.214815f, -0.201771f}, {0.240647f, -0.193038f}},
};
// A circle around (0.1868, 0.0633859) with radius 0.112978. The handles are 0.06234 long, the same
// share of the radius as in kEye2. Knot 0 is the outer side of this eye.
const TableKnot kFace2[] = {
    {KTYPE_BEZIER, {0.299778f, 0.0633859f}, {0.299778f, 0.00104642f}, {0.299778f, 0.125725f}},
    {KTYPE_BEZIER, {0.1868f, 0.176364f}, {0.24914f, 0.176364f}, {0.12446f, 0.176364f}},
    {KTYPE_BEZIER, {0.0738224f, 0.0633859f}, {0.0738224f, 0.125725f}, {0.0738224f, 0.00104641f}},
    {KTYPE_BEZIER, {0.1868f, -0.0495917f}, {0.12446f, -0.0495917f}, {0.24914f, -0.0495917f}},
};
// Radius 0.5, so the head is exactly size wide and high, and its four knots coincide with the
// anchors that BuildFace passes.
const TableKnot kFace3[] = {
    {KTYPE_BEZIER, {0.5f, 0.0f}, {0.5f, -0.275893f}, {0.5f, 0.275893f}},
    {KTYPE_BEZIER, {0.0f, 0.5f}, {0.275893f, 0.5f}, {-0.275893f, 0.5f}},
    {KTYPE_BEZIER, {-0.5f, 0.0f}, {-0.5f, 0.275893f}, {-0.5f, -0.275893f}},
    {KTYPE_BEZIER, {0.0f, -0.5f}, {-0.275893f, -0.5f}, {0.275893f, -0.5f}},
};
// The mirror image of kFace2 across the Y axis, apart from rounding of about 0.00001. The knots
// still run right, top, left, bottom, so knot 0 is the inner side here. Moving one eye means
// editing both tables.
const TableKnot kFace4[] = {
    {KTYPE_BEZIER, {-0.0738121f, 0.0633859f}, {-0.0738121f, 0.00104642f}, {-0.0738121f, 0.125725f}},
    {KTYPE_BEZIER, {-0.18679f, 0.176364f}, {-0.12445f, 0.176364f}, {-0.249129f, 0.176364f}},
    {KTYPE_BEZIER, {-0.299767f, 0.0633859f}, {-0.299767f, 0.125725f}, {-0.299767f, 0.00104641f}},
    {KTYPE_BEZIER, {-0.18679f, -0.0495917f}, {-0.249129f, -0.0495917f}, {-0.12445f, -0.0495917f}},
};
// Nose: seen from the front, Bezier corners at the top (knot 0) and the bottom (knot 6).
const TableKnot kNose1[] = {
    {KTYPE_BEZIER_CORNER, {0.0f, 0.49669f}, {-0.0630317f, 0.496469f}, {0.0630317f, 0.496469f}},
    {KTYPE_BEZIER, {0.155469f, 0.362371f}, {0.123575f, 0.471027f}, {0.187363f, 0.253715f}},
    {KTYPE_BEZIER, {0.234453f, -0.00275286f}, {0.196892f, 0.0825855f}, {0.272013f, -0.0880912f}},
    {KTYPE_BEZIER, {0.381557f, -0.152634f}, {0.351003f, -0.108913f}, {0.412111f, -0.196355f}},
    {KTYPE_BEZIER, {0.389484f, -0.314423f}, {0.433612f, -0.248123f}, {0.345355f, -0.380723f}},
    {KTYPE_BEZIER, {0.18771f, -0.393208f}, {0.25256f, -0.362966f}, {0.12286f, -0.42345f}},
    {KTYPE_BEZIER_CORNER, {0.0f, -0.499482f}, {0.132812f, -0.496727f}, {-0.132812f, -0.496727f}},
    {KTYPE_BEZIER, {-0.18771f, -0.393208f}, {-0.12286f, -0.42345f}, {-0.25256f, -0.362966f}},
    {KTYPE_BEZIER, {-0.389484f, -0.314423f}, {-0.345355f, -0.380723f}, {-0.433612f, -0.248123f}},
    {KTYPE_BEZIER, {-0.381557f, -0.152634f}, {-0.412111f, -0.196355f}, {-0.351003f, -0.108913f}},
    {KTYPE_BEZIER, {-0.234453f, -0.00275286f}, {-0.272013f, -0.0880912f}, {-0.196892f, 0.0825855f}},
    {KTYPE_BEZIER, {-0.155469f, 0.362371f}, {-0.187363f, 0.253715f}, {-0.123575f, 0.471027f}},
};

// Appends the closed splines of a table scaled by s, then the offset line to the five anchors
// (ax1 s, 0, 0), (0, ay1 s, 0), (-ax2 s, 0, 0), (0, -ay2 s, 0) and the origin.
void BuildTable(const ShapeParams& p, const Point3& pivot, BezierShape& shape, std::initializer_list<TableSpline> splines,
                float ax1, float ax2, float ay1, float ay2)
{
    // Table coordinates span roughly -0.5 to 0.5, so s is the full extent of the shape and not a
    // radius. A size of 0 puts all knots on the origin.
    const float s = p.size;
    // Points and handles go through the same scaling, which keeps the curve's form at each size.
    // The corner knots' repeated points still coincide afterwards. z is 0 here whatever
    // p.warpAmount holds; only BuildDrop lifts its knots.
    auto at = [s](const Point2& q) { return Point3(q.x * s, q.y * s, 0.0f); };
    for (const TableSpline& t : splines) {
        // The shape creates and owns the spline, so the pointer is only borrowed for filling it
        // and must not be deleted here.
        Spline3D* sp = shape.NewSpline();
        for (int i = 0; i < t.count; ++i) {
            const TableKnot& k = t.knots[i];
            sp->AddKnot(HandleKnot(k.type, at(k.p), at(k.in), at(k.out)));
        }
        // Closing comes before ComputeBezPoints, so that the segment from the last knot back to
        // knot 0 is there when the handles are worked out. It matters for kShoe1 and kShoe2, whose
        // knot 0 is a corner and has the last knot as its neighbour.
        sp->SetClosed(1);
        sp->ComputeBezPoints();
    }
    // The parameters come as +X, -X, +Y, -Y, but the points are listed as +X, +Y, -X, -Y. All four
    // distances are given as positive numbers and the minus sign is added here. For BuildFoot at
    // size 10 this gives (1.2935, 0, 0), (0, 4.621, 0), (-1.629, 0, 0) and (0, -5, 0).
    FinishWithAnchors(p, pivot, shape,
                      {Point3(ax1 * s, 0, 0), Point3(0, ay1 * s, 0), Point3(-ax2 * s, 0, 0), Point3(0, -ay2 * s, 0),
                       Point3()});
}

}  // namespace

// Computes its four knots in code instead of using a table, because their z depends on
// p.warpAmount. The outline runs counterclockwise: tip, left side, bottom, right side. At size 10,
// r is 5, the tip is at y = 5 and the side knots are at (-3.51, -2.17) and (3.51, -2.17).
void BuildDrop(const ShapeParams& p, const Point3& pivot, BezierShape& shape)
{
    const float r = p.size / 2.0f;
    const float wa = p.warpAmount;
    // Handle length as a fraction of r, shared by the bottom knot and the upper side handles.
    const float k = kHandle;
    // The lift is a length of its own, not scaled by the size.
    auto lift = [&](float x) { return r > 0.0001f ? -(2.0f * x * x / (r * r) - 1.0f) * wa : wa; };
    // The height comes from the knot's own x and is used for both handles too, so the handles stay
    // level and the bend lies in the curve between knots. With a warp amount of 10, the tip and
    // the bottom (x = 0) get z = 10, while the sides (x = 0.702 r) get only about 0.144. At r of
    // 0.0001 or less the lift is simply wa, which avoids the division by r squared.
    auto knot = [&](int type, float x, float y, float ix, float iy, float ox, float oy) {
        const float z = lift(x);
        return HandleKnot(type, Point3(x, y, z), Point3(ix, iy, z), Point3(ox, oy, z));
    };
    const float sx = 0.702f * r, sy = -0.434f * r;
    Spline3D* s = shape.NewSpline();
    // Both handles sit on the same point straight below the tip, at 0.8515 r, so the curve arrives
    // and leaves along one vertical line and forms a sharp point. That needs a Bezier corner,
    // since a smooth knot has its handles on opposite sides.
    s->AddKnot(knot(KTYPE_BEZIER_CORNER, 0, r, 0, r - 0.1485f * r, 0, r - 0.1485f * r));
    // The path comes down the left side, so the in handle is above the knot and the out handle
    // below. The lower one is cut to 0.38 of the length, which tightens the turn into the bottom.
    s->AddKnot(knot(KTYPE_BEZIER, -sx, sy, -sx, sy + k * r, -sx, sy - 0.38f * k * r));
    s->AddKnot(knot(KTYPE_BEZIER, 0, -r, -k * r, -r, k * r, -r));
    // Mirrors the left knot. The path goes up here, so the short handle is now the incoming one.
    s->AddKnot(knot(KTYPE_BEZIER, sx, sy, sx, sy - 0.38f * k * r, sx, sy + k * r));
    s->SetClosed(1);
    s->ComputeBezPoints();
    // The X anchors are at y = 0, above the side knots at -0.434 r, where the drop is narrower;
    // hence 0.594604 r and not 0.702 r. The anchors keep z = 0 and do not follow the lift.
    FinishWithAnchors(p, pivot, shape,
                      {Point3(0.594604f * r, 0, 0), Point3(0, r, 0), Point3(-0.594604f * r, 0, 0), Point3(0, -r, 0),
                       Point3()});
}

void BuildEye(const ShapeParams& p, const Point3& pivot, BezierShape& shape)
{
    // Anchor distances are separate numbers, not read from the tables, so a changed outline needs
    // them updated by hand. This holds for each BuildTable call below.
    BuildTable(p, pivot, shape, {Table(kEye1), Table(kEye2)}, 0.5f, 0.5f, 0.2486f, 0.2486f);
}

void BuildLips(const ShapeParams& p, const Point3& pivot, BezierShape& shape)
{
    // The +Y anchor is at the dip of the upper lip (0.161027), not at its peaks (0.217409),
    // because it lies on x = 0.
    BuildTable(p, pivot, shape, {Table(kLips1)}, 0.5f, 0.5f, 0.161f, 0.2485f);
}

void BuildHand(const ShapeParams& p, const Point3& pivot, BezierShape& shape)
{
    // The hand is not symmetric, so +X and -X get different distances. Between neighbouring
    // fingers the outline goes down to a pair of corner knots, such as 11 and 12, which form a
    // narrow flat gap.
    BuildTable(p, pivot, shape, {Table(kHand1)}, 0.3335f, 0.31395f, 0.5f, 0.5f);
}

void BuildFoot(const ShapeParams& p, const Point3& pivot, BezierShape& shape)
{
    // The sole and the five toes are separate closed splines in one shape. The +Y anchor at 0.4621
    // is lower than the top of the big toe at 0.491701.
    BuildTable(p, pivot, shape,
               {Table(kFoot1), Table(kFoot2), Table(kFoot3), Table(kFoot4), Table(kFoot5), Table(kFoot6)}, 0.12935f,
               0.1629f, 0.4621f, 0.5f);
}

void BuildShoe(const ShapeParams& p, const Point3& pivot, BezierShape& shape)
{
    // The X distances fit the upper part near y = 0; the heel lies wholly below that height.
    BuildTable(p, pivot, shape, {Table(kShoe1), Table(kShoe2)}, 0.10625f, 0.1669f, 0.5f, 0.5f);
}

void BuildFace(const ShapeParams& p, const Point3& pivot, BezierShape& shape)
{
    BuildTable(p, pivot, shape, {Table(kFace1), Table(kFace2), Table(kFace3), Table(kFace4)}, 0.5f, 0.5f, 0.5f, 0.5f);
}

void BuildNose(const ShapeParams& p, const Point3& pivot, BezierShape& shape)
{
    // The X anchors fit the width near y = 0. The nose is wider further down, with knots out to
    // 0.389484. Knots 1 to 5 mirror knots 11 to 7 with in and out exchanged, so edit them in
    // pairs.
    BuildTable(p, pivot, shape, {Table(kNose1)}, 0.2315f, 0.2315f, 0.5f, 0.5f);
}

}  // namespace ControlShapeSplines
