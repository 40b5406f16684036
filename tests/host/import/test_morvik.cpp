// The character toolkit's parent helper: a rig made from a rig file and renamed, a clip loaded from a script call on
// the helper's node and shown in motion mode 1, the node table with the helper's node first, and the failures that
// leave the rig as it was.
#include "temp_files.h"

#include <orvane/control.h>
#include <orvane/core.h>
#include <orvane/derivedobj.h>
#include <orvane/fpvalue.h>
#include <orvane/morvik.h>
#include <orvane/object.h>
#include <orvane/paramblock.h>
#include <orvane/script.h>
#include <orvane/scriptbridge.h>
#include <orvane/stdobjects.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <string>

namespace {

// A rig of two bones, named without the rig's name.
const char* kRig =
    "HIERARCHY\nROOT Pelvis\n{\n OFFSET 0 0 0\n CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation "
    "Yrotation\n JOINT Spine2\n {\n  OFFSET 0 8 0\n  CHANNELS 3 Zrotation Xrotation Yrotation\n  End Site\n  {\n"
    "   OFFSET 0 5 0\n  }\n }\n}\nMOTION\nFrames: 1\nFrame Time: 0.0333333\n0 53 0 0 0 0 0 0 0\n";

// A clip of the pelvis moving along x over two frames; its joints carry the rig's name.
const char* kClip =
    "HIERARCHY\nROOT MorvikPelvis\n{\n OFFSET 0 0 0\n CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation "
    "Yrotation\n End Site\n {\n  OFFSET 0 5 0\n }\n}\nMOTION\nFrames: 2\nFrame Time: 0.0333333\n"
    "0 53 0 0 0 0\n10 53 0 0 0 0\n";

class MorvikTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ip = GetCOREInterface();
        ip->ResetScene();
        OrvaneSDK::ScriptBridge::Install(OrvaneSDK::Script::Engine::Current());
        auto* obj = static_cast<Object*>(ip->CreateInstance(HELPER_CLASS_ID, MORVIK_PARENT_CLASS_ID));
        ASSERT_NE(obj, nullptr);
        parent = ip->CreateObjectNode(obj);
        parent->SetName(L"Morvik");
        toolkit = dynamic_cast<IMorvikParent*>(obj->GetInterface(MORVIK_PARENT_INTERFACE_ID));
        ASSERT_NE(toolkit, nullptr);
    }
    void TearDown() override { ip->ResetScene(); }

    std::wstring Write(const std::string& name, const std::string& text)
    {
        return testsupport::WriteTextFile(dir, name, text);
    }
    INode* Rig(int i)
    {
        INodeTab nodes = toolkit->GetRigNodes();
        return i < nodes.Count() ? nodes[i] : nullptr;
    }

    Interface* ip = nullptr;
    INode* parent = nullptr;
    IMorvikParent* toolkit = nullptr;
    QTemporaryDir dir;
};

