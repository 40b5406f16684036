// The morph modifier and the text shape: channel layout, the blend of targets into an editable poly, names and
// their undo, and both saved through the scene file.
#include "objects_test_util.h"

#include <orvane/core.h>
#include <orvane/morpher.h>
#include <orvane/node.h>
#include <orvane/paramblock.h>
#include <orvane/polymesh.h>
#include <orvane/scenefile.h>
#include <orvane/textshape.h>

using namespace objtest;

namespace {

// Builds vertices only, no faces. A count below 4 takes the first corners in order, so Quad(-4, 2)
// holds (0,0,-4) and (1,0,-4); count must not exceed the four entries of p.
MNMesh Quad(float z, int count = 4)
{
    MNMesh m;
    const Point3 p[4] = {{0, 0, z}, {1, 0, z}, {1, 1, z}, {0, 1, z}};
    for (int i = 0; i < count; ++i)
        m.NewVert(p[i]);
    return m;
}

// Undo records and the scene are shared by the whole process, so each test starts with an empty
// hold and ends by clearing the scene. The flush comes after the reset so that objects whose
// deletion the reset put off are gone before the next test.
class MorpherTest : public ::testing::Test {
protected:
    void SetUp() override { theHold.Reset(); }
    void TearDown() override
    {
        GetCOREInterface()->ResetScene();
        OrvaneSDK::FlushDeferredDeletions();
    }
};

// Pins the index shift between the two views of a channel: reference 0 is empty on a new modifier,
// and channel i is reference i + 1. Sub-animation numbers follow the channel, not the reference.
TEST_F(MorpherTest, ChannelsAreReferencesWithTheirTrackAsSubZero)
{
    auto* mod = dynamic_cast<MorphModifier*>(CreateInstance(OSM_CLASS_ID, MORPHER_CLASS_ID));
    ASSERT_NE(mod, nullptr);
    Keep keep(mod);
    EXPECT_GE(kMorphChannelCount, 59);
    EXPECT_EQ(mod->GetReference(0), nullptr);
    for (int i = 0; i < kMorphChannelCount; ++i)
        ASSERT_EQ(mod->GetReference(i + 1), mod->GetChannel(i)) << i;
    auto* track = dynamic_cast<Control*>(CreateInstance(CTRL_FLOAT_CLASS_ID, Class_ID(0x2007, 0)));
    ASSERT_NE(track, nullptr);
    // Reference 8 is channel 7, so the track assigned through the reference must show up as that
    // channel's sub-animation 0. Slot 0 is the only one tried that takes a track; slot 1 is
    // refused.
    EXPECT_TRUE(mod->GetReference(8)->AssignController(track, 0));
    EXPECT_EQ(mod->GetChannel(7)->SubAnim(0), track);
    EXPECT_FALSE(mod->GetReference(8)->AssignController(track, 1));
    const OrvaneMorphModifier morph(mod);
    morph.GetMorphChannel(7).SetName(L"Smile");
    EXPECT_EQ(mod->GetChannel(7)->GetName(), WStr(L"Smile"));
    EXPECT_EQ(mod->SubAnimName(7), WStr(L"Smile"));
    // Past the end or on another modifier nothing happens.
    EXPECT_FALSE(morph.GetMorphChannel(kMorphChannelCount).IsValid());
    // Naming an invalid channel must simply return; the test passes here by getting to the next
    // line.
    morph.GetMorphChannel(kMorphChannelCount).SetName(L"x");
    AttribHolderModifier other;
    EXPECT_FALSE(OrvaneMorphModifier(&other).GetMorphChannel(0).IsValid());
}

// Drives the blend through a node's evaluation: the base poly is wrapped in a derived object, the
// modifier sits on it, and each channel has a target node and a weight track in percent. Weights
// are then changed and a target is deleted, with the result evaluated anew each time.
TEST_F(MorpherTest, ChannelsBlendTargetsIntoThePolyMesh)
{
    Interface* ip = GetCOREInterface();
    INode* base = ip->CreateObjectNode(new PolyObject(Quad(0)));
    INode* up = ip->CreateObjectNode(new PolyObject(Quad(10)));
    MNMesh tri = Quad(-4, 2);
    INode* shortTarget = ip->CreateObjectNode(new PolyObject(tri));
    auto* mod = new MorphModifier();
    // The derived object is built around the node's present object before it replaces that object
    // on the node, so the quad stays at the bottom of the stack.
    IDerivedObject* d = CreateDerivedObject(base->GetObjectRef());
    d->AddModifier(mod);
    base->SetObjectRef(d);
    mod->GetChannel(0)->SetTarget(up);
    mod->GetChannel(1)->SetTarget(shortTarget);
    auto* w0 = dynamic_cast<Control*>(CreateInstance(CTRL_FLOAT_CLASS_ID, Class_ID(0x2007, 0)));
    auto* w1 = dynamic_cast<Control*>(CreateInstance(CTRL_FLOAT_CLASS_ID, Class_ID(0x2007, 0)));
    mod->GetChannel(0)->AssignController(w0, 0);
    mod->GetChannel(1)->AssignController(w1, 0);
    // Channel offsets add up and are not averaged: point 0 gets 0.5 * (10 - 0) + 1.0 * (-4 - 0) =
    // 1.
    float v = 50.0f;
    w0->SetValue(0, &v);
    v = 100.0f;
    w1->SetValue(0, &v);
    Object* result = base->EvalWorldState(0).obj;
    ASSERT_NE(result, nullptr);
    ASSERT_EQ(result->NumPoints(), 4);
    // Points 0 and 1: half way up, then fully pulled down to -4 (the second target has two points only).
    EXPECT_NEAR(result->GetPoint(0).z, 5.0f + (-4.0f - 0.0f), 1e-4f);
    // Point 3 lies beyond the second target's two points, so only the first target moves it: 0.5 *
    // 10 = 5.
    EXPECT_NEAR(result->GetPoint(3).z, 5.0f, 1e-4f);
    EXPECT_NEAR(result->GetPoint(2).x, 1.0f, 1e-4f);
    // At 0 percent the mesh is the base again.
    v = 0.0f;
    w0->SetValue(0, &v);
    w1->SetValue(0, &v);
    EXPECT_NEAR(base->EvalWorldState(0).obj->GetPoint(0).z, 0.0f, 1e-4f);
    // A deleted target leaves its channel without one; the others still blend.
    v = 100.0f;
    w0->SetValue(0, &v);
    w1->SetValue(0, &v);
    // Both weights stand at 100 percent before the deletion. If the short target still counted,
    // point 0 would be at 10 - 4 = 6; the expected 10 shows that it no longer does.
    ip->DeleteNode(shortTarget);
    OrvaneSDK::FlushDeferredDeletions();
    EXPECT_EQ(mod->GetChannel(1)->GetTarget(), nullptr);
    EXPECT_NEAR(base->EvalWorldState(0).obj->GetPoint(0).z, 10.0f, 1e-4f);
}

TEST_F(MorpherTest, NamesUndo)
{
    auto* mod = new MorphModifier();
    Keep keep(mod);
    // SetName has to run between Begin and Accept for the change to become an undo step. The name
    // was empty before, so undo must bring back the empty string.
    theHold.Begin();
    mod->GetChannel(2)->SetName(L"Blink");
    theHold.Accept(L"name");
    EXPECT_EQ(mod->GetChannel(2)->GetName(), WStr(L"Blink"));
    ASSERT_TRUE(theHold.Undo());
    EXPECT_TRUE(mod->GetChannel(2)->GetName().empty());
    ASSERT_TRUE(theHold.Redo());
    EXPECT_EQ(mod->GetChannel(2)->GetName(), WStr(L"Blink"));
}

// Sends a text shape under a morpher through bytes and back, checks names, font, style, size and
// weight on the loaded copy, then saves that copy and compares the bytes.
TEST_F(MorpherTest, TextShapeAndMorpherSaveAndLoad)
{
    auto* text = dynamic_cast<TextShape*>(CreateInstance(SHAPE_CLASS_ID, TEXT_SHAPE_CLASS_ID));
    ASSERT_NE(text, nullptr);
    auto* ito = static_cast<ITextObject*>(text->GetInterface(I_TEXTOBJECT));
    ASSERT_NE(ito, nullptr);
    ito->ChangeFont(L"Arial", TEXTOBJ_ITALIC);
    ito->ChangeText(L"Hi there");
    text->GetParamBlock(0)->SetValue(textshape_size, 0, 4.0f);
    // Seven character cells (the space has none), each four corners.
    BezierShape shape;
    text->BuildShape(0, shape);
    EXPECT_EQ(shape.SplineCount(), 7);
    IDerivedObject* d = CreateDerivedObject(text);
    auto* mod = new MorphModifier();
    d->AddModifier(mod);
    mod->GetChannel(0)->SetName(L"RBrowEndUp");
    // Channels 0 and 58 are the ends of the 59 channels that the first test requires, so a load
    // that shifts or cuts the list shows up here.
    mod->GetChannel(58)->SetName(L"TonguePull");
    auto* w = dynamic_cast<Control*>(CreateInstance(CTRL_FLOAT_CLASS_ID, Class_ID(0x2007, 0)));
    float v = 30.0f;
    w->SetValue(0, &v);
    mod->GetChannel(58)->AssignController(w, 0);
    Keep keepStack(d);

    std::vector<std::uint8_t> bytes;
    std::wstring error;
    // Only the derived object is passed as a root; the text, the modifier and the weight track
    // have to be reached through it.
    ASSERT_TRUE(OrvaneSDK::SaveSceneToBytes({d}, bytes, error));
    OrvaneSDK::SceneLoadResult loaded;
    ASSERT_TRUE(OrvaneSDK::LoadSceneFromBytes(bytes.data(), bytes.size(), loaded, error));
    ASSERT_EQ(loaded.roots.size(), 1u);
    auto* d2 = dynamic_cast<IDerivedObject*>(loaded.roots[0]);
    ASSERT_NE(d2, nullptr);
    // Holds the loaded stack through the checks and the second save; the matching DecKeepAlive
    // comes last, after which d2, t2 and m2 must not be used.
    d2->IncKeepAlive();
    auto* t2 = dynamic_cast<TextShape*>(d2->GetObjRef());
    ASSERT_NE(t2, nullptr);
    EXPECT_EQ(t2->GetString(), WStr(L"Hi there"));
    EXPECT_EQ(t2->GetFont(), WStr(L"Arial"));
    EXPECT_EQ(t2->GetStyle(), TEXTOBJ_ITALIC);
    EXPECT_FLOAT_EQ(t2->pblock->GetFloat(textshape_size, 0), 4.0f);
    auto* m2 = dynamic_cast<MorphModifier*>(d2->GetModifier(0));
    ASSERT_NE(m2, nullptr);
    EXPECT_EQ(m2->GetChannel(0)->GetName(), WStr(L"RBrowEndUp"));
    EXPECT_EQ(m2->GetChannel(58)->GetName(), WStr(L"TonguePull"));
    EXPECT_TRUE(m2->GetChannel(1)->GetName().empty());
    Interval iv = FOREVER;
    EXPECT_FLOAT_EQ(m2->GetChannel(58)->GetPercent(0, iv), 30.0f);
    std::vector<std::uint8_t> again;
    ASSERT_TRUE(OrvaneSDK::SaveSceneToBytes(loaded.roots, again, error));
    // Equal bytes also catch a loss or a change of order that none of the checks above looks at.
    EXPECT_EQ(again, bytes);
    d2->DecKeepAlive();
}

TEST_F(MorpherTest, TextChangesUndo)
{
    auto* text = new TextShape();
    Keep keep(text);
    // Text and font change inside one hold, so a single Undo takes back the text although the font
    // was set after it.
    theHold.Begin();
    text->ChangeText(L"Morpher");
    text->ChangeFont(L"Arial", 0);
    theHold.Accept(L"text");
    ASSERT_TRUE(theHold.Undo());
    EXPECT_TRUE(text->GetString().empty());
    ASSERT_TRUE(theHold.Redo());
    EXPECT_EQ(text->GetString(), WStr(L"Morpher"));
}

}  // namespace
