// Every class of the registry, from its usual set-up, through each operation a script makes in one step: the
// creation of the set, the deletion of each of its nodes alone and of all at once, a change of each parameter of
// the class's blocks, and two operations in one step (a change then a deletion; a rename then a swap of names).
// After the undo the whole scene (SceneFingerprint) is the one before the step, after the redo the one after it, a
// second undo and redo the same, and the scene saved in each state loads back the same.
#include "registrytable.h"
#include "registryundo_rows.h"
#include "scene_fingerprint.h"

#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/paramblock.h>
#include <orvane/ref.h>
#include <orvane/scriptbridge.h>
#include <orvane/scriptengine.h>

#include <QString>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using OrvaneSDK::Script::Engine;
using OrvaneSDK::Script::Value;
using testsupport::SameFingerprint;
using testsupport::SceneFingerprint;

// Converts to UTF-8 for step labels and failure messages. The scripts themselves stay wide.
std::string N(const std::wstring& s) { return QString::fromStdWString(s).toStdString(); }

// ---------------------------------------------------------------- set-ups
// Three linked points, the usual start of a chain, and two targets.
#define ARM L"a = Point name:\"A\"; b = Point name:\"B\" pos:[8,0,0]; c = Point name:\"C\" pos:[12,4,0]; " \
            L"b.parent = a; c.parent = b\n"
// The macros are string literals that the compiler joins with the text after them, and the line
// break at the end keeps that text a statement of its own. X and Y are script variables for the
// set-up; the steps in the table reach the nodes by name, as $X and $Y.
#define TARGETS L"X = Point name:\"X\" pos:[20,0,0]; Y = Point name:\"Y\" pos:[0,20,0]\n"
// A point whose position is split into three float tracks, keyed in the third.
#define XYZ TARGETS L"Y.pos.controller = Position_XYZ(); X.pos.controller = Position_XYZ(); " \
            L"with animate on (at time 10 X.pos = [20,5,0])\n"
// An IK/FK chain over the arm with a goal that switches between two targets, keyed.
#define IKFK ARM TARGETS L"CreateIKFKSolver a c; l = $IKFKGoal.controller.Links.controller; " \
             L"l.AddTarget X 0; l.AddTarget Y 10; at time 0 $IKFKGoal.pos = [10,6,0]\n"
// A curve chain over the arm.
#define CURVE ARM L"CreateCurveIKSolver a c 3 3 -1 false\n"
// A panel with a control of the kind given, reaching a target where the kind takes nodes.
#define PANEL(kind) TARGETS L"P = UIPanel name:\"P\"; k = P.baseObject.interface.AddControl " kind L" [0,0]; " \
                    L"if isProperty k #nodes do k.nodes = #(X)\n"
// The control PANEL has just added. Script arrays count from 1, and the panel is new, so it is the
// first.
#define CONTROL L"$P.baseObject.uiControls[1]"
// A biped rig with a root bone and without fingers, toes, twist and extra bones, built.
#define BIPED L"r = Rig name:\"R\"; r.root_bone = true; r.fingers = 0; r.toes = 0; r.upper_arm_twist_bones = 0; " \
              L"r.forearm_twist_bones = 0; r.thigh_twist_bones = 0; r.calf_twist_bones = 0; r.corrective_bones = false; " \
              L"r.end_bones = false; r.sub_controls = false; r.bendy_controls = false; r.spine_controls = 2; " \
              L"r.neck_controls = 1; r.CreateRig()\n"
// A pose kit with two poses of a keyed pair of points.
#define KIT TARGETS L"X.parent = Y; with animate on (at time 10 Y.pos = [0,30,0]); K = PoseKit name:\"Kit\"; " \
            L"select #(X, Y); K.baseObject.interface.CreatePoseFromSelection(); sliderTime = 10; " \
            L"K.baseObject.interface.CreatePoseFromSelection(); sliderTime = 0; clearSelection()\n"
// Two keyed points on animation layers, with a second layer holding an offset.
#define LAYERS TARGETS L"with animate on (at time 10 Y.pos = [0,30,0]); EnableLayersOnNodes #(X, Y); " \
               L"ly = Y.pos.controller; ly.AddAdjustmentLayer name:\"Walk\"; (ly.GetLayerControl 2).value = [1,0,0]\n"
