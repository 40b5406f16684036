// A declared range is no hold: a set, a tab insert, a controller's value and a load keep any finite value as given.
// Floats that are not finite are held on every way in (infinity at the largest float, NaN as 0, or as the nearest
// value of the range to 0), and float-to-int conversions saturate.
#include "pb_fixture.h"

#include <orvane/scenefile.h>

#include <cmath>
#include <limits>

using namespace pbt;

namespace {
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kMaxFloat = std::numeric_limits<float>::max();
constexpr int kMaxInt = std::numeric_limits<int>::max();
constexpr int kMinInt = std::numeric_limits<int>::min();
}  // namespace

TEST_F(PB, ASetOutsideTheDeclaredRangeIsStoredAsGiven) {
    // amount 0..10, blend 0..100 % (stored 0..1), twist -360..360 degrees (stored in radians), count 0..100;
    // size declares no range.
    struct Row {
        ParamID id;
        float written;
        float expected;
    };
    const Row rows[] = {
        {p_float, 1e30f, 1e30f},        {p_float, -1e30f, -1e30f},         {p_float, 4.0f, 4.0f},
        {p_float, kInf, kMaxFloat},     {p_float, -kInf, -kMaxFloat},      {p_float, kNaN, 0.0f},
        {p_pcnt, 1e30f, 1e30f},         {p_pcnt, -2.0f, -2.0f},            {p_pcnt, kNaN, 0.0f},
        {p_angle, 1e30f, 1e30f},        {p_angle, -kInf, -kMaxFloat},      {p_angle, kNaN, 0.0f},
        {p_world, 1e30f, 1e30f},        {p_world, kInf, kMaxFloat},        {p_world, -kInf, -kMaxFloat},
        {p_world, kNaN, 0.0f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << "parameter " << r.id << " written " << r.written);
        EXPECT_TRUE(pb->SetValue(r.id, 0, r.written));
        EXPECT_EQ(F(r.id), r.expected);
        PB2Value v;
        Interval iv = FOREVER;
        ASSERT_TRUE(pb->GetValue(r.id, 0, v, iv));
        EXPECT_EQ(v.f, r.expected);
    }

    // Ints: from ints and from floats, with no overflow on the way.
    EXPECT_TRUE(pb->SetValue(p_int, 0, kMaxInt));
    EXPECT_EQ(pb->GetInt(p_int), kMaxInt);
    EXPECT_TRUE(pb->SetValue(p_int, 0, kMinInt));
    EXPECT_EQ(pb->GetInt(p_int), kMinInt);
    EXPECT_TRUE(pb->SetValue(p_int, 0, 1e30f));
    EXPECT_EQ(pb->GetInt(p_int), kMaxInt);
    EXPECT_TRUE(pb->SetValue(p_int, 0, -kInf));
    EXPECT_EQ(pb->GetInt(p_int), kMinInt);
    EXPECT_TRUE(pb->SetValue(p_int, 0, -5));
    EXPECT_EQ(pb->GetInt(p_int), -5);
    // Without a range the same.
    EXPECT_TRUE(pb->SetValue(p_time, 0, 1e30f));
    EXPECT_EQ(pb->GetTimeValue(p_time), kMaxInt);
    EXPECT_TRUE(pb->SetValue(p_time, 0, kNaN));
    EXPECT_EQ(pb->GetTimeValue(p_time), 0);

    // The checked path (rollups, scripts) stores it as given too.
    EXPECT_TRUE(pb->SetValueChecked(p_float, 0, PB2Value::Float(-5.0f)));
    EXPECT_FLOAT_EQ(F(p_float), -5.0f);
    EXPECT_TRUE(pb->SetValueChecked(p_int, 0, PB2Value::Int(500)));
    EXPECT_EQ(pb->GetInt(p_int), 500);
}

