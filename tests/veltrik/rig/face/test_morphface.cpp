// The morph-based face: its 30 panel controls, the Morpher node and its modifier's 59 named channels, the channel
// values the panel gives (sneer balance, jaw / lips-closed split, clamping), the channel helpers on their own, the
// scene-file round trip and undo of the build.
#include "rigsystem_fixture.h"

#include "controllers/floatconnection.h"
#include "nodehelpers.h"
#include "rig/face/facekit.h"
#include "rig/face/morphface.h"
#include "uipanel/uicontrol.h"
#include "uipanel/uipanel.h"

#include <orvane/classdir.h>
#include <orvane/derivedobj.h>
#include <orvane/morpher.h>
#include <orvane/textshape.h>

#include <map>
#include <tuple>
#include <string>

using namespace rigsys;
using namespace Veltrik::RigBuilders;

namespace {

// Builds a morph-based face rig and reads it back from two sides: Control finds a panel control by
// label to set sliders, and Morpher with Percent evaluates the channels those sliders drive. Build
// has to run before Control, which goes through rig.
class MorphFace : public Fixture {
protected:
    // Keyed by name, so two nodes with the same name fall into one entry and size() counts
    // distinct names rather than nodes.
    std::map<std::wstring, INode*> SceneNodes()
    {
        INodeTab nodes;
        CollectAllSceneNodes(nodes);
        std::map<std::wstring, INode*> m;
        for (int i = 0; i < nodes.Count(); ++i)
            m[nodes[i]->GetName()] = nodes[i];
        return m;
    }
    // Type and morph flag are set before CreateRig, which reads the rig as it stands. Without a
    // name the tests find their nodes under the prefix "Rig_", with L"Head" under "Head_". A
    // failed ASSERT here leaves only this helper, not the calling test.
    void Build(const wchar_t* name = nullptr)
    {
        rig = MakeRig();
        rig->SetType(RigType_Face);
        rig->pblock->SetValue(rig_morpher_based, 0, TRUE);
        if (name)
            rig->pblock->SetValue(rig_name, 0, name);
        ASSERT_TRUE(rig->CreateRig());
    }
    // The modifier is looked for at index 0 of the derived object on the node. A null node, a node
    // without modifiers in its pipeline or another modifier class gives null, which callers check
    // with ASSERT_NE.
    MorphModifier* Morpher(INode* node)
    {
        auto* d = node ? dynamic_cast<IDerivedObject*>(node->GetObjectRef()) : nullptr;
        return d ? dynamic_cast<MorphModifier*>(d->GetModifier(0)) : nullptr;
    }
    // Returns the first control whose label matches exactly, passing over controls without a
    // parameter block or label. A missing label records a failure and returns null.
    IParamBlock2* Control(const std::wstring& label)
    {
        UIPanel* panel = rig->build.faceUIPanel;
        for (int i = 0; panel && i < panel->NumControls(); ++i)
            if (IParamBlock2* pb = panel->GetControlPBlock(i))
                if (const MCHAR* l = pb->GetStr(uic_label); l && label == l)
                    return pb;
        ADD_FAILURE() << "no control " << N(label);
        return nullptr;
    }
    // Evaluates the channel at time 0 through its track, so it shows the slider values set just
    // before the call. The index is zero-based.
    float Percent(MorphModifier* m, int i)
    {
        Interval iv = FOREVER;
        return m->GetChannel(i)->GetPercent(0, iv);
    }
    RigSystem* rig = nullptr;
};

TEST_F(MorphFace, PanelHoldsThirtyControlsWithTheirNegativeSizes)
{
    Build();
    UIPanel* panel = rig->build.faceUIPanel;
    ASSERT_NE(panel, nullptr);
    // Reading a class that was never counted yields 0 from the map, so the expectation of no image
    // controls needs no separate lookup. The three expected kinds add up to the full set: 3 + 18 +
    // 9 = 30.
    std::map<Class_ID, int> kinds;
    for (int i = 0; i < panel->NumControls(); ++i)
        ++kinds[panel->GetControl(i)->ClassID()];
    // Past the thirty only the eyes' pickers.
    EXPECT_EQ(panel->NumControls() - kinds[UIPICKER_CLASS_ID], kMorphFaceControls);
    EXPECT_EQ(kinds[UIGROUP_CLASS_ID], 3);
    EXPECT_EQ(kinds[UISLIDER_CLASS_ID], 18);
    EXPECT_EQ(kinds[UI2DSLIDER_CLASS_ID], 9);
    EXPECT_EQ(kinds[UIIMAGE_CLASS_ID], 0);
    // The sign of a size is part of the layout: the left eyebrow start is -100 wide while the
    // right one is 100. Comparing absolute sizes would miss a lost mirroring.
    const struct {
        const wchar_t* label;
        float w, h;
    } sizes[] = {{L"L Eyebrow Start", -100, 100}, {L"L Lip Corner", -100, 100}, {L"Bottom Sneer", 100, -44},
                 {L"Bottom Lip", 20, -100}, {L"R Eyebrow Start", 100, 100}};
    for (const auto& s : sizes) {
        IParamBlock2* pb = Control(s.label);
        ASSERT_NE(pb, nullptr);
        EXPECT_EQ(pb->GetPoint2(uic_size), Point2(s.w, s.h)) << N(s.label);
    }
    // The jaw pad runs vertically from -100 to 0, so it has no travel above its rest position. The
    // channel cases further down rely on negative jaw values.
    IParamBlock2* jaw = Control(L"Jaw");
    EXPECT_FLOAT_EQ(jaw->GetFloat(uic_y_value_max), 0.0f);
    EXPECT_FLOAT_EQ(jaw->GetFloat(uic_y_value_min), -100.0f);
    EXPECT_FLOAT_EQ(Control(L"R Cheekbone")->GetFloat(uic_value_min), 0.0f);
}

TEST_F(MorphFace, MorpherNodeCarriesTheNamedChannels)
{
    Build(L"Head");
    auto nodes = SceneNodes();
    // Counted before the map is indexed, because operator[] would add a null entry for a missing
    // name. The face node below is indexed directly and its null is caught by the ASSERT.
    ASSERT_EQ(nodes.count(L"Head_Morpher"), 1u);
    INode* node = nodes[L"Head_Morpher"];
    INode* face = nodes[L"Head_face"];
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(node->GetParentNode(), face);
    EXPECT_EQ(node->GetWireColor(), face->GetWireColor());
    MorphModifier* m = Morpher(node);
    ASSERT_NE(m, nullptr);
    // The text shape lies beneath the morph modifier, so it is reached through the base object of
    // the pipeline and not from the node's object reference itself.
    auto* text = dynamic_cast<TextShape*>(GetPipelineBaseObject(node->GetObjectRef()));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetString(), WStr(L"Morpher"));
    EXPECT_EQ(text->GetFont(), WStr(L"Arial"));
    EXPECT_EQ(text->GetStyle(), 0u);
    // The text's size and offset are both multiples of this one value from the face control, so
    // the expectations hold for whatever scale the guides give.
    const float s = GetNodeBaseObject(face)->GetParamBlock(0)->GetFloat(3, 0);
    EXPECT_GT(s, 0.0f);
    EXPECT_NEAR(text->pblock->GetFloat(textshape_size, 0), 2.0f * s, 1e-4f);
    // The text lies in the face control's XZ plane at (17.16 s, 0, 7.71 s) there.
    const Matrix3 local = node->GetNodeTM(0) * Inverse(face->GetNodeTM(0));
    EXPECT_TRUE(Near(local.GetTrans(), Point3(17.16f * s, 0.0f, 7.71f * s), 1e-3f));
    // Row 1 is the text's own Y axis. Pointing along the face control's Z, it makes the lettering
    // stand upright in that plane.
    EXPECT_TRUE(Near(local.GetRow(1), Point3(0, 0, 1)));
    for (int i = 0; i < kMorphFaceChannels; ++i) {
        EXPECT_EQ(m->GetChannel(i)->GetName(), WStr(MorphFaceChannels()[i].name)) << i;
        EXPECT_NE(m->GetChannel(i)->GetTrack(), nullptr) << i;
    }
    // The loop above compares the channels with the same table that names them, so a reordered
    // table would still pass. These two literal names pin its first and last entries.
    EXPECT_EQ(m->GetChannel(0)->GetName(), WStr(L"RBrowEndUp"));
    EXPECT_EQ(m->GetChannel(58)->GetName(), WStr(L"TonguePull"));
    // Channels after index 58 must stay unnamed and without a track.
    for (int i = kMorphFaceChannels; i < kMorphChannelCount; ++i) {
        EXPECT_TRUE(m->GetChannel(i)->GetName().empty()) << i;
        EXPECT_EQ(m->GetChannel(i)->GetTrack(), nullptr) << i;
    }
    EXPECT_EQ(nodes.count(L"Head_eyes"), 1u);
    EXPECT_EQ(nodes.count(L"Head_Face_UIPanel"), 1u);
}

