// The global script interface and the active objects: dispatch by id, the active panel and pose kit (watched, not
// owned), the flag and action, wire colours of new helpers and their creation procedure.
#include "frame_scene_fixture.h"

#include "nodehelpers.h"
#include "veltrikinterface.h"

#include <orvane/derivedobj.h>
#include <orvane/modes.h>
#include <orvane/stdobjects.h>
#include <orvane/viewport.h>

#include <cstdlib>
#include <set>

using namespace framescene;

namespace {

// Counts the messages an object sends to its dependents.
class Listener : public ReferenceMaker {
public:
    explicit Listener(ReferenceTarget* t) { ReplaceReference(0, t); }
    ~Listener() override { DeleteAllRefsFromMe(); }
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int) override { return target; }
    void SetReference(int, RefTargetHandle t) override { target = t; }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID& part, RefMessage msg, BOOL) override
    {
        if (msg == REFMSG_SUBANIM_STRUCTURE_CHANGED) {
            ++structureChanges;
            lastPart = part;
        }
        return REF_SUCCEED;
    }
    RefTargetHandle target = nullptr;
    int structureChanges = 0;
    PartID lastPart = 0;
};

class Active : public FrameSceneTest {
protected:
    void SetUp() override
    {
        FrameSceneTest::SetUp();
        SetActiveUIPanel(nullptr);
        SetActivePoseKit(nullptr);
        SetCurrentUIAction(nullptr);
        SetUIPanelTransforming(FALSE);
    }
    FPStatus Call(FunctionID id, FPValue& result, FPParams* p = nullptr)
    {
        return VeltrikInterface::Get().Invoke(id, 0, result, p);
    }
};

}  // namespace

TEST_F(Active, TheInterfaceIsACoreInterfaceNamedVeltrik)
{
    VeltrikInterface& vi = VeltrikInterface::Get();
    EXPECT_EQ(GetCOREInterfaceByName(L"Veltrik"), &vi);
    EXPECT_EQ(GetCOREInterface(VELTRIK_INTERFACE_ID), &vi);
    EXPECT_TRUE(vi.IsCore());
    EXPECT_EQ(vi.cd, nullptr);
    ASSERT_NE(vi.FindProperty(L"uiPanelTransforming"), nullptr);
    EXPECT_EQ(vi.FindProperty(L"activeUIPanel")->setter_ID, VeltrikInterface::kSetActiveUIPanel);
    EXPECT_EQ(vi.FindFunction(L"About")->ID, VeltrikInterface::kAbout);
    const FPEnum* kinds = vi.GetEnum(0);
    ASSERT_NE(kinds, nullptr);
    ASSERT_EQ(kinds->items.size(), 5u);
    EXPECT_EQ(MSTR(kinds->NameOf(4)), MSTR(L"FixedSmooth"));
}

TEST_F(Active, DispatchByIdAndItsErrors)
{
    FPValue r;
    FPParams on{FPValue(TYPE_BOOL, 1)};
    EXPECT_EQ(Call(VeltrikInterface::kSetUIPanelTransforming, r, &on), FPS_OK);
    EXPECT_EQ(Call(VeltrikInterface::kGetUIPanelTransforming, r), FPS_OK);
    EXPECT_TRUE(r.GetBool());
    EXPECT_TRUE(GetUIPanelTransforming());
    EXPECT_TRUE(IsUIPanelTransforming());

    // An id nobody published changes nothing.
    FPValue untouched(TYPE_INT, 42);
    EXPECT_EQ(Call(11, untouched, &on), FPS_NO_SUCH_FUNCTION);
    EXPECT_EQ(Call(-1, untouched), FPS_NO_SUCH_FUNCTION);
    EXPECT_EQ(untouched.GetInt(), 42);

    // A setter without its argument is an argument error, not a silent change.
    for (FunctionID setter : {VeltrikInterface::kSetActiveUIPanel, VeltrikInterface::kSetActivePoseKit,
                              VeltrikInterface::kSetUIPanelTransforming, VeltrikInterface::kSetCurrentUIAction}) {
        SCOPED_TRACE(setter);
        EXPECT_THROW(Call(setter, r), FPParamsOutOfRange);
    }
    EXPECT_TRUE(GetUIPanelTransforming());

    // The UI panel holder and the pose kit holder are made on first use.
    EXPECT_EQ(Call(VeltrikInterface::kGetUIPanelHolder, r), FPS_OK);
    EXPECT_NE(r.GetRefTarg(), nullptr);
    EXPECT_EQ(Call(VeltrikInterface::kGetPoseKitHolder, r), FPS_OK);
    EXPECT_NE(r.GetRefTarg(), nullptr);

    // The about dialog does not wait for anyone outside GUI mode.
    EXPECT_EQ(Call(VeltrikInterface::kAbout, r), FPS_OK);
}

