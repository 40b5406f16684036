// The morph primitives of scripts: setMorphTarget and shareMorphTracks on nodes with morph modifiers, and their
// errors.
#include <orvane/classdir.h>
#include <orvane/control.h>
#include <orvane/core.h>
#include <orvane/derivedobj.h>
#include <orvane/hold.h>
#include <orvane/morpher.h>
#include <orvane/node.h>
#include <orvane/polymesh.h>
#include <orvane/scriptbridge.h>
#include <orvane/scriptengine.h>

#include <gtest/gtest.h>

#include <QString>

using OrvaneSDK::Script::Engine;

namespace {

// Builds two-vertex meshes in C++, lets scripts add morph modifiers and wire them, then inspects
// the channels and the evaluated points from C++. Script channels count from 1 and C++ channels
// from 0, so channel 3 in a script is GetChannel(2) here.
class MorphPrimitivesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GetCOREInterface()->ResetScene();
        theHold.Reset();
        engine = &Engine::Current();
        OrvaneSDK::ScriptBridge::Install(*engine);
        engine->listener().Clear();
    }
    void TearDown() override
    {
        theHold.Reset();
        GetCOREInterface()->ResetScene();
    }
    OrvaneSDK::Script::RunResult Run(const std::wstring& text) { return engine->Run(text, L"test"); }
    // The height z is what the blends are measured by: two such meshes differ only in z, so a
    // morph between them shows up in that coordinate alone.
    INode* Mesh(const wchar_t* name, float z)
    {
        MNMesh m;
        m.NewVert(Point3(0, 0, z));
        m.NewVert(Point3(1, 0, z));
        INode* n = GetCOREInterface()->CreateObjectNode(new PolyObject(m));
        n->SetName(name);
        return n;
    }
    // Null when the node's object carries no modifiers, or when the first one isn't a morph
    // modifier.
    static MorphModifier* MorpherOf(INode* n)
    {
        auto* d = dynamic_cast<IDerivedObject*>(n->GetObjectRef());
        return d ? dynamic_cast<MorphModifier*>(d->GetModifier(0)) : nullptr;
    }
    Engine* engine = nullptr;
};

TEST_F(MorphPrimitivesTest, TargetsAndSharedTracks)
{
    INode* a = Mesh(L"A", 0);
    INode* b = Mesh(L"B", 0);
    INode* t = Mesh(L"T", 10);
    const auto r = Run(L"addModifier $A (Morpher())\naddModifier $B (Morpher())\nsetMorphTarget $B 3 $T\n");
    ASSERT_TRUE(r.ok) << QString::fromStdWString(r.ErrorReport()).toStdString();
    MorphModifier* ma = MorpherOf(a);
    MorphModifier* mb = MorpherOf(b);
    ASSERT_NE(ma, nullptr);
    ASSERT_NE(mb, nullptr);
    EXPECT_EQ(mb->GetChannel(2)->GetTarget(), t);
    auto* track = dynamic_cast<Control*>(CreateInstance(CTRL_FLOAT_CLASS_ID, Class_ID(0x2007, 0)));
    float v = 40.0f;
    track->SetValue(0, &v);
    ma->GetChannel(2)->SetName(L"Up");
    // The track and the name go on A's channel before sharing, so that B's matching channel can be
    // checked for both.
    ma->GetChannel(2)->AssignController(track, 0);
    const auto shared = Run(L"print (shareMorphTracks $A $B)\n");
    ASSERT_TRUE(shared.ok);
    EXPECT_NE(engine->listener().TakeOutput().find(L"1"), std::wstring::npos);
    // Compares pointers: B must hold the very same controller, not an equal copy.
    EXPECT_EQ(mb->GetChannel(2)->GetTrack(), track);
    EXPECT_EQ(mb->GetChannel(2)->GetName(), WStr(L"Up"));
    // B lies at z 0 and its target at 10, so a track value of 40 percent gives 4.
    EXPECT_NEAR(b->EvalWorldState(0).obj->GetPoint(1).z, 4.0f, 1e-4f);
    // Moving the shared track moves the blend.
    v = 100.0f;
    // Only the controller is touched, with no second sharing call; at 100 B reaches the target's
    // height of 10.
    track->SetValue(0, &v);
    EXPECT_NEAR(b->EvalWorldState(0).obj->GetPoint(0).z, 10.0f, 1e-4f);
}

TEST_F(MorphPrimitivesTest, Errors)
{
    Mesh(L"A", 0);
    Mesh(L"T", 1);
    ASSERT_TRUE(Run(L"addModifier $A (Morpher())\n").ok);
    // In turn: a node without a morph modifier, channels 0 and 101 outside the range, a target
    // that isn't a node, sharing with a node without a modifier, and a missing argument.
    for (const wchar_t* bad : {L"setMorphTarget $T 1 $A", L"setMorphTarget $A 0 $T", L"setMorphTarget $A 101 $T",
                               L"setMorphTarget $A 1 5", L"shareMorphTracks $A $T", L"setMorphTarget $A 1"}) {
        const auto r = Run(bad);
        EXPECT_FALSE(r.ok) << QString::fromStdWString(bad).toStdString();
    }
}

}  // namespace