// Slider settings and the channels they give.
TEST_F(MorphFace, ChannelValuesForSliderSettings)
{
    Build();
    MorphModifier* m = Morpher(SceneNodes()[L"Rig_Morpher"]);
    ASSERT_NE(m, nullptr);
    struct Setting {
        const wchar_t* label;
        ParamID id;
        float v;
    };
    // Each case lists slider settings, then channel index and expected percent. Jaw and Lips
    // Closed share the opening: at jaw -50 and lips 50, channel 50 gets 50 * (1 - 0.5) = 25 and
    // channel 51 gets 50 * 0.5 = 25. Sneer balance weakens one side only: Bottom Sneer at x 50, y
    // 100 gives 50 on channel 38 and leaves 39 at 100.
    const struct {
        std::vector<Setting> set;
        std::vector<std::pair<int, float>> expect;
    } cases[] = {
        {{{L"Top Sneer", uic_x_value, 0}, {L"Top Sneer", uic_y_value, 100}}, {{36, 100}, {37, 100}, {40, 0}}},
        {{{L"Top Sneer", uic_x_value, 100}, {L"Top Sneer", uic_y_value, 100}}, {{36, 0}, {37, 100}}},
        {{{L"Top Sneer", uic_x_value, -100}, {L"Top Sneer", uic_y_value, 100}}, {{36, 100}, {37, 0}}},
        {{{L"Top Sneer", uic_x_value, 0}, {L"Top Sneer", uic_y_value, -50}}, {{40, 50}, {41, 50}, {36, 0}, {37, 0}}},
        {{{L"Bottom Sneer", uic_x_value, 50}, {L"Bottom Sneer", uic_y_value, 100}}, {{38, 50}, {39, 100}}},
        {{{L"Jaw", uic_y_value, -100}, {L"Lips Closed", uic_value, 0}}, {{50, 100}, {51, 0}}},
        {{{L"Jaw", uic_y_value, -100}, {L"Lips Closed", uic_value, 100}}, {{50, 0}, {51, 100}}},
        {{{L"Jaw", uic_y_value, -50}, {L"Lips Closed", uic_value, 50}}, {{50, 25}, {51, 25}}},
        {{{L"Jaw", uic_y_value, 0}, {L"Lips Closed", uic_value, 30}}, {{50, 0}, {51, 0}}},
        {{{L"R Eyebrow End", uic_value, -60}}, {{0, 0}, {6, 60}}},
        {{{L"R Eyebrow End", uic_value, 40}}, {{0, 40}, {6, 0}}},
        {{{L"L Lip Corner", uic_x_value, 30}}, {{33, 30}, {35, 0}, {32, 0}}},
        {{{L"Lips", uic_x_value, -20}}, {{48, 20}, {49, 0}}},
        {{{L"Tongue Pull", uic_value, 75}}, {{58, 75}}},
        {{{L"R Eyebrow Start", uic_y_value, -100}, {L"R Eyebrow Start", uic_x_value, 10}}, {{10, 100}, {4, 0}, {12, 10}}},
    };
    for (const auto& c : cases) {
        // All settings of a case are written before any channel is read, since a channel may
        // depend on two of them.
        for (const Setting& s : c.set)
            Control(s.label)->SetValue(s.id, 0, s.v);
        for (const auto& [i, v] : c.expect)
            EXPECT_NEAR(Percent(m, i), v, 1e-3f) << N(MorphFaceChannels()[i].name) << " after " << N(c.set[0].label);
        // Back to 0, so that the next case starts from the neutral face and its expected zeros are
        // not disturbed by leftovers.
        for (const Setting& s : c.set)
            Control(s.label)->SetValue(s.id, 0, 0.0f);
    }
}