TEST_F(Active, TheActivePanelIsTheObjectUnderTheModifiers)
{
    auto* panel = new Watcher;
    INode* n = MakeNode(L"Panel", panel);
    AddModifierToNode(n, new AttribHolderModifier);
    Listener listener(panel);

    FPValue r;
    FPParams set{FPValue(TYPE_INODE, static_cast<Animatable*>(n))};
    ASSERT_EQ(Call(VeltrikInterface::kSetActiveUIPanel, r, &set), FPS_OK);
    EXPECT_EQ(GetActiveUIPanelNode(), n);
    EXPECT_EQ(GetActiveUIPanel(), panel);
    EXPECT_EQ(listener.structureChanges, 1);
    EXPECT_EQ(listener.lastPart, PART_ALL);
    ASSERT_EQ(Call(VeltrikInterface::kGetActiveUIPanel, r), FPS_OK);
    EXPECT_EQ(r.GetNode(), n);

    FPParams clear{FPValue(TYPE_INODE, nullptr)};
    ASSERT_EQ(Call(VeltrikInterface::kSetActiveUIPanel, r, &clear), FPS_OK);
    EXPECT_EQ(GetActiveUIPanelNode(), nullptr);
    EXPECT_EQ(GetActiveUIPanel(), nullptr);
    EXPECT_EQ(listener.structureChanges, 1);

    // A node without object: the node is stored, the panel is null and nobody is told.
    INode* bare = MakeNode(L"Bare");
    SetActiveUIPanel(bare);
    EXPECT_EQ(GetActiveUIPanelNode(), bare);
    EXPECT_EQ(GetActiveUIPanel(), nullptr);
}

TEST_F(Active, ActiveObjectsAreWatchedNotOwned)
{
    auto* panel = new Watcher;
    INode* n = MakeNode(L"Panel", panel);
    SetActiveUIPanel(n);
    SetActivePoseKit(n);
    SetCurrentUIAction(panel);
    EXPECT_EQ(GetActivePoseKit(), panel);
    EXPECT_FALSE(n->HasRealDependents());

    theHold.ClearUndoBuffer();
    theHold.Begin();
    ip->DeleteNode(n);
    theHold.Accept(L"Delete");
    EXPECT_EQ(GetActiveUIPanelNode(), nullptr);
    EXPECT_EQ(GetActivePoseKitNode(), nullptr);

    ASSERT_TRUE(ip->Undo());
    EXPECT_EQ(GetActiveUIPanelNode(), n);
    EXPECT_EQ(GetActivePoseKitNode(), n);
    EXPECT_EQ(GetActiveUIPanel(), panel);

    // Gone for good: every reader answers null.
    theHold.ClearUndoBuffer();
    ip->DeleteNode(n);
    OrvaneSDK::FlushDeferredDeletions();
    EXPECT_EQ(GetActiveUIPanelNode(), nullptr);
    EXPECT_EQ(GetActiveUIPanel(), nullptr);
    EXPECT_EQ(GetActivePoseKit(), nullptr);
    EXPECT_EQ(GetCurrentUIAction(), nullptr);
}

