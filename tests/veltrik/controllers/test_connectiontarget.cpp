// Reading and writing a source track by its owner's kind, the track filter and the loop test.
#include "controllers/connectiontarget.h"

#include <orvane/classdesc.h>
#include <orvane/control.h>
#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/paramblock.h>

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace ConnectionTarget;

// Checks how a source value, named by an owner and a sub-animatable number, is read, written,
// filtered and traced back to its owner, and how a time offset moves the time of a read. The
// source is a parameter block with one parameter per value kind, made anew by the fixture for each
// of its tests and given no owner. The tests call the helper functions on that block directly, so
// no connection controller takes part. The time checks at the end need neither block nor scene.
enum : ParamID { s_float, s_angle, s_int, s_point, s_tab };

ClassDesc2& SourceDesc() {
    static struct : ClassDesc2 {
        int IsPublic() override { return 0; }
        Animatable* Create(BOOL) override { return nullptr; }
        const MCHAR* ClassName() override { return L"Source Owner"; }
        SClass_ID SuperClassID() override { return REF_TARGET_CLASS_ID; }
        Class_ID ClassID() override { return Class_ID(0x7A11D1A0, 0x52); }
        const MCHAR* Category() override { return L"Test"; }
    } d;
    return d;
}

ParamBlockDesc2& SourceBlock() {
    // The order of the parameters fixes the sub-animatable numbers used below: 0 to 3 for the
    // single parameters, 4 and 5 for the two table entries. Moving the table or changing its size
    // shifts those numbers.
    static ParamBlockDesc2 desc(PBBuilder(0, L"params", 0, &SourceDesc(), 0)
                                    .Param(s_float, L"f", TYPE_FLOAT, P_ANIMATABLE).Default(2.5f)
                                    .Param(s_angle, L"a", TYPE_ANGLE, P_ANIMATABLE).Default(1.0f)
                                    .Param(s_int, L"i", TYPE_INT, P_ANIMATABLE).Default(4)
                                    .Param(s_point, L"p", TYPE_POINT3, P_ANIMATABLE)
                                    .Param(s_tab, L"t", TYPE_FLOAT_TAB, P_ANIMATABLE | P_VARIABLE_SIZE).TabSize(2));
    return desc;
}

struct SourceTest : ::testing::Test {
    void SetUp() override {
        GetCOREInterface()->ResetScene();
        theHold.ClearUndoBuffer();
        pb = CreateParameterBlock2(&SourceBlock(), nullptr);
        // Nothing owns the block, so the fixture holds it alive itself; TearDown drops this hold
        // before it deletes the block.
        pb->IncKeepAlive();
    }
    void TearDown() override {
        pb->DecKeepAlive();
        pb->DeleteMe();
        GetCOREInterface()->ResetScene();
    }
    IParamBlock2* pb = nullptr;
};

TEST_F(SourceTest, ReadsBlockParametersByType) {
    struct Case {
        int sub;
        bool read;
        float value;
    } cases[] = {{0, true, 2.5f}, {1, true, 1.0f}, {2, true, 4.0f}, {3, true, 0.0f}, {4, true, 0.0f},
                 {5, true, 0.0f}, {-1, false, 0.0f}, {6, false, 0.0f}, {1000, false, 0.0f}};
    for (const Case& c : cases) {
        // The -7 is a marker: a refused read must leave the caller's value as it was. The point
        // and the table entries count as read and give 0.
        float v = -7.0f;
        Interval iv = FOREVER;
        EXPECT_EQ(ReadFloat(pb, c.sub, 0, v, iv), c.read) << c.sub;
        EXPECT_FLOAT_EQ(v, c.read ? c.value : -7.0f) << c.sub;
    }
}