TEST_F(MorphFace, RoundTripAndUndo)
{
    Build();
    ASSERT_TRUE(RoundTrip());
    // The round trip reset the scene, so nodes are collected anew and the old rig pointer is not
    // used again until it is replaced below.
    auto nodes = SceneNodes();
    MorphModifier* m = Morpher(nodes[L"Rig_Morpher"]);
    ASSERT_NE(m, nullptr);
    for (int i = 0; i < kMorphFaceChannels; ++i)
        EXPECT_EQ(m->GetChannel(i)->GetName(), WStr(MorphFaceChannels()[i].name)) << i;
    EXPECT_EQ(dynamic_cast<TextShape*>(GetPipelineBaseObject(nodes[L"Rig_Morpher"]->GetObjectRef()))->GetString(),
              WStr(L"Morpher"));
    // The loaded channels still follow the panel.
    auto* fc = dynamic_cast<FloatConnection*>(m->GetChannel(36)->GetTrack());
    // The track must come back from the file as the same controller class, not merely as some
    // controller.
    ASSERT_NE(fc, nullptr);
    EXPECT_NEAR(Percent(m, 36), 0.0f, 1e-4f);

    core()->ResetScene();
    rig = MakeRig();
    rig->SetType(RigType_Face);
    rig->pblock->SetValue(rig_morpher_based, 0, TRUE);
    // Taken after MakeRig, so the count includes the rig's own node. A single undo has to remove
    // everything CreateRig added and leave that node in place.
    const size_t before = SceneNodes().size();
    ASSERT_TRUE(rig->CreateRig());
    EXPECT_EQ(SceneNodes().count(L"Rig_Morpher"), 1u);
    ASSERT_TRUE(theHold.Undo());
    EXPECT_EQ(SceneNodes().size(), before);
    EXPECT_EQ(SceneNodes().count(L"Rig_Morpher"), 0u);
}