// Expands to a braced list that fills the steps field of a row. Layer 2 is the "Walk" layer added
// by LAYERS, so these steps need that set-up. The last one adds a third layer before it moves it,
// which puts two operations in one step. All of them work on the position of Y, also in row 66,
// whose subject is the controller of X.
#define LAYER_STEPS {{"add a layer", L"$Y.pos.controller.AddOverrideLayer name:\"Run\""}, \
                     {"remove a layer", L"$Y.pos.controller.RemoveLayer 2"}, \
                     {"rename a layer", L"$Y.pos.controller.SetLayerName 2 \"Jog\""}, \
                     {"weigh a layer", L"$Y.pos.controller.SetLayerGlobalWeight 2 40"}, \
                     {"weigh a layer locally", L"$Y.pos.controller.SetLayerLocalWeight 2 30"}, \
                     {"move a layer", L"$Y.pos.controller.AddAdjustmentLayer name:\"Top\"; $Y.pos.controller.MoveLayerDown 3"}}
// Three heads of one mesh.
#define HEADS L"m = importFile (examplesDir + \"/morph-head.obj\") #noPrompt; m.name = \"Main\"; " \
              L"q = importFile (examplesDir + \"/morph-head.obj\") #noPrompt; q.name = \"Pose\"; " \
              L"t = importFile (examplesDir + \"/morph-head.obj\") #noPrompt; t.name = \"Target\"\n"

using registryundo::Row;
using registryundo::Step;