// A panel or pose kit node that an undo (of its creation) or a redo (of its deletion) takes out of the scene is no
// longer active, as after its deletion; made active outside undo, it is not active again when the node comes back,
// and making it active again and taking it out again clears it again.
TEST_F(Active, ActiveObjectsTakenOutByUndoOrRedoAreCleared)
{
    for (const bool byRedo : {false, true}) {
        SCOPED_TRACE(byRedo ? "redo of its deletion" : "undo of its creation");
        theHold.ClearUndoBuffer();
        INode* n = nullptr;
        auto* panel = new Watcher;
        if (byRedo) {
            n = MakeNode(L"Panel", panel);
            theHold.Begin();
            ip->DeleteNode(n);
            theHold.Accept(L"Delete");
            ASSERT_TRUE(ip->Undo());
        } else {
            theHold.Begin();
            n = MakeNode(L"Panel", panel);
            theHold.Accept(L"Create");
        }
        OrvaneSDK::KeepAliveRef keep(n);
        auto takeOut = [&] { return byRedo ? ip->Redo() : ip->Undo(); };
        auto bringBack = [&] { return byRedo ? ip->Undo() : ip->Redo(); };
        SetActiveUIPanel(n);
        SetActivePoseKit(n);
        ASSERT_TRUE(takeOut());
        EXPECT_EQ(GetActiveUIPanelNode(), nullptr);
        EXPECT_EQ(GetActivePoseKitNode(), nullptr);
        ASSERT_TRUE(bringBack());
        EXPECT_EQ(GetActiveUIPanelNode(), nullptr);
        EXPECT_EQ(GetActivePoseKitNode(), nullptr);
        SetActiveUIPanel(n);
        SetActivePoseKit(n);
        ASSERT_TRUE(takeOut());
        EXPECT_EQ(GetActiveUIPanelNode(), nullptr);
        EXPECT_EQ(GetActivePoseKitNode(), nullptr);
    }
}

TEST_F(Active, ObjectsFindTheirNodes)
{
    auto* kit = new Watcher;
    INode* n = MakeNode(L"Kit", kit);
    EXPECT_EQ(SetActivePoseKitObject(kit), n);
    EXPECT_EQ(GetActivePoseKitNode(), n);
    EXPECT_EQ(GetActivePoseKit(), kit);
    EXPECT_EQ(SetActiveUIPanelObject(kit), n);
    EXPECT_EQ(GetActiveUIPanel(), kit);

    auto* loose = new Watcher;
    OrvaneSDK::KeepAliveRef keep(loose);
    EXPECT_EQ(SetActiveUIPanelObject(loose), nullptr);
    EXPECT_EQ(GetActiveUIPanelNode(), nullptr);
    EXPECT_EQ(GetActiveUIPanel(), nullptr);
    EXPECT_EQ(SetActivePoseKitObject(nullptr), nullptr);
    EXPECT_EQ(GetActivePoseKit(), nullptr);
}

TEST(HelperColours, HuesGiveFullySaturatedColours)
{
    struct Case {
        float hue;
        DWORD colour;
    } cases[] = {
        {0.0f, 0x0000FF},   {60.0f, 0x00FFFF},  {120.0f, 0x00FF00}, {180.0f, 0xFFFF00},
        {240.0f, 0xFF0000}, {300.0f, 0xFF00FF}, {30.0f, 0x007FFF},  {360.0f, 0x0000FF},
        {-5.0f, 0x0000FF},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Veltrik::HueToWireColor(c.hue), c.colour) << c.hue;
}