TEST_F(MorvikTest, RigRenamedClipFromTheScriptCallAndShownInMotionMode)
{
    ASSERT_TRUE(toolkit->LoadRig(Write("morvik.rig", kRig))) << QString::fromStdWString(toolkit->GetLastError()).toStdString();
    ASSERT_EQ(toolkit->GetRigNodes().Count(), 3);
    EXPECT_EQ(Rig(0), parent);
    EXPECT_STREQ(Rig(1)->GetName(), L"RigPelvis");
    toolkit->SetRigName(L"Morvik");
    EXPECT_STREQ(Rig(1)->GetName(), L"MorvikPelvis");
    EXPECT_STREQ(Rig(2)->GetName(), L"MorvikSpine2");
    EXPECT_EQ(Rig(2)->GetParentNode(), Rig(1));
    ASSERT_TRUE(toolkit->SetMarkerSize(0.42f));
    IParamBlock2* pb = GetPipelineBaseObject(Rig(1)->GetObjectRef())->GetParamBlock(0);
    EXPECT_FLOAT_EQ(pb->GetFloat(pointobj_size, 0), 0.42f);
    EXPECT_FALSE(toolkit->SetMarkerSize(0.0f));

    // The clip goes through the helper's node from a script; a path with a quote in it stays one string.
    const std::wstring clip = Write("wa\"lk.clp", kClip);
    const std::wstring script = L"(orvaneOps.getNodeByHandle " + std::to_wstring(parent->GetHandle()) + L").LoadClip " +
                                OrvaneSDK::Script::QuoteString(clip) + L" 2";
    FPValue result;
    ASSERT_TRUE(ExecuteOrvaneScriptScript(script.c_str(), false, &result));
    EXPECT_TRUE(result.GetBool());
    // Loaded, not shown yet: the rig stands at rest until motion mode 1.
    EXPECT_FALSE(Rig(1)->GetTMController()->GetPositionController()->IsAnimated());
    ASSERT_TRUE(toolkit->SetMotionMode(1));
    const TimeValue tpf = GetTicksPerFrame();
    EXPECT_NEAR(Rig(1)->GetNodeTM(2 * tpf).GetTrans().x, 0.0f, 1e-3f);  // the clip starts at frame 2
    EXPECT_NEAR(Rig(1)->GetNodeTM(3 * tpf).GetTrans().x, 10.0f, 1e-3f);
    EXPECT_NEAR(Rig(1)->GetNodeTM(3 * tpf).GetTrans().z, 53.0f, 1e-3f);  // the file's Y up is the host's Z up
    // Back to rest: no keys.
    ASSERT_TRUE(toolkit->SetMotionMode(0));
    EXPECT_FALSE(Rig(1)->GetTMController()->GetPositionController()->IsAnimated());
    EXPECT_FALSE(toolkit->SetMotionMode(2));

    // A second rig replaces the first.
    const INodeTab old = toolkit->GetRigNodes();
    ASSERT_TRUE(toolkit->LoadRig(dir.filePath("morvik.rig").toStdWString()));
    EXPECT_EQ(ip->GetRootNode()->NumberOfChildren(), 2);  // the helper's node and the new rig's top bone
    EXPECT_NE(Rig(1), old[1]);
}

TEST_F(MorvikTest, FailuresSayWhyAndChangeNothing)
{
    const std::wstring clip = Write("walk.clp", kClip);
    EXPECT_FALSE(toolkit->LoadClip(clip, 0));  // no rig yet
    EXPECT_FALSE(toolkit->GetLastError().empty());
    EXPECT_FALSE(toolkit->SetMotionMode(1));
    EXPECT_FALSE(toolkit->LoadRig(dir.filePath("none.rig").toStdWString()));
    EXPECT_EQ(toolkit->GetRigNodes().Count(), 1);  // the helper's node only

    ASSERT_TRUE(toolkit->LoadRig(Write("morvik.rig", kRig)));
    struct Case {
        const char* what;
        std::wstring path;
    };
    const Case cases[] = {
        {"no joint of the rig (it is still named Rig)", clip},
        {"a damaged clip", Write("bad.clp", std::string(kClip).substr(0, 50))},
        {"no clip", dir.filePath("none.clp").toStdWString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(toolkit->LoadClip(c.path, 0));
        EXPECT_FALSE(toolkit->GetLastError().empty());
        EXPECT_FALSE(toolkit->SetMotionMode(1));  // still no clip
    }
    // From a script the call answers false.
    FPValue result;
    const std::wstring script = L"(orvaneOps.getNodeByHandle " + std::to_wstring(parent->GetHandle()) +
                                L").LoadClip " + OrvaneSDK::Script::QuoteString(clip) + L" 0";
    ASSERT_TRUE(ExecuteOrvaneScriptScript(script.c_str(), false, &result));
    EXPECT_FALSE(result.GetBool());
}

}  // namespace