// clang-format off
const Row kRows[] = {
    {0, XYZ L"X.pos.controller[2].controller = StaticFloat(); X.pos.controller[2].controller.value = 3",
     L"$X.pos.controller[2].controller", {}, {{"set", L"$X.pos.controller[2].controller.value = 7"}}},
    {1, XYZ L"X.pos.controller[1].controller = StepFloat(); with animate on (at time 10 X.pos.x = 4)",
     L"$X.pos.controller[1].controller", {}, {{"key", L"with animate on (at time 20 $X.pos.x = 9)"}}},
    {2, TARGETS L"global heldChecker = MsgChecker(); X.pos.controller = Position_XYZ()", L"heldChecker"},
    {3, ARM TARGETS L"c.controller = StretchConstraint(); c.controller.start = X; c.controller.end = Y", L"$C.controller"},
    {4, ARM TARGETS L"c.rotation.controller = AimConstraint(); c.rotation.controller.target = X",
     L"$C.rotation.controller"},
    {5, XYZ L"e = FloatExposeTM(); Y.pos.controller[2].controller = e; e.expose_node = X",
     L"$Y.pos.controller[2].controller"},
    {6, XYZ L"f = FloatConnection(); Y.pos.controller[2].controller = f; f.SetTarget X.pos.controller[1].controller",
     L"$Y.pos.controller[2].controller"},
    {7, TARGETS L"X.scale = [2,2,2]; Y.scale.controller = ScaleConstraint(); Y.scale.controller.appendTarget X 50",
     L"$Y.scale.controller", {}, {{"add a target", L"$Y.scale.controller.appendTarget $Y 30"},
                                  {"remove a target", L"$Y.scale.controller.deleteTarget 1"}}},
    {8, ARM TARGETS L"c.controller = TransformConstraint(); c.controller.appendTarget X 50; c.controller.appendTarget Y 50",
     L"$C.controller", {}, {{"remove a target", L"$C.controller.deleteTarget 1"}}},
    {9, TARGETS L"Y.pos.controller = StaticPosition(); Y.pos = [1,2,3]", L"$Y.pos.controller", {},
     {{"set", L"$Y.pos = [4,5,6]"}}},
    {10, TARGETS L"Y.rotation.controller = StaticRotation(); Y.rotation = eulerangles 0 0 30", L"$Y.rotation.controller",
     {}, {{"set", L"$Y.rotation = eulerangles 10 0 0"}}},
    {11, TARGETS L"Y.scale.controller = StaticScale(); Y.scale = [1,2,3]", L"$Y.scale.controller", {},
     {{"set", L"$Y.scale = [2,2,2]"}}},
    {12, ARM TARGETS L"b.controller = StaticTransform(); b.pos = [9,1,0]", L"$B.controller", {},
     {{"set", L"$B.pos = [7,7,0]"}}},
    {13, CURVE, L"$B.controller"},
    {14, CURVE, L"$CurveIKChain.controller"},
    {15, TARGETS L"H = ControlHelper name:\"H\" type:#Circle pos:[10,0,0]; H.parent = X", L"$H.baseObject"},
    {16, PANEL(L"#Picker"), L"$P.baseObject", {}, {{"add a control", L"$P.baseObject.interface.AddControl #Toggle [0,40]"}}},
    {17, PANEL(L"#Group"), CONTROL},
    {18, PANEL(L"#Image"), CONTROL},
    {19, PANEL(L"#Picker"), CONTROL, {}, {{"give nodes", L"$P.baseObject.uiControls[1].nodes = #($Y, $X)"}}},
    {20, PANEL(L"#Visibility"), CONTROL, {}, {{"give nodes", L"$P.baseObject.uiControls[1].nodes = #($Y)"}}},
    {21, PANEL(L"#Toggle"), CONTROL},
    {22, PANEL(L"#Action") L"k.interface.AddTarget \"t\" X.pos.controller; "
         L"k.interface.AddObject \"o\" Y.rotation.controller; k.interface.AddNode \"n\" X", CONTROL},
    {23, PANEL(L"#HorizontalSlider"), CONTROL},
    {24, PANEL(L"#2DSlider"), CONTROL},
    {25, PANEL(L"#HorizontalSpinner"), CONTROL},
    {26, PANEL(L"#2DSpinner"), CONTROL},
    {27, PANEL(L"#Picker") L"Veltrik.activeUIPanel = P", L"Veltrik.GetUIPanelHolder()"},
    {28, L"r = Rig name:\"R\"; r.type = #Tail; r.tails = 2", L"$R.baseObject", {},
     {{"set a count", L"$R.tail_controls = 5"}}},
    {29, L"r = Rig name:\"R\"; r.AddExtra name:\"a\" num_controls:4; r.AddExtra name:\"b\" num_controls:5", L"$R.baseObject", {},
     {{"add an extra", L"$R.AddExtra name:\"c\" num_controls:3"},
      {"change an extra", L"$R.SetExtraNumControls 1 9"},
      {"change an extra, then remove it", L"$R.SetExtraNumControls 1 9; $R.RemoveExtra 1"},
      {"rename, side and remove", L"$R.SetExtraName 1 \"zz\"; $R.SetExtraSide 1 2; $R.RemoveExtra 2"},
      {"swap extra names", L"$R.SetExtraName 1 \"t\"; $R.SetExtraName 2 \"a\"; $R.SetExtraName 1 \"b\""},
      {"set a count", L"$R.arm_pairs = 2"}}},
    {30, IKFK, L"$IKFKChain.controller"},
    {31, IKFK, L"$IKFKGoal.controller"},
    {32, IKFK, L"$IKFKGoal.controller.Links.controller", {},
     {{"add a link", L"$IKFKGoal.controller.Links.controller.AddTarget $A 20"},
      {"remove a link", L"$IKFKGoal.controller.Links.controller.DeleteTarget 1"}}},
    {33, ARM TARGETS L"c.controller = ParentConstraint(); c.controller.appendTarget X 50; c.controller.appendTarget Y 50",
     L"$C.controller", {}, {{"remove a target", L"$C.controller.deleteTarget 1"}}},
    {34, ARM TARGETS L"c.controller = RotationSpace(); c.controller.target = X", L"$C.controller"},
    {35, KIT, L"$Kit.baseObject", {}, {{"capture a pose", L"select $X; $Kit.baseObject.interface.CreatePoseFromSelection()"},
                                      {"apply a pose", L"$Kit.baseObject.interface.ApplyPose 2"}}},
    {36, KIT L"Veltrik.activePoseKit = K", L"Veltrik.GetPoseKitHolder()"},
    {37, BIPED, L"custAttributes.get $Rig_r_ikfk_arm.modifiers[1] 1", {L"Rig_r_ikfk_arm", L"Rig_UIPanel", L"R"}},
    {38, BIPED, L"custAttributes.get $Rig_torso.modifiers[1] 1", {L"Rig_torso"}},
    {39, BIPED, L"custAttributes.get $Rig_head.modifiers[1] 1", {L"Rig_head"}},
    {40, BIPED, L"custAttributes.get $Rig_r_ik_foot.modifiers[1] 1", {L"Rig_r_ik_foot"}},
    {41, BIPED, L"custAttributes.get $Rig_r_ik_elbow.modifiers[1] 1", {L"Rig_r_ik_elbow"}},
    {42, XYZ L"o = FloatOperation(); Y.pos.controller[1].controller = o", L"$Y.pos.controller[1].controller"},
    {43, XYZ L"w = FloatWave(); Y.pos.controller[3].controller = w", L"$Y.pos.controller[3].controller"},
    {44, ARM L"b.controller = RigTransform(); with animate on (at time 10 b.pos = [9,3,0])", L"$B.controller"},
    {45, TARGETS L"with animate on (at time 10 X.pos = [20,5,0]); Y.pos.controller = PositionConnection(); "
         L"Y.pos.controller.SetTarget X.pos.controller", L"$Y.pos.controller"},
    {46, TARGETS L"with animate on (at time 10 X.rotation = eulerangles 0 0 40); Y.rotation.controller = RotationConnection(); "
         L"Y.rotation.controller.SetTarget X.rotation.controller", L"$Y.rotation.controller"},
    {47, TARGETS L"X.scale = [2,1,1]; Y.scale.controller = ScaleConnection(); Y.scale.controller.SetTarget X.scale.controller owner:X",
     L"$Y.scale.controller"},
    {48, HEADS L"mm = MirrorMorph(); mm.main_model = m; addModifier t mm", L"$Target.modifiers[1]"},
    {49, HEADS L"cm = CorrectiveMorph(); cm.main_model = m; cm.pose_model = q; addModifier t cm", L"$Target.modifiers[1]"},
    {50, TARGETS L"X.parent = Y; D = Dynamics name:\"D\"; D.nodes = #(X)", L"$D.baseObject"},
    {51, TARGETS L"addModifier X (AnimationManagerMod()); X.modifiers[1].mirror_node = Y", L"$X.modifiers[1]"},
    {52, BIPED, L"custAttributes.get $Rig_root.modifiers[1] 1", {L"Rig_root"}},
    {53, TARGETS L"Y.controller = RootConstraint(); Y.controller.target = X", L"$Y.controller"},
    {54, XYZ L"tw = TwistPosesFloat(); Y.pos.controller[1].controller = tw; tw.target_node = X",
     L"$Y.pos.controller[1].controller"},
    {55, TARGETS L"tr = TwistPosesRotation(); Y.rotation.controller = tr; tr.target_node = X", L"$Y.rotation.controller"},
    {56, PANEL(L"#Label"), CONTROL},
    {57, XYZ L"Y.pos.controller[1].controller = DummyFloat()", L"$Y.pos.controller[1].controller"},
    {58, TARGETS L"Y.rotation.controller = DummyRotation()", L"$Y.rotation.controller"},
    {59, LAYERS, L"$Y.pos.controller", {}, LAYER_STEPS},
    {60, XYZ L"Y.pos.controller[1].controller = FloatLayers()", L"$Y.pos.controller[1].controller"},
    {61, LAYERS, L"$Y.pos.controller", {}, LAYER_STEPS},
    {62, LAYERS, L"$Y.rotation.controller", {}, {{"add a layer", L"$Y.rotation.controller.AddAdjustmentLayer name:\"Turn\""}}},
    {63, LAYERS, L"$Y.scale.controller", {}, {{"add a layer", L"$Y.scale.controller.AddAdjustmentLayer name:\"Grow\""}}},
    {64, TARGETS L"S = ControlShape name:\"S\" pos:[5,5,0]; S.parent = X", L"$S.baseObject"},
    {65, IKFK, L"$IKFKGoal.modifiers[1]"},
    {66, LAYERS, L"$X.pos.controller", {}, LAYER_STEPS},
    {67, TARGETS L"Y.rotation.controller = Rotation_XYZ(); with animate on (at time 10 Y.rotation = eulerangles 0 0 30)",
     L"$Y.rotation.controller", {}, {{"key", L"with animate on (at time 20 $Y.rotation = eulerangles 20 0 0)"}}},
};
// clang-format on