// Without the host's morph modifier the build stops cleanly: no rig is left behind, the rig stays active.
TEST_F(MorphFace, MissingMorphModifierStopsTheBuild)
{
    rig = MakeRig();
    rig->SetType(RigType_Face);
    rig->pblock->SetValue(rig_morpher_based, 0, TRUE);
    const size_t before = SceneNodes().size();
    // The class directory is shared by the whole process. The result is therefore kept in a
    // variable and the class put back before anything is checked, so a failed check cannot leave
    // later tests without the modifier.
    ClassDirectory::GetInstance().RemoveClass(GetMorphModifierDesc());
    const bool ok = rig->CreateRig();
    ClassDirectory::GetInstance().AddClass(GetMorphModifierDesc());
    EXPECT_FALSE(ok);
    EXPECT_EQ(SceneNodes().size(), before);
    EXPECT_TRUE(rig->pblock->GetInt(rig_active, 0));
    // The same rig object is built again once the class is back, which shows that the stopped
    // attempt left it usable.
    EXPECT_TRUE(rig->CreateRig());
    EXPECT_EQ(SceneNodes().count(L"Rig_Morpher"), 1u);
}

// ---------------------------------------------------------------- the channel helpers on their own
class MorphHelpers : public Fixture {
protected:
    // rig is assigned before the first ASSERT because TearDown runs even after a fatal failure
    // here, and it dereferences rig. The building flag is raised before the panel and its controls
    // are created.
    void SetUp() override
    {
        Fixture::SetUp();
        rig = MakeRig();
        rig->build.buildingFace = 1;
        rig->build.faceUIPanel = CreateUIPanelNode(rig, nullptr);
        ASSERT_NE(rig->build.faceUIPanel, nullptr);
        Point2 a(0, 0), b(0, 0);
        slider = AddUIPanelSlider(rig, 1, a, Point2(20, 100), L"S", Point3(1, 0, 0), -100, 100, 0);
        pad = AddUIPanel2DSlider(rig, b, Point2(100, 100), L"P", Point3(1, 0, 0), Point2(-100, -100),
                                 Point2(100, 100), Point2(0, 0));
        ASSERT_NE(slider, nullptr);
        ASSERT_NE(pad, nullptr);
    }
    // The flag is lowered first, while the rig still exists; the base class then resets the scene
    // that holds it.
    void TearDown() override
    {
        rig->build.buildingFace = 0;
        Fixture::TearDown();
    }
    // The result starts at 0, so a controller that writes nothing reads as 0.
    static float Eval(Control* c)
    {
        float v = 0;
        Interval iv = FOREVER;
        c->GetValue(0, &v, iv);
        return v;
    }
    RigSystem* rig = nullptr;
    ReferenceTarget* slider = nullptr;
    ReferenceTarget* pad = nullptr;
};