TEST(HelperColours, RandomHuesUseTheWholeRangeOfTheGenerator)
{
    // The top of the generator's range is a full turn, which is red again.
    EXPECT_FLOAT_EQ(Veltrik::HueFromRandom(RAND_MAX, RAND_MAX), 0.0f);
    EXPECT_NEAR(Veltrik::HueFromRandom(RAND_MAX / 2, RAND_MAX), 180.0f, 0.01f);
    EXPECT_NEAR(Veltrik::HueFromRandom(32767, RAND_MAX), 32767.0 / RAND_MAX * 360.0, 0.01);

    // Numbers spread over the generator's range give hues all round the circle, not one colour.
    std::set<int> sectors;
    for (int k = 0; k < 12; ++k)
        sectors.insert(static_cast<int>(Veltrik::HueFromRandom(static_cast<int>(RAND_MAX / 12.0 * k), RAND_MAX) / 60));
    EXPECT_EQ(sectors.size(), 6u);
}

TEST_F(Active, CreationPlacesColoursAndFixesTheHelper)
{
    auto* helper = new Watcher;
    INode* n = MakeNode(L"Helper", helper);
    n->SetWireColor(0x123456);  // not a full-saturation colour
    ObjectCreateCallBack& cb = GetObjectCreateCallBack();
    cb.SetObject(helper);
    EXPECT_EQ(cb.GetObject(), helper);

    ViewExp& vpt = ip->GetActiveViewExp();
    ViewportDriver drive(vpt, GetCOREObjParam());
    Matrix3 mat;
    int last = -1;
    auto result = drive.RunCreation(&cb,
                                    {ViewportDriver::CreateStep::ClickWorld(Point3(10, 20, 0)),
                                     ViewportDriver::CreateStep::MoveWorld(Point3(15, 20, 0)),
                                     ViewportDriver::CreateStep::ClickWorld(Point3(30, 40, 0))},
                                    mat, &last);
    EXPECT_EQ(result, ViewportDriver::CreateResult::Created);
    EXPECT_EQ(last, 1);
    EXPECT_NE(n->GetWireColor(), 0x123456u);
    const DWORD c = n->GetWireColor();
    const int channels[3] = {static_cast<int>(c & 0xFF), static_cast<int>(c >> 8 & 0xFF),
                             static_cast<int>(c >> 16 & 0xFF)};
    EXPECT_EQ(*std::max_element(channels, channels + 3), 255);
    EXPECT_EQ(*std::min_element(channels, channels + 3), 0);
    EXPECT_TRUE(PointNear(mat.GetTrans(), Point3(30, 40, 0), 1e-3f));

    // A right click before the second one throws the helper away.
    Matrix3 other;
    result = drive.RunCreation(&cb,
                               {ViewportDriver::CreateStep::ClickWorld(Point3(1, 2, 0)),
                                ViewportDriver::CreateStep::Abort()},
                               other);
    EXPECT_EQ(result, ViewportDriver::CreateResult::Aborted);

    // Without an object (or after it went) the helper is placed and nothing is coloured.
    ip->DeleteNode(n);
    OrvaneSDK::FlushDeferredDeletions();
    EXPECT_EQ(cb.GetObject(), nullptr);
    Matrix3 m3;
    EXPECT_EQ(cb.proc(&vpt, MOUSE_POINT, 0, 0, IPoint2(5, 5), m3), CREATE_CONTINUE);
    EXPECT_EQ(cb.proc(&vpt, MOUSE_MOVE, 1, 0, IPoint2(6, 5), m3), CREATE_CONTINUE);
    EXPECT_EQ(cb.proc(&vpt, MOUSE_POINT, 1, 0, IPoint2(6, 5), m3), CREATE_STOP);
    EXPECT_EQ(cb.proc(&vpt, MOUSE_POINT, 2, 0, IPoint2(6, 5), m3), CREATE_CONTINUE);
    EXPECT_EQ(cb.proc(nullptr, 99, 0, 0, IPoint2(6, 5), m3), CREATE_CONTINUE);
    EXPECT_EQ(cb.proc(nullptr, MOUSE_ABORT, 0, 0, IPoint2(6, 5), m3), CREATE_ABORT);
}