// ---------------------------------------------------------------- parameter changes
// A different valid value for the entry (id, 0) of the block, of the kinds a script sets directly: numbers, flags,
// points, colours and texts. Ranges are held; read-only parameters, nodes, references and matrices have no generic
// change.
std::optional<PB2Value> ChangedValue(IParamBlock2* pb, const ParamDef& def)
{
    const int type = def.BaseType();
    const ParamID id = def.ID;
    // An empty table has no entry 0 to read or to change, so it is turned away before a getter is
    // called.
    if ((def.IsTab() && pb->Count(id) == 0) || (def.flags & P_READ_ONLY))
        return std::nullopt;
    // Each branch below fills the one member that fits its type, and the caller hands the whole
    // value to the block.
    PB2Value v;
    // Tested ahead of the integers, so a flag is flipped and not counted up: 0 gives 1, and a
    // nonzero value gives 0.
    if (type == TYPE_BOOL) {
        v.i = pb->GetInt(id) ? 0 : 1;
        return v;
    }
    if (IsIntParamType(type)) {
        const int cur = pb->GetInt(id);
        // Times move by 160 and other integers by 1. The same step is used upwards and downwards.
        const int step = type == TYPE_TIMEVALUE ? 160 : 1;
        v.i = cur + step;
        if (def.has_range) {
            // The range of an index is declared one higher than the stored value: a range of 1 to
            // 3 stands for stored values 0 to 2.
            const int shift = type == TYPE_INDEX ? 1 : 0;
            const int lo = def.range_low.i - shift, hi = def.range_high.i - shift;
            // Goes up first, then down, then to the lower bound. For a time of 50 in the range 0
            // to 100, 210 is too high and -110 too low, so it becomes 0.
            if (v.i > hi)
                v.i = cur - step >= lo ? cur - step : lo;
            // Happens when the value already sits on the lower bound of a range narrower than the
            // step, for example 5 in a range of 5 to 5. There is no other value to offer, so the
            // parameter gets no step.
            if (v.i == cur)
                return std::nullopt;
        }
        return v;
    }
    if (IsFloatParamType(type)) {
        const float cur = pb->GetFloat(id);
        v.f = cur + 1.5f;
        if (def.has_range) {
            // The range is declared in display units while GetFloat gives stored ones, so both
            // bounds are converted before they are compared with the value.
            const float lo = def.FromDisplay(def.range_low.f), hi = def.FromDisplay(def.range_high.f);
            // A range of up to 1000 is crossed in quarters, a wider one in steps of 1.5. With 0 to
            // 100 the step is 25: a value of 90 would reach 115 and goes down to 65 instead.
            const float d = hi - lo > 1000.0f ? 1.5f : (hi - lo) * 0.25f;
            v.f = cur + d <= hi ? cur + d : cur - d;
            // Equality covers a range of zero width and also rounding: near 1e9 neighbouring
            // floats are 64 apart, so adding 1.5 changes nothing. The other test catches a current
            // value that lies below its range.
            if (v.f < lo || v.f == cur)
                return std::nullopt;
        }
        return v;
    }
    if (IsPoint3ParamType(type)) {
        const Point3 cur = pb->GetPoint3(id);
        // Colour channels must not pass 1, while the coordinates of other points are free. A red
        // of 0.9 would become 1.15, so it goes down to 0.65.
        const bool colour = type == TYPE_RGBA || type == TYPE_HSV;
        auto bump = [&](float x, float d) { return colour && x + d > 1.0f ? x - d : x + d; };
        // The three amounts differ, so components that come back exchanged after an undo do not
        // look right by chance: (0, 0, 0) becomes (0.25, 0.5, 0.125).
        v.p = Point3(bump(cur.x, 0.25f), bump(cur.y, 0.5f), bump(cur.z, 0.125f));
        return v;
    }
    if (IsPoint4ParamType(type)) {
        const Point4 cur = pb->GetPoint4(id);
        // Here the limit of 1 holds for every four-part type, so a fourth component of 1 becomes
        // 0.75.
        auto bump = [](float x, float d) { return x + d > 1.0f ? x - d : x + d; };
        v.p4 = Point4(bump(cur.x, 0.25f), bump(cur.y, 0.5f), bump(cur.z, 0.125f), bump(cur.w, 0.25f));
        return v;
    }
    if (type == TYPE_POINT2) {
        const Point2 cur = pb->GetPoint2(id);
        // x goes up and y goes down. Like the other points and the texts, this ignores a declared
        // range; whether the block takes the value is settled by Validate in RowSteps and by
        // SetValueChecked.
        v.p2 = Point2(cur.x + 1.5f, cur.y - 0.5f);
        return v;
    }
    if (type == TYPE_STRING) {
        const MCHAR* s = pb->GetStr(id);
        // A null text counts as empty and becomes "z". The result is one character longer than the
        // current text, so it cannot equal it.
        v.s = WStr(std::wstring(s ? s : L"") + L"z");
        return v;
    }
    // A parameter type without a branch above ends here and gets no step, without any failure. A
    // new type that scripts can set needs its own branch to be tested.
    return std::nullopt;
}

}  // namespace

