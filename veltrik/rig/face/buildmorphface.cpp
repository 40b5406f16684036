// The morph-based face: the 30 panel controls, the Morpher text node with the host's morph modifier, the 59
// channels wired to the panel, and the eyes; with the channel helpers and the slider adders it uses.
#include "rig/face/facekit.h"
#include "rig/face/morphface.h"

#include "controllers/floatconnection.h"
#include "nodehelpers.h"
#include "uipanel/uicontrol.h"
#include "uipanel/uipanel.h"

#include <orvane/classdir.h>
#include <orvane/core.h>
#include <orvane/curvectl.h>
#include <orvane/derivedobj.h>
#include <orvane/layer.h>
#include <orvane/morpher.h>
#include <orvane/textshape.h>

namespace Veltrik::RigBuilders {

namespace {

IParamBlock2* Block(Animatable* c) { return c ? c->GetParamBlock(0) : nullptr; }

// The common settings of a panel control.
void SetControlLook(IParamBlock2* pb, const std::wstring& label, const Point2& size, const Point3& colour)
{
    // An empty label is not written, so the control keeps the one it was made with.
    if (!label.empty())
        pb->SetValue(uic_label, 0, label.c_str());
    pb->SetValue(uic_size, 0, size);
    pb->SetValue(uic_color, 0, Color(colour.x, colour.y, colour.z));
}

// The panel controls of the face, in the order they are added.
enum Kind { kGroup, kSlider, k2D };
// The letter is the side and the digit picks one of its two tones: ColourOf passes 1 for a 1 and 0
// for a 2. Groups carry kNone and are added without a colour.
enum Colour { kNone, R1, R2, L1, L2, C1, C2 };
// A negative w or h means that the control extends back from x or y. The left eyebrow pad at x 433
// with w -100 covers 333 to 433, and its positive X points towards the nose just as on the right
// pad, so both sides can use the same channel ranges.
struct PanelControl {
    const wchar_t* label;
    Kind kind;
    float x, y, w, h;
    Colour colour;
    float minX, minY, maxX, maxY;  // sliders: value range in minX..maxX
};

// The row number is the contract: the build stores each control under its row, and the index enum
// below refers to those rows. Inserting or moving a row means renumbering the enum, or channels
// will read the wrong control.
constexpr PanelControl kControls[kMorphFaceControls] = {
    {L"R Eye", kGroup, 99, 34, 206, 236, kNone, 0, 0, 0, 0},
    {L"R Eyebrow End", kSlider, 116, 55, 20, 100, R2, -100, 0, 100, 0},
    {L"R Eyebrow Mid", kSlider, 149, 55, 20, 100, R2, -100, 0, 100, 0},
    {L"R Eyebrow Start", k2D, 191, 55, 100, 100, R1, 0, -100, 100, 100},
    {L"R Cheekbone", kSlider, 149, 172, 20, 80, R2, 0, 0, 100, 0},
    {L"R Top Eyelid", kSlider, 209, 172, 20, 80, R1, -100, 0, 100, 0},
    {L"R Bottom Eyelid", kSlider, 248, 172, 20, 80, R1, -100, 0, 100, 0},
    {L"L Eye", kGroup, 319, 34, 206, 236, kNone, 0, 0, 0, 0},
    {L"L Eyebrow End", kSlider, 481, 55, 20, 100, L2, -100, 0, 100, 0},
    {L"L Eyebrow Mid", kSlider, 448, 55, 20, 100, L2, -100, 0, 100, 0},
    {L"L Eyebrow Start", k2D, 433, 55, -100, 100, L1, 0, -100, 100, 100},
    {L"L Cheekbone", kSlider, 448, 172, 20, 80, L2, 0, 0, 100, 0},
    {L"L Top Eyelid", kSlider, 389, 172, 20, 80, L1, -100, 0, 100, 0},
    {L"L Bottom Eyelid", kSlider, 351, 172, 20, 80, L1, -100, 0, 100, 0},
    {L"Mouth", kGroup, 99, 292, 425, 263, kNone, 0, 0, 0, 0},
    {L"R Lip Corner", k2D, 112, 317, 100, 100, R1, -100, -100, 100, 100},
    {L"L Lip Corner", k2D, 510, 317, -100, 100, L1, -100, -100, 100, 100},
    {L"Top Sneer", k2D, 261, 313, 100, 44, C2, -100, -100, 100, 100},
    {L"Bottom Sneer", k2D, 261, 419, 100, -44, C2, -100, -100, 100, 100},
    {L"Top Lip", kSlider, 224, 317, 20, 100, C2, 0, 0, 100, 0},
    {L"Bottom Lip", kSlider, 375, 417, 20, -100, C2, 0, 0, 100, 0},
    {L"Lips", k2D, 112, 438, 100, 100, C1, -100, -100, 100, 100},
    {L"Lips Closed", kSlider, 224, 438, 20, 100, C2, 0, 0, 100, 0},
    {L"Jaw", k2D, 261, 438, 100, 100, C2, -100, -100, 100, 0},
    {L"Tongue", k2D, 410, 438, 100, 100, C1, -100, -100, 100, 100},
    {L"Tongue Pull", kSlider, 375, 438, 20, 100, C1, 0, 0, 100, 0},
    {L"R Cheek Puff", kSlider, 60, 438, 20, 100, R2, 0, 0, 100, 0},
    {L"R Nostril", kSlider, 60, 316, 20, 100, R2, 0, 0, 100, 0},
    {L"L Cheek Puff", kSlider, 540, 438, 20, 100, L2, 0, 0, 100, 0},
    {L"L Nostril", kSlider, 540, 316, 20, 100, L2, 0, 0, 100, 0},
};

// Panel control indices (0-based rows of kControls) the channels read.
enum : int {
    // Rows 0, 7 and 14 are left out because they are groups and have no value to read.
    cREyebrowEnd = 1, cREyebrowMid = 2, cREyebrowStart = 3, cRCheekbone = 4, cRTopEyelid = 5, cRBottomEyelid = 6,
    cLEyebrowEnd = 8, cLEyebrowMid = 9, cLEyebrowStart = 10, cLCheekbone = 11, cLTopEyelid = 12,
    cLBottomEyelid = 13, cRLipCorner = 15, cLLipCorner = 16, cTopSneer = 17, cBottomSneer = 18, cTopLip = 19,
    cBottomLip = 20, cLips = 21, cLipsClosed = 22, cJaw = 23, cTongue = 24, cTonguePull = 25, cRCheekPuff = 26,
    cRNostril = 27, cLCheekPuff = 28, cLNostril = 29
};

// Sliders are read through V, the two-axis pads through X or Y. A channel row has to use the kind
// that fits its control.
constexpr ParamID V = uic_value, X = uic_x_value, Y = uic_y_value;

// A plain channel grows from 0 to 100 as the control goes from 0 to mx. The -1 says that there is
// no limiting control, and BuildMorphFace tests for it. A negative mx serves the lower half of a
// control: with mx = -100, a value of -30 gives 30.
#define CH(name, src, p, mx) {name, src, p, 0.0f, mx, -1, 0, 0.0f, 0.0f}
// A scaled channel also names a second parameter whose range sets how high the channel may go.
// Source and limit may be the two axes of one pad, as in the sneer rows.
#define SC(name, src, p, mn, mx, lim, lp, lmn, lmx) {name, src, p, mn, mx, lim, lp, lmn, lmx}
// A row's position is its channel number in the modifier, so reordering rows moves targets to
// other channels. Up and down rows share one control: at +40 the up channel reads 40 and the down
// channel is held at 0. The two open and closed jaw rows divide one movement: with the jaw at -60
// and Lips Closed at 25, open gets 75% of 60 = 45 and closed gets 15.
constexpr MorphFaceChannel kChannels[kMorphFaceChannels] = {
    CH(L"RBrowEndUp", cREyebrowEnd, V, 100), CH(L"LBrowEndUp", cLEyebrowEnd, V, 100),
    CH(L"RBrowMidUp", cREyebrowMid, V, 100), CH(L"LBrowMidUp", cLEyebrowMid, V, 100),
    CH(L"RBrowStartUp", cREyebrowStart, Y, 100), CH(L"LBrowStartUp", cLEyebrowStart, Y, 100),
    CH(L"RBrowEndDown", cREyebrowEnd, V, -100), CH(L"LBrowEndDown", cLEyebrowEnd, V, -100),
    CH(L"RBrowMidDown", cREyebrowMid, V, -100), CH(L"LBrowMidDown", cLEyebrowMid, V, -100),
    CH(L"RBrowStartDown", cREyebrowStart, Y, -100), CH(L"LBrowStartDown", cLEyebrowStart, Y, -100),
    CH(L"RBrowStartIn", cREyebrowStart, X, 100), CH(L"LBrowStartIn", cLEyebrowStart, X, 100),
    CH(L"REyeTopUp", cRTopEyelid, V, 100), CH(L"LEyeTopUp", cLTopEyelid, V, 100),
    CH(L"REyeTopDown", cRTopEyelid, V, -100), CH(L"LEyeTopDown", cLTopEyelid, V, -100),
    CH(L"REyeBottomUp", cRBottomEyelid, V, 100), CH(L"LEyeBottomUp", cLBottomEyelid, V, 100),
    CH(L"REyeBottomDown", cRBottomEyelid, V, -100), CH(L"LEyeBottomDown", cLBottomEyelid, V, -100),
    CH(L"RCheekbone", cRCheekbone, V, 100), CH(L"LCheekbone", cLCheekbone, V, 100),
    CH(L"RNostril", cRNostril, V, 100), CH(L"LNostril", cLNostril, V, 100),
    CH(L"RCheekPuff", cRCheekPuff, V, 100), CH(L"LCheekPuff", cLCheekPuff, V, 100),
    CH(L"RLipCornerUp", cRLipCorner, Y, 100), CH(L"LLipCornerUp", cLLipCorner, Y, 100),
    CH(L"RLipCornerDown", cRLipCorner, Y, -100), CH(L"LLipCornerDown", cLLipCorner, Y, -100),
    CH(L"RLipCornerIn", cRLipCorner, X, 100), CH(L"LLipCornerIn", cLLipCorner, X, 100),
    CH(L"RLipCornerOut", cRLipCorner, X, -100), CH(L"LLipCornerOut", cLLipCorner, X, -100),
    SC(L"RLipTopSneer", cTopSneer, Y, 0, 100, cTopSneer, X, 100, 0),
    SC(L"LLipTopSneer", cTopSneer, Y, 0, 100, cTopSneer, X, -100, 0),
    SC(L"RLipBottomSneer", cBottomSneer, Y, 0, 100, cBottomSneer, X, 100, 0),
    SC(L"LLipBottomSneer", cBottomSneer, Y, 0, 100, cBottomSneer, X, -100, 0),
    SC(L"RLipTopPress", cTopSneer, Y, 0, -100, cTopSneer, X, 100, 0),
    SC(L"LLipTopPress", cTopSneer, Y, 0, -100, cTopSneer, X, -100, 0),
    SC(L"RLipBottomPress", cBottomSneer, Y, 0, -100, cBottomSneer, X, 100, 0),
    SC(L"LLipBottomPress", cBottomSneer, Y, 0, -100, cBottomSneer, X, -100, 0),
    CH(L"LipTop", cTopLip, V, 100), CH(L"LipBottom", cBottomLip, V, 100),
    CH(L"LipsUp", cLips, Y, 100), CH(L"LipsDown", cLips, Y, -100),
    CH(L"LipsRight", cLips, X, -100), CH(L"LipsLeft", cLips, X, 100),
    SC(L"JawDownOpen", cLipsClosed, V, 100, 0, cJaw, Y, 0, -100),
    SC(L"JawDownClosed", cLipsClosed, V, 0, 100, cJaw, Y, 0, -100),
    CH(L"JawRight", cJaw, X, -100), CH(L"JawLeft", cJaw, X, 100),
    CH(L"TongueUp", cTongue, Y, 100), CH(L"TongueDown", cTongue, Y, -100),
    CH(L"TongueRight", cTongue, X, -100), CH(L"TongueLeft", cTongue, X, 100),
    CH(L"TonguePull", cTonguePull, V, 100),
};
#undef CH
#undef SC

Point3 ColourOf(RigSystem* rig, Colour c)
{
    switch (c) {
    case R1: return GetSideColor(rig, RigSide_Right, 1);
    case R2: return GetSideColor(rig, RigSide_Right, 0);
    case L1: return GetSideColor(rig, RigSide_Left, 1);
    case L2: return GetSideColor(rig, RigSide_Left, 0);
    case C1: return GetSideColor(rig, RigSide_Center, 1);
    case C2: return GetSideColor(rig, RigSide_Center, 0);
    default: return Point3(0.5f, 0.5f, 0.5f);
    }
}

// The connection of control's parameter id: (its block 0, the parameter's sub-animatable number), or no source.
FloatConnection* ConnectionFrom(Animatable* control, ParamID id)
{
    IParamBlock2* pb = Block(control);
    // Controllers are attached by sub-animatable number, which need not equal the parameter's id,
    // so it has to be looked up. A missing control or parameter still yields a connection, just
    // without a source.
    const int sub = pb ? pb->GetAnimNum(id, 0) : -1;
    if (!pb || sub < 0)
        return CreateFloatConnection(nullptr, 0, 0);
    return CreateFloatConnection(pb, sub, 0);
}

}  // namespace

// Points at static data, so the caller must not free it. It holds kMorphFaceChannels rows, and the
// row index is the channel index.
const MorphFaceChannel* MorphFaceChannels() { return kChannels; }

// ================================================================ panel adders
ReferenceTarget* AddUIPanelSlider(RigSystem* rig, int type, Point2& pos, const Point2& size, std::wstring label,
                                  const Point3& colour, float vmin, float vmax, float vdefault)
{
    // With no current panel nothing is added and the result is null; the channel helpers accept
    // such a null control.
    UIPanel* panel = GetCurrentPanel(rig);
    if (!panel)
        return nullptr;
    // pos is a reference and PlaceOnPanel works on it before the control is made, so AddControl
    // gets the position as that call leaves it.
    PlaceOnPanel(rig, pos, size);
    // 0 is horizontal, 2 is diagonal, and any other type gives a vertical slider. The face passes
    // 1.
    const int kind = type == 0 ? kUICHorizontalSlider : type == 2 ? kUICDiagonalSlider : kUICVerticalSlider;
    ReferenceTarget* c = panel->AddControl(kind, pos, false);
    if (IParamBlock2* pb = Block(c)) {
        SetControlLook(pb, label, size, colour);
        pb->SetValue(uic_value_min, 0, vmin);
        pb->SetValue(uic_value_max, 0, vmax);
        pb->SetValue(uic_default, 0, vdefault);
        // The default is also written as the current value, so a new slider starts at rest and its
        // channels start from there.
        pb->SetValue(uic_value, 0, vdefault);
    }
    return c;
}

ReferenceTarget* AddUIPanel2DSlider(RigSystem* rig, Point2& pos, const Point2& size, std::wstring label,
                                    const Point3& colour, const Point2& vmin, const Point2& vmax,
                                    const Point2& vdefault)
{
    UIPanel* panel = GetCurrentPanel(rig);
    if (!panel)
        return nullptr;
    PlaceOnPanel(rig, pos, size);
    ReferenceTarget* c = panel->AddControl(kUIC2DSlider, pos, false);
    if (IParamBlock2* pb = Block(c)) {
        SetControlLook(pb, label, size, colour);
        pb->SetValue(uic_x_value_min, 0, vmin.x);
        pb->SetValue(uic_y_value_min, 0, vmin.y);
        pb->SetValue(uic_x_value_max, 0, vmax.x);
        pb->SetValue(uic_y_value_max, 0, vmax.y);
        pb->SetValue(uic_x_default, 0, vdefault.x);
        pb->SetValue(uic_y_default, 0, vdefault.y);
        // As with the single slider, both axes start at their defaults. The face passes (0, 0),
        // the rest position of its pads.
        pb->SetValue(uic_x_value, 0, vdefault.x);
        pb->SetValue(uic_y_value, 0, vdefault.y);
    }
    return c;
}

// ================================================================ channel helpers
FloatConnection* CreateRangeConnection(Animatable* control, ParamID id, float inMin, float inMax)
{
    // Maps inMin..inMax to 0..100 and holds the result within that range. inMin may be the larger
    // one: for 100 to 0, an input of 75 gives 25, which is how a channel can fade out as its
    // control rises.
    FloatConnection* fc = ConnectionFrom(control, id);
    if (fc)
        SetFloatConnectionRange(fc, inMin, inMax, 0.0f, 100.0f, 1);
    return fc;
}

FloatConnection* CreateCurveConnection(Animatable* control, ParamID id, float r)
{
    // Builds a tent instead of a ramp: 100 at input 0, falling to 0 at -r and r. With r = 50 an
    // input of 25 or -25 gives 50, and anything beyond 50 either way gives 0.
    FloatConnection* fc = ConnectionFrom(control, id);
    if (!fc)
        return nullptr;
    if (IParamBlock2* pb = fc->GetParamBlock(0)) {
        pb->SetValue(FloatConnection::fc_transform, 0, static_cast<int>(FloatConnection::kCurve));
        pb->SetValue(FloatConnection::fc_clamp, 0, 1);
    }
    if (ICurveCtl* cc = fc->GetCurveControl()) {
        cc->SetXRange(-r, r, TRUE);
        cc->SetYRange(0.0f, 100.0f);
        cc->SetNumCurves(1);
        if (ICurve* curve = cc->GetControlCurve(0)) {
            curve->SetNumPts(3);
            const Point2 pts[3] = {{-r, 0.0f}, {0.0f, 100.0f}, {r, 0.0f}};
            for (int i = 0; i < 3; ++i) {
                CurvePoint cp;
                cp.p = pts[i];
                // Zero tangent handles and no flags leave plain corners, so the curve runs
                // straight between its three points.
                cp.in = cp.out = Point2(0.0f, 0.0f);
                cp.flags = 0;
                curve->SetPoint(0, i, &cp, TRUE, TRUE);
            }
        }
    }
    return fc;
}

void SetMorphChannel(const OrvaneMorphModifier& morph, int index, const std::wstring& name, Control* controller)
{
    morph.GetMorphChannel(index).SetName(name.c_str());
    Modifier* mod = morph.GetModifier();
    // Channel number index is reference index + 1 of the modifier, so channel 0 is looked up at
    // reference 1. The controller goes on that reference's first sub-animatable and is assigned
    // only when the reference exists.
    ReferenceTarget* ref = mod && index >= 0 && index + 1 < mod->NumRefs() ? mod->GetReference(index + 1) : nullptr;
    if (ref && controller)
        ref->AssignController(controller, 0);
}

void ConnectMorphChannel(const OrvaneMorphModifier& morph, int index, const std::wstring& name, Animatable* control,
                         ParamID id, float inMax)
{
    // The lower end of the input is fixed at 0, the rest value, so a plain channel stays at 0
    // until its control is moved towards inMax.
    SetMorphChannel(morph, index, name, CreateRangeConnection(control, id, 0.0f, inMax));
}

void ConnectMorphChannelScaled(const OrvaneMorphModifier& morph, int index, const std::wstring& name,
                               Animatable* limitControl, Animatable* sourceControl, ParamID limitId, ParamID sourceId,
                               float limitMin, float limitMax, float sourceMin, float sourceMax)
{
    // The limit's own output of 0 to 100 becomes the upper end of the source's output, so the two
    // multiply. With the Top Sneer pad at x 50 and y 80, the right channel's limit is 50 and its
    // result is 80% of 50 = 40. The left limit, read from -100 to 0, stays at 100 and its result
    // is 80.
    FloatConnection* limit = CreateRangeConnection(limitControl, limitId, limitMin, limitMax);
    FloatConnection* fc = CreateRangeConnection(sourceControl, sourceId, sourceMin, sourceMax);
    if (fc && limit)
        if (IParamBlock2* pb = fc->GetParamBlock(0)) {
            // The limit replaces the constant in the output maximum, which is why the parameter's
            // sub-animatable number is needed here as well.
            const int n = pb->GetAnimNum(FloatConnection::fc_output_max, 0);
            if (n >= 0 && n < pb->NumSubs())
                pb->AssignController(limit, n);
        }
    SetMorphChannel(morph, index, name, fc);
}

// ================================================================ the face
bool BuildMorphFace(RigSystem* rig, INode* R, INode* F)
{
    // False means a null rig. A missing text node or morph modifier throws MorphFaceError instead,
    // since the face would be left without its channels.
    if (!rig)
        return false;
    RigBuildState& b = rig->build;
    // The panel node comes first because the adders below look up the rig's current panel.
    b.faceUIPanel = CreateUIPanelNode(rig, F);
    b.facePoseKit = CreatePoseKitNode(rig, F);

    // Filled with nulls, so a control that could not be added leaves its channels with a
    // connection that has no source, and the rest of the wiring goes on.
    ReferenceTarget* controls[kMorphFaceControls] = {};
    for (int i = 0; i < kMorphFaceControls; ++i) {
        const PanelControl& c = kControls[i];
        Point2 at(c.x, c.y);
        const Point2 size(c.w, c.h);
        switch (c.kind) {
        case kGroup: controls[i] = AddUIPanelGroup(rig, at, size, c.label); break;
        case kSlider:
            // For a slider, minX and maxX hold the value range and the Y pair is unused. Rest is 0
            // for each control, so the wired channels start at 0, the neutral face.
            controls[i] = AddUIPanelSlider(rig, 1, at, size, c.label, ColourOf(rig, c.colour), c.minX, c.maxX, 0.0f);
            break;
        case k2D:
            controls[i] = AddUIPanel2DSlider(rig, at, size, c.label, ColourOf(rig, c.colour), Point2(c.minX, c.minY),
                                             Point2(c.maxX, c.maxY), Point2(0.0f, 0.0f));
            break;
        }
    }

    // The Morpher node: a text shape in the face control's XZ plane.
    auto* text = dynamic_cast<Object*>(CreateInstance(SHAPE_CLASS_ID, TEXT_SHAPE_CLASS_ID));
    INode* node = text ? CreateRigNode(rig, text) : nullptr;
    if (!node) {
        // No node has taken the text object at this point, so it has to be released here before
        // the throw.
        if (text)
            text->MaybeAutoDelete();
        throw MorphFaceError("the Morpher text node could not be made");
    }
    node->SetName(MakeNodeName(rig, L"Morpher", L"").c_str());
    node->SetRenderable(FALSE);
    AddToRigLayer(rig, 1, node);
    // Size and position of the text both scale with the float at index 3 of the face control's
    // base object. If it cannot be read, s stays 0, which puts the text at the origin with size 0.
    float s = 0.0f;
    if (Object* base = GetNodeBaseObject(F))
        if (IParamBlock2* pb = base->GetParamBlock(0))
            s = pb->GetFloat(3, 0);
    // Local Y becomes world Z, so the text stands upright instead of lying on the ground, and it
    // faces -Y. With s = 2 its place is (34.32, 0, 15.42).
    Matrix3 tm;
    tm.SetRow(0, Point3(1.0f, 0.0f, 0.0f));
    tm.SetRow(1, Point3(0.0f, 0.0f, 1.0f));
    tm.SetRow(2, Point3(0.0f, -1.0f, 0.0f));
    tm.SetRow(3, Point3(17.16f * s, 0.0f, 7.71f * s));
    node->SetNodeTM(0, tm);
    if (F) {
        node->SetWireColor(F->GetWireColor());
        LinkChild(F, node, 0);
    }
    if (auto* ito = static_cast<ITextObject*>(text->GetInterface(I_TEXTOBJECT))) {
        ito->ChangeFont(L"Arial", 0);
        ito->ChangeText(L"Morpher");
    }
    if (IParamBlock2* pb = text->GetParamBlock(0))
        pb->SetValue(textshape_size, 0, 2.0f * s);

    // The morph modifier on a derived object over the text. Without it the face cannot be driven: stop the build.
    auto* mod = dynamic_cast<Modifier*>(CreateInstance(OSM_CLASS_ID, MORPHER_CLASS_ID));
    if (!mod)
        throw MorphFaceError("the host's morph modifier could not be created");
    // The derived object wraps the node's present object before it takes its place on the node.
    // That keeps the text shape as the base, with the modifier working on top of it.
    IDerivedObject* derived = CreateDerivedObject(node->GetObjectRef());
    derived->AddModifier(mod, nullptr, 0);
    node->SetObjectRef(derived);

    {
        const OrvaneMorphModifier morph(mod);
        for (int i = 0; i < kMorphFaceChannels; ++i) {
            const MorphFaceChannel& ch = kChannels[i];
            // ch.limit picks the wiring. The scaled call takes the limit's control and parameter
            // before the source's, the reverse of the table's order, so check the arguments when
            // changing either one.
            if (ch.limit < 0)
                ConnectMorphChannel(morph, i, ch.name, controls[ch.source], ch.param, ch.inMax);
            else
                ConnectMorphChannelScaled(morph, i, ch.name, controls[ch.limit], controls[ch.source], ch.limitParam,
                                          ch.param, ch.limitMin, ch.limitMax, ch.inMin, ch.inMax);
        }
    }

    const Point3 er = rig->GetPointPos(L"eye", RigSide_Right, -1, -1);
    const Point3 el = rig->GetPointPos(L"eye", RigSide_Left, -1, -1);
    // The eyes are scaled here by a tenth of the distance between the two eye guides, since the
    // chin and eyebrow guides FaceUnit needs are not read in this mode. Eyes 6 units apart give
    // 0.6.
    BuildEyes(rig, R, F, 0.1f * Length(er - el));
    return true;
}

}  // namespace Veltrik::RigBuilders