// The range runs downwards, so percent is value / -100 * 100: -25 gives 25, while 60 would give
// -60 and is clamped to 0. The connection is attached to no channel, so the test deletes it.
TEST_F(MorphHelpers, RangeConnectionFromZeroToMinusHundred)
{
    FloatConnection* fc = CreateRangeConnection(slider, uic_value, 0, -100);
    ASSERT_NE(fc, nullptr);
    for (auto [in, out] : {std::pair{-100.f, 100.f}, {-25.f, 25.f}, {0.f, 0.f}, {60.f, 0.f}}) {
        slider->GetParamBlock(0)->SetValue(uic_value, 0, in);
        EXPECT_NEAR(Eval(fc), out, 1e-4f) << in;
    }
    fc->DeleteThis();
}

// The x value is mapped over 100 to 0 and the y value over 0 to 100, and the two results are
// multiplied. At x 50, y 100 that is 0.5 * 1 = 50 percent; at x -100 the first factor would be 2
// and is clamped to 1, giving 100.
TEST_F(MorphHelpers, ScaledChannelIsSourceTimesLimit)
{
    auto* mod = new MorphModifier();
    const OrvaneMorphModifier morph(mod);
    ConnectMorphChannelScaled(morph, 3, L"Scaled", pad, pad, uic_x_value, uic_y_value, 100, 0, 0, 100);
    EXPECT_EQ(mod->GetChannel(3)->GetName(), WStr(L"Scaled"));
    IParamBlock2* pb = pad->GetParamBlock(0);
    for (auto [x, y, out] : {std::tuple{0.f, 100.f, 100.f}, {50.f, 100.f, 50.f}, {100.f, 100.f, 0.f},
                             {-100.f, 0.f, 0.f}, {-100.f, 100.f, 100.f}}) {
        pb->SetValue(uic_x_value, 0, x);
        pb->SetValue(uic_y_value, 0, y);
        Interval iv = FOREVER;
        EXPECT_NEAR(mod->GetChannel(3)->GetPercent(0, iv), out, 1e-3f) << x << ", " << y;
    }
    mod->DeleteThis();
}

// With a half-width of 50 the result is 100 at 0 and reaches 0 at both -50 and 50. The inputs 80
// and -90 check that it stays at 0 outside, without going negative.
TEST_F(MorphHelpers, CurveConnectionPeaksAtZero)
{
    FloatConnection* fc = CreateCurveConnection(slider, uic_value, 50);
    ASSERT_NE(fc, nullptr);
    for (auto [in, out] : {std::pair{0.f, 100.f}, {-50.f, 0.f}, {50.f, 0.f}, {80.f, 0.f}, {-90.f, 0.f}}) {
        slider->GetParamBlock(0)->SetValue(uic_value, 0, in);
        EXPECT_NEAR(Eval(fc), out, 1e-2f) << in;
    }
    fc->DeleteThis();
}

// Reference 0 of the modifier is not a channel, so channel i is found at reference i + 1 and
// channel 5 at reference 6. Every other channel must keep an empty name and no track.
TEST_F(MorphHelpers, SetMorphChannelTouchesItsOwnReferenceOnly)
{
    auto* mod = new MorphModifier();
    const OrvaneMorphModifier morph(mod);
    FloatConnection* fc = CreateRangeConnection(slider, uic_value, 0, 100);
    SetMorphChannel(morph, 5, L"Five", fc);
    for (int r = 0; r < mod->NumRefs(); ++r) {
        auto* ch = dynamic_cast<MorphChannel*>(mod->GetReference(r));
        if (r == 0) {
            EXPECT_EQ(ch, nullptr);
            continue;
        }
        ASSERT_NE(ch, nullptr);
        EXPECT_EQ(ch->GetTrack(), r == 6 ? static_cast<Control*>(fc) : nullptr) << r;
        EXPECT_EQ(ch->GetName().empty(), r != 6) << r;
    }
    // A connection without a control has no source and reads 0; a channel past the modifier's end is ignored.
    FloatConnection* none = CreateRangeConnection(nullptr, uic_value, 0, 100);
    ASSERT_NE(none, nullptr);
    EXPECT_FLOAT_EQ(Eval(none), 0.0f);
    SetMorphChannel(morph, kMorphChannelCount, L"Past", none);
    // No channel took this connection, so the test deletes it itself, unlike fc, which is a
    // channel's track by now.
    none->DeleteThis();
    mod->DeleteThis();
}

}  // namespace