namespace registryundo {

// A view of kRows, not a copy. kRows lies in an unnamed namespace, out of reach of other source
// files, and lives as long as the program, so the view stays valid.
std::span<const Row> Rows() { return kRows; }

// GoogleTest finds this through the namespace of Row, so it has to stay in registryundo. Without
// it, failure messages would show the raw bytes of the row.
void PrintTo(const Row& row, std::ostream* out) { *out << "row " << row.index; }

// changeBlockParam anim block param: sets the parameter (by index in the block) to ChangedValue; false when the
// block refused it.
void RegisterChangePrimitive()
{
    // Makes a parameter change available as script text, so CheckUndoStep can run it like the
    // other steps and it can be joined with a deletion in one script. The new value is worked out
    // when the step runs, from the value the parameter has then.
    OrvaneSDK::Script::RegisterPrimitive(L"changeBlockParam", [](Engine&, OrvaneSDK::Script::Args& args) {
        // The count is tested before an argument is read. A wrong count or something that is not
        // an object gives null here and false below, and the script of the step turns that into an
        // error.
        Animatable* a = args.count() == 3 ? OrvaneSDK::ScriptBridge::ToAnimatable(args[0]) : nullptr;
        IParamBlock2* pb = a ? a->GetParamBlock(args[1].ToInt()) : nullptr;
        if (!pb || args[2].ToInt() < 0 || args[2].ToInt() >= pb->NumParams())
            return Value::Bool(false);
        // The script passes the position of the parameter in the block, whose range was checked
        // just above. The block itself works with ids, so the position is translated first.
        const ParamDef& def = pb->GetParamDef(pb->IndextoID(args[2].ToInt()));
        const std::optional<PB2Value> v = ChangedValue(pb, def);
        // With no value to offer, the block is not touched and the answer is false.
        return Value::Bool(v && pb->SetValueChecked(def.ID, 0, *v, 0));
    });
}

// Builds the steps in a fixed order: deletions, parameter changes, the row's own steps, then the
// two combined ones. It reads the live scene, both for the object names and for the subject, so
// the set of the row must already stand. It changes nothing itself; the scripts it returns do that
// later.
std::vector<Step> RowSteps(const Row& row, Engine& engine, bool subjectRequired)
{
    std::vector<Step> steps;
    std::vector<std::wstring> names;
    // A row without a node list gets one deletion for each object in the scene. The rig rows name
    // a few nodes instead: row 37 deletes three of them one by one, then everything at once.
    if (row.nodes.empty()) {
        const Value all = engine.Evaluate(L"for o in objects collect o.name");
        for (const Value& v : all.AsArray())
            names.push_back(v.AsString());
        // Makes the steps independent of the order in which the scene lists its objects. The
        // combined steps at the end take the first one or two names, so the order decides which
        // nodes they use.
        std::sort(names.begin(), names.end());
    } else {
        names.assign(row.nodes.begin(), row.nodes.end());
    }
    auto quoted = [](const std::wstring& s) { return OrvaneSDK::Script::QuoteString(s); };
    for (const std::wstring& n : names)
        steps.push_back({"delete " + N(n), L"delete (getNodeByName " + quoted(n) + L")"});
    steps.push_back({"delete all", L"delete objects"});

    const std::wstring subject = row.subject;
    Animatable* a = nullptr;
    if (subjectRequired) {
        // A missing subject fails the test but does not stop it here, because an ASSERT needs a
        // function that returns void. The loop below then does nothing, as it tests the pointer.
        a = OrvaneSDK::ScriptBridge::ToAnimatable(engine.Evaluate(subject));
        EXPECT_NE(a, nullptr) << "subject " << N(subject);
    } else {
        // The subject may be gone (its node deleted): no parameter steps then.
        try {
            a = OrvaneSDK::ScriptBridge::ToAnimatable(engine.Evaluate(subject));
        } catch (...) {
        }
    }
    // Keeps the first change a block accepts, for use in the combined step further down. It stays
    // empty when the subject has no parameter that can be changed.
    std::wstring firstChange;
    for (int b = 0; a && b < a->NumParamBlocks(); ++b) {
        IParamBlock2* pb = a->GetParamBlock(b);
        for (int i = 0; pb && i < pb->NumParams(); ++i) {
            const ParamDef& def = pb->GetParamDef(pb->IndextoID(i));
            // The value computed here only decides whether there is a step at all. It is not
            // stored in the script, since changeBlockParam computes it again when it runs.
            std::optional<PB2Value> v = ChangedValue(pb, def);
            if (!v || !pb->Validate(def.ID, *v))
                continue;
            // For row 0, block 0 and parameter 0 this gives: if not (changeBlockParam
            // ($X.pos.controller[2].controller) 0 0) do throw. The brackets keep a subject of
            // several words, such as a custAttributes.get call, one argument. The throw makes a
            // refusal an error; a bare false would go unnoticed and the step would test an
            // unchanged scene.
            const std::wstring change = L"if not (changeBlockParam (" + subject + L") " + std::to_wstring(b) +
                                        L" " + std::to_wstring(i) + L") do throw \"the block refused the value\"";
            // A parameter without an internal name is labelled by its id, such as "#3", so that a
            // failure still tells which one it was.
            const std::string name = def.int_name.empty() ? "#" + std::to_string(def.ID) : N(def.int_name.data());
            steps.push_back({"change " + name, change});
            if (firstChange.empty())
                firstChange = change;
        }
    }
    for (const auto& [label, script] : row.steps)
        steps.push_back({label, script});
    // Needs both an accepted change and a node. The two operations share one script, so a single
    // undo has to take back both.
    if (!firstChange.empty() && !names.empty())
        steps.push_back({"change, then delete " + N(names.front()),
                         firstChange + L"; delete (getNodeByName " + quoted(names.front()) + L")"});
    // Both nodes are fetched before a name changes, since a later search by name would find the
    // wrong one. With A and B, p becomes "renamed", q becomes A and p then becomes B, so the two
    // never share a name on the way.
    if (names.size() >= 2)
        steps.push_back({"rename, then swap names",
                         L"p = getNodeByName " + quoted(names[0]) + L"; q = getNodeByName " + quoted(names[1]) +
                             L"; p.name = \"renamed\"; q.name = " + quoted(names[0]) + L"; p.name = " +
                             quoted(names[1])});
    return steps;
}

}  // namespace registryundo

