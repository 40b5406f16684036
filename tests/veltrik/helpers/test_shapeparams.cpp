// Reading a shape's values from a parameter block laid out as the control helper's: which values follow the drawing
// time and which are taken at time 0.
#include "helpers/shapedraw.h"

#include <orvane/classdesc.h>
#include <orvane/control.h>
#include <orvane/hold.h>
#include <orvane/paramblock.h>
#include <orvane/ref.h>

#include <gtest/gtest.h>

namespace {

inline constexpr Class_ID kShapeOwnerID{0x5A4E0002, 0x2};

// A minimal owner for one parameter block. The block is its sole reference, so the index and id
// arguments of the accessors are ignored and each of them hands back the same pointer.
class ShapeOwner : public ReferenceTarget {
public:
    explicit ShapeOwner(bool loading);
    // References have to be dropped in this destructor: once it has finished, virtual calls no
    // longer reach this class's NumRefs, GetReference and SetReference.
    ~ShapeOwner() override { DeleteAllRefsFromMe(); }
    Class_ID ClassID() override { return kShapeOwnerID; }
    SClass_ID SuperClassID() override { return REF_TARGET_CLASS_ID; }
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int) override { return pblock; }
    // The cast is unchecked, so nothing but a parameter block, or null, may be set as this
    // reference.
    void SetReference(int, RefTargetHandle t) override { pblock = static_cast<IParamBlock2*>(t); }
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int) override { return pblock; }
    IParamBlock2* GetParamBlockByID(BlockID) override { return pblock; }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override
    {
        return REF_SUCCEED;
    }
    // Filled through SetReference; stays null in an owner constructed with loading set.
    IParamBlock2* pblock = nullptr;
};

class ShapeOwnerDesc : public ClassDesc2 {
public:
    int IsPublic() override { return 0; }
    Animatable* Create(BOOL loading) override { return new ShapeOwner(loading != FALSE); }
    const MCHAR* ClassName() override { return L"ShapeOwner"; }
    SClass_ID SuperClassID() override { return REF_TARGET_CLASS_ID; }
    Class_ID ClassID() override { return kShapeOwnerID; }
    const MCHAR* Category() override { return L"Test"; }
};

ShapeOwnerDesc& OwnerDesc()
{
    // Built on first use, which lets BlockDesc() take its address while constructing its own
    // static.
    static ShapeOwnerDesc desc;
    return desc;
}

// The parameters the drawing reads, with the helper's ids, types and animatable flags.
ParamBlockDesc2& BlockDesc()
{
    namespace id = ControlShapeParamId;
    // Parameters flagged P_ANIMATABLE can hold different values at different times. The others,
    // such as type and axis, have one value whatever time is asked for.
    static ParamBlockDesc2 desc(
        PBBuilder(0, L"params", 0, &OwnerDesc(), P_AUTO_CONSTRUCT)
            .RefNo(0)
            .Param(id::type, L"type", TYPE_INT, 0).Default(9)
            .Param(id::gizmo, L"gizmo", TYPE_MATRIX3, P_RESET_DEFAULT)
            .Param(id::uniform, L"uniform", TYPE_BOOL, 0).Default(TRUE)
            .Param(id::size, L"size", TYPE_WORLD, P_ANIMATABLE).Default(20.0f).Range(0.0f, 1e30f)
            .Param(id::length, L"length", TYPE_WORLD, P_ANIMATABLE).Default(20.0f).Range(0.0f, 1e30f)
            .Param(id::width, L"width", TYPE_WORLD, P_ANIMATABLE).Default(20.0f).Range(0.0f, 1e30f)
            .Param(id::height, L"height", TYPE_WORLD, P_ANIMATABLE).Default(20.0f).Range(0.0f, 1e30f)
            .Param(id::axis, L"axis", TYPE_INT, 0).Default(2).Range(0, 2)
            .Param(id::thickness, L"thickness", TYPE_PCNT_FRAC, P_ANIMATABLE).Default(0.5f).Range(0.0f, 100.0f)
            .Param(id::corner, L"corner", TYPE_WORLD, P_ANIMATABLE).Default(0.0f).Range(0.0f, 1e30f)
            .Param(id::steps, L"steps", TYPE_INT, 0).Default(6).Range(0, 999)
            .Param(id::warp_amount, L"warp_amount", TYPE_PCNT_FRAC, P_ANIMATABLE).Default(0.0f).Range(-100.0f, 100.0f)
            .Param(id::warp_axis, L"warp_axis", TYPE_INT, 0).Default(0).Range(0, 2)
            .Param(id::offset_line, L"offset_line", TYPE_BOOL, 0).Default(FALSE)
            .Param(id::face_camera, L"face_camera", TYPE_BOOL, 0).Default(FALSE)
            .Param(id::constant_screen_size, L"constant_screen_size", TYPE_BOOL, 0).Default(FALSE)
            .Param(id::draw_on_top, L"draw_on_top", TYPE_BOOL, 0).Default(FALSE));
    return desc;
}