TEST_F(SourceTest, WritesAbsoluteAndRelative) {
    // Added to the default: 2.5 + 1.5 = 4.
    EXPECT_TRUE(WriteFloat(pb, 0, 0, 1.5f, 1, CTRL_RELATIVE));
    EXPECT_FLOAT_EQ(pb->GetFloat(s_float), 4.0f);
    EXPECT_TRUE(WriteFloat(pb, 2, 0, 2.9f, 1, CTRL_RELATIVE));  // truncated, added to the current int
    EXPECT_EQ(pb->GetInt(s_int), 6);
    // Truncation goes toward zero, so -3.7 is stored as -3, not -4.
    EXPECT_TRUE(WriteFloat(pb, 2, 0, -3.7f, 1, CTRL_ABSOLUTE));
    EXPECT_EQ(pb->GetInt(s_int), -3);
    EXPECT_FALSE(WriteFloat(pb, 3, 0, 1.0f, 1, CTRL_ABSOLUTE));   // a point parameter takes nothing
    EXPECT_FALSE(WriteFloat(pb, 99, 0, 1.0f, 1, CTRL_ABSOLUTE));  // out of range
}

TEST_F(SourceTest, FilterAsksTheBlockForTheControllerType) {
    FloatFilter floats;
    PositionFilter positions;
    EXPECT_TRUE(floats.proc(nullptr, pb, 0));  // not animated yet: the block answers the type
    EXPECT_FALSE(floats.proc(nullptr, pb, 3));
    EXPECT_FALSE(floats.proc(nullptr, nullptr, 0));
    EXPECT_FALSE(positions.proc(nullptr, pb, 0));
}

TEST_F(SourceTest, ControllerTracksAndLoops) {
    INode* node = GetCOREInterface()->CreateObjectNode(nullptr);
    ASSERT_NE(node, nullptr);
    Control* c = NewDefaultFloatController();
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(pb->SetControllerByID(s_float, 0, c, TRUE));
    Animatable* owner = nullptr;
    int sub = -1;
    // The search starts at the block and must name the block itself as owner, with the number of
    // the parameter that was just given the controller.
    EXPECT_TRUE(FindControlOwner(c, pb, owner, sub));
    EXPECT_EQ(owner, pb);
    EXPECT_EQ(sub, 0);
    // The block depends on its controller; the controller does not depend on the block.
    EXPECT_TRUE(DependsOn(pb, c));
    EXPECT_FALSE(DependsOn(c, pb));
    EXPECT_TRUE(DependsOn(c, c));
}

TEST(ConnectionTime, OffsetIsTruncatedSeconds) {
    // A second is 4800 ticks, so 100 + 0.5 * 4800 = 2500.
    EXPECT_EQ(ShiftTime(100, true, 0.5f), 2500);
    EXPECT_EQ(ShiftTime(100, false, 0.5f), 100);
    // This is -0.48 ticks, which truncates to 0; rounding down would give -1.
    EXPECT_EQ(ShiftTime(0, true, -0.0001f), 0);
    EXPECT_EQ(ShiftTime(0, true, -0.5f), -2400);
    // A shift past the time line's end holds there, either way, from any time; one that is not finite shifts
    // nothing.
    for (TimeValue t : {TimeValue(0), TimeValue(-4800), TimeValue(2147483000)}) {
        EXPECT_EQ(ShiftTime(t, true, kConnectionLimit), kLastShiftedTime) << t;
        EXPECT_EQ(ShiftTime(t, true, -kConnectionLimit), -kLastShiftedTime) << t;
        EXPECT_EQ(ShiftTime(t, true, std::numeric_limits<float>::infinity()), t) << t;
    }
    // The sum is what gets held: 9600 ticks from here would pass the end by 4800.
    EXPECT_EQ(ShiftTime(kLastShiftedTime - 4800, true, 2.0f), kLastShiftedTime);
    EXPECT_EQ(ShiftTime(4800, true, 1e6f), kLastShiftedTime);  // 4.8e9 ticks: past the int range
    EXPECT_EQ(ShiftTime(4800, true, 1e5f), 4800 + 480000000);
}

}  // namespace