namespace {

// ---------------------------------------------------------------- the walk

class RegistryUndo : public ::testing::TestWithParam<Row> {
protected:
    // The bridge and the change primitive are in place before any script of a row runs. Reset
    // comes before the first script, so the row starts without anything an earlier test left
    // behind.
    void SetUp() override
    {
        engine = &Engine::Current();
        OrvaneSDK::ScriptBridge::Install(*engine);
        registryundo::RegisterChangePrimitive();
        Reset();
        const QString examples = QStringLiteral(VELTRIK_SOURCE_DIR "/examples");
        // The HEADS set-ups read this global. It is set once per test, while BuildSet resets the
        // scene again later, so it has to outlast a scene reset.
        Run(L"global examplesDir = " + OrvaneSDK::Script::QuoteString(examples.toStdWString()), "examples folder");
    }
    // Runs after a test that returned early as well, so the next row does not inherit its objects
    // or undo steps.
    void TearDown() override { Reset(); }

    // Empties the scene, then drops an open hold and the stored undo steps. The flush comes last
    // so that it also takes the deletions the calls before it put off.
    static void Reset()
    {
        GetCOREInterface()->ResetScene();
        theHold.Reset();
        theHold.ClearUndoBuffer();
        OrvaneSDK::FlushDeferredDeletions();
    }