ShapeOwner::ShapeOwner(bool loading)
{
    // Called for its side effect: the static descriptor must exist, tied to OwnerDesc(), before
    // MakeAutoParamBlocks looks for blocks to construct.
    BlockDesc();
    if (!loading)
        OwnerDesc().MakeAutoParamBlocks(this);
}

}  // namespace

TEST(ShapeParams, SizesFollowTheTimeWhileTypeGizmoAndDonutThicknessAreTakenAtZero)
{
    theHold.Reset();
    // With animate mode off, the first group of SetValue calls below stores plain values instead
    // of keys.
    AnimateOff();
    auto* owner = new ShapeOwner(false);
    // Nothing references the owner, so this keeps it, and the block it holds, alive until the
    // matching DecKeepAlive.
    owner->IncKeepAlive();
    IParamBlock2* pb = owner->pblock;
    ASSERT_NE(pb, nullptr);
    namespace id = ControlShapeParamId;

    ControlShapeParams p;
    // Nothing has been set yet, so this read must yield the descriptor's defaults, with an
    // identity matrix for the gizmo, which declares none.
    ASSERT_TRUE(ReadControlShapeParams(pb, 0, p));
    EXPECT_EQ(p.type, 9);
    EXPECT_TRUE(p.uniform);
    EXPECT_EQ(p.size, 20.0f);
    EXPECT_EQ(p.axis, 2);
    EXPECT_EQ(p.steps, 6);
    EXPECT_EQ(p.thickness, 0.5f);
    EXPECT_TRUE(p.gizmo.IsIdentity());

    pb->SetValue(id::type, 0, 24);
    pb->SetValue(id::axis, 0, 1);
    pb->SetValue(id::steps, 0, 3);
    pb->SetValue(id::warp_axis, 0, 2);
    pb->SetValue(id::offset_line, 0, TRUE);
    pb->SetValue(id::draw_on_top, 0, TRUE);
    pb->SetValue(id::gizmo, 0, TransMatrix(Point3(1, 2, 3)));
    {
        // Keys are made only inside this scope. Size gets 10 at time 0 and 30 at 4800, thickness
        // 0.2 and 0.8, so each result shows which time was read.
        OrvaneSDK::AnimateScope animate(true);
        pb->SetValue(id::size, 0, 10.0f);
        pb->SetValue(id::size, 4800, 30.0f);
        pb->SetValue(id::thickness, 0, 0.2f);
        pb->SetValue(id::thickness, 4800, 0.8f);
        pb->SetValue(id::warp_amount, 4800, 0.5f);
    }
    // The same struct is read into again, so values left from the first read, such as type 9, must
    // be overwritten.
    ASSERT_TRUE(ReadControlShapeParams(pb, 4800, p));
    EXPECT_EQ(p.type, 24);
    EXPECT_EQ(p.axis, 1);
    EXPECT_EQ(p.steps, 3);
    EXPECT_EQ(p.warpAxis, 2);
    EXPECT_TRUE(p.offsetLine);
    EXPECT_TRUE(p.drawOnTop);
    // Never set above, so it still has its default.
    EXPECT_FALSE(p.faceCamera);
    EXPECT_EQ(p.gizmo.GetTrans(), Point3(1, 2, 3));
    EXPECT_NEAR(p.size, 30.0f, 1e-4f);
    EXPECT_NEAR(p.thickness, 0.8f, 1e-4f);
    // One read at 4800 returns both thickness keys: 0.8 in thickness, which follows the time, and
    // 0.2 in donutThickness, which is taken at 0.
    EXPECT_NEAR(p.donutThickness, 0.2f, 1e-4f);
    EXPECT_NEAR(p.warpAmount, 0.5f, 1e-4f);

    // Gives up the hold on the owner; neither owner nor pb may be used after this.
    owner->DecKeepAlive();
    theHold.Reset();
}