TEST_F(PB, PointsAndMatricesKeepNoValueThatIsNotFinite) {
    EXPECT_TRUE(pb->SetValue(p_point3, 0, Point3(kInf, kNaN, 2.0f)));
    EXPECT_EQ(pb->GetPoint3(p_point3), Point3(kMaxFloat, 0.0f, 2.0f));
    Matrix3 m;
    m.SetTrans(Point3(1.0f, -kInf, kNaN));
    EXPECT_TRUE(pb->SetValue(p_matrix, 0, m));
    EXPECT_EQ(pb->GetMatrix3(p_matrix).GetTrans(), Point3(1.0f, -kMaxFloat, 0.0f));
    // A point controller's value too, where the block reads it.
    auto* c = new ConstPoint3;
    c->value = Point3(kNaN, -kInf, 4.0f);
    ASSERT_TRUE(pb->SetControllerByID(p_point3, 0, c, FALSE));
    EXPECT_EQ(pb->GetPoint3(p_point3), Point3(0.0f, -kMaxFloat, 4.0f));
    PB2Value read;
    Interval iv = FOREVER;
    ASSERT_TRUE(pb->GetValue(p_point3, 0, read, iv));
    EXPECT_EQ(read.p, Point3(0.0f, -kMaxFloat, 4.0f));
    const float added[] = {kInf, kNaN};
    EXPECT_EQ(pb->Append(p_floats, 2, added), 4);
    EXPECT_EQ(F(p_floats, 0, 2), kMaxFloat);
    EXPECT_EQ(F(p_floats, 0, 3), 0.0f);
}

TEST_F(PB, AControllersValueIsHeldFiniteWhenTheParameterIsRead) {
    // A controller (a wire, an expression, keys) may give anything: the block reads it finite, as given otherwise.
    auto* c = new KeyedFloat;
    ASSERT_TRUE(pb->SetControllerByID(p_float, 0, c, FALSE));
    struct Row {
        float given;
        float read;
    };
    for (const Row& r :
         {Row{1e30f, 1e30f}, Row{-1e30f, -1e30f}, Row{kInf, kMaxFloat}, Row{kNaN, 0.0f}, Row{3.0f, 3.0f}}) {
        c->value = r.given;
        SCOPED_TRACE(::testing::Message() << "controller gives " << r.given);
        EXPECT_EQ(F(p_float), r.read);
        EXPECT_EQ(F(p_float), r.read);  // the second read goes through the block's copy of its numbers
        float f = 0.0f;
        int n = 0;
        Interval iv = FOREVER;
        ASSERT_TRUE(pb->GetValue(p_float, 0, f, iv));
        EXPECT_EQ(f, r.read);
        ASSERT_TRUE(pb->GetValue(p_float, 0, n, iv));
        EXPECT_EQ(n, r.read > 3e9f ? kMaxInt : r.read < -3e9f ? kMinInt : static_cast<int>(std::lround(r.read)));
    }
    // Removing the controller keeps its value.
    c->value = 1e30f;
    pb->RemoveController(p_float, 0, 0);
    EXPECT_FLOAT_EQ(F(p_float), 1e30f);
}

TEST_F(PB, ALoadedValueOutsideTheRangeIsKept) {
    // What a file holds loads as it was written, past the range or not.
    ASSERT_TRUE(pb->SetValue(p_float, 0, 5e20f));
    ASSERT_TRUE(pb->SetValue(p_int, 0, -7));
    ASSERT_TRUE(pb->SetValue(p_world, 0, 7.0f));
    std::vector<std::uint8_t> bytes;
    std::wstring error;
    ASSERT_TRUE(OrvaneSDK::SaveSceneToBytes({owner}, bytes, error));

    OrvaneSDK::SceneLoadResult result;
    ASSERT_TRUE(OrvaneSDK::LoadSceneFromBytes(bytes.data(), bytes.size(), result, error));
    auto* loaded = dynamic_cast<Owner*>(result.roots.at(0));
    ASSERT_NE(loaded, nullptr);
    EXPECT_FLOAT_EQ(loaded->pblock->GetFloat(p_float), 5e20f);
    EXPECT_EQ(loaded->pblock->GetInt(p_int), -7);
    EXPECT_FLOAT_EQ(loaded->pblock->GetFloat(p_world), 7.0f);
    OrvaneSDK::DiscardLoadedScene(result);
}