    bool Run(const std::wstring& text, const std::string& what) { return testsupport::RunScript(text, what); }

    // A fresh scene holding the row's set, built outside undo.
    bool BuildSet()
    {
        // A rebuild may follow a step that left the scene in a wrong state, so nothing of the old
        // scene is kept.
        Reset();
        const bool ok = Run(GetParam().setUp, "set-up");
        // Drops what the set-up may have recorded, so that an undo in a later step cannot reach
        // back into the building of the set.
        theHold.ClearUndoBuffer();
        // The reference for the scene before each step. It is left empty after a failed set-up,
        // and the caller stops on the false result.
        built = ok ? SceneFingerprint() : std::string();
        return ok;
    }

    Engine* engine = nullptr;
    std::string built;  // the fingerprint of the set as BuildSet left it
    // Handed to each CheckUndoStep call of the test and read back once at the end by
    // LoadSavedStates.
    std::vector<testsupport::SavedState> saved;
};

// Runs the set-up itself as the first step, on the empty scene left by SetUp. It then builds the
// same set outside undo and takes the other steps from it. The list of steps is made once, before
// the first of them runs, so its names and parameters describe the untouched set.
TEST_P(RegistryUndo, EveryStepUndoesAndRedoesWhole)
{
    testsupport::CheckUndoStep("create", GetParam().setUp, saved);
    if (!BuildSet())
        return;
    // Each step starts from the set; a step whose undo did not give it back leaves a set built anew.
    for (const Step& step : registryundo::RowSteps(GetParam(), *engine)) {
        // Rebuilding is done only when the fingerprints differ, so one failed undo does not make
        // the steps after it fail as well. BuildSet also renews the reference, and the next
        // comparison uses the new one.
        if (SceneFingerprint() != built && !BuildSet())
            return;
        testsupport::CheckUndoStep(step.label, step.script, saved);
    }
    // Loading waits until the last step is done, so it cannot disturb the set the steps start
    // from.
    testsupport::LoadSavedStates(saved);
}

// GoogleTest allows only letters, digits and underscores in these names, and wants each to be
// unique. The index at the end sees to the second: RigSystem is the class name of two entries,
// which become RigSystem_28 and RigSystem_29.
std::string RowName(const ::testing::TestParamInfo<Row>& info)
{
    const Veltrik::RegistryEntry* e = Veltrik::RegistryEntryAt(info.param.index);
    return std::string(e ? e->className : "unknown") + "_" + std::to_string(info.param.index);
}

// Makes one test of each row, so a single class can be run by its name, for example with a filter
// ending in StaticFloat_0.
INSTANTIATE_TEST_SUITE_P(Classes, RegistryUndo, ::testing::ValuesIn(kRows), RowName);

// Ties the rows to the registry: an entry added to the table fails here until it has a row.
// Reading a missing index from the map gives 0 and a doubled row gives 2, and neither equals 1.
TEST(RegistryUndoRows, EveryClassHasARow)
{
    std::map<int, int> rows;
    for (const Row& r : kRows)
        ++rows[r.index];
    for (const Veltrik::RegistryEntry& e : Veltrik::kRegistryTable)
        EXPECT_EQ(rows[e.index], 1) << e.index << " " << e.className;
}

}  // namespace
