// Typed values: defaults, set/get of every type, conversions between kinds, refusals of the wrong kind.
#include "pb_fixture.h"

#include <cmath>
#include <utility>

using namespace pbt;

// These tests drive the parameter block of the fixture's owner through its public calls and
// compare what comes back. A value goes in by a typed set, a PB2Value or a controller, and comes
// out by a typed getter or by GetValue, which also narrows the validity interval it is handed.
// Expected defaults such as 1.5 for p_float come from the fixture's descriptor, so a change there
// must be matched here. Within a test the order counts, because later reads rely on values set
// earlier in the same body.
TEST_F(PB, AutoConstructedBlockHasTheDescriptorsDefaults) {
    ASSERT_NE(pb, nullptr);
    EXPECT_EQ(pb->GetDesc(), &TheBlockDesc());
    EXPECT_EQ(pb->ID(), 0);
    EXPECT_EQ(pb->GetOwner(), owner);
    EXPECT_EQ(pb->SuperClassID(), PARAMETER_BLOCK2_CLASS_ID);
    EXPECT_FLOAT_EQ(F(p_float), 1.5f);
    EXPECT_EQ(pb->GetInt(p_int), 3);
    EXPECT_EQ(pb->GetInt(p_bool), TRUE);
    EXPECT_FLOAT_EQ(F(p_pcnt), 0.5f);
    EXPECT_EQ(pb->GetInt(p_index), 2);
    EXPECT_EQ(pb->GetColor(p_color), Color(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(pb->GetAColor(p_acolor), AColor(0.0f, 1.0f, 0.0f, 0.5f));
    EXPECT_EQ(pb->GetPoint3(p_point3), Point3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(pb->GetPoint2(p_point2), Point2(0.25f, 0.75f));
    EXPECT_TRUE(pb->GetMatrix3(p_matrix).IsIdentity());
    EXPECT_STREQ(pb->GetStr(p_string), L"hello");
    EXPECT_STREQ(pb->GetStr(p_file), L"");
    EXPECT_EQ(pb->GetTimeValue(p_time), 160);
    EXPECT_EQ(pb->GetReferenceTarget(p_target), nullptr);
    EXPECT_EQ(pb->Count(p_floats), 2);
    EXPECT_FLOAT_EQ(F(p_floats, 0, 1), 1.0f);
    EXPECT_EQ(pb->Count(p_targets), 0);
    EXPECT_EQ(pb->Count(p_strings), 1);
    // A parameter that is no tab counts as one entry and an unknown id as none, while an empty tab
    // such as p_targets gives 0.
    EXPECT_EQ(pb->Count(p_float), 1);
    EXPECT_EQ(pb->Count(999), 0);
}

TEST_F(PB, EveryTypeTakesAndGivesBackItsValue) {
    Matrix3 m;
    m.SetTrans(Point3(4.0f, 5.0f, 6.0f));
    m.PreRotateZ(0.5f);
    auto* target = NewTarget(L"t");

    EXPECT_TRUE(pb->SetValue(p_float, 0, 2.25f));
    EXPECT_TRUE(pb->SetValue(p_int, 0, 7));
    EXPECT_TRUE(pb->SetValue(p_bool, 0, FALSE));
    EXPECT_TRUE(pb->SetValue(p_angle, 0, PI / 2));
    EXPECT_TRUE(pb->SetValue(p_world, 0, 12.5f));
    EXPECT_TRUE(pb->SetValue(p_color, 0, Color(0.1f, 0.2f, 0.3f)));
    EXPECT_TRUE(pb->SetValue(p_acolor, 0, AColor(0.4f, 0.5f, 0.6f, 0.7f)));
    EXPECT_TRUE(pb->SetValue(p_point3, 0, Point3(-1.0f, 0.0f, 8.0f)));
    EXPECT_TRUE(pb->SetValue(p_point2, 0, Point2(3.0f, -3.0f)));
    EXPECT_TRUE(pb->SetValue(p_matrix, 0, m));
    EXPECT_TRUE(pb->SetValue(p_string, 0, L"spine_01"));
    EXPECT_TRUE(pb->SetValue(p_file, 0, L"/tmp/a.rig"));
    EXPECT_TRUE(pb->SetValue(p_time, 0, 4800));
    EXPECT_TRUE(pb->SetValue(p_target, 0, static_cast<ReferenceTarget*>(target)));

    EXPECT_FLOAT_EQ(F(p_float), 2.25f);
    EXPECT_EQ(pb->GetInt(p_int), 7);
    EXPECT_EQ(pb->GetInt(p_bool), FALSE);
    EXPECT_FLOAT_EQ(F(p_angle), PI / 2);
    EXPECT_FLOAT_EQ(F(p_world), 12.5f);
    EXPECT_EQ(pb->GetColor(p_color), Color(0.1f, 0.2f, 0.3f));
    EXPECT_EQ(pb->GetAColor(p_acolor), AColor(0.4f, 0.5f, 0.6f, 0.7f));
    EXPECT_EQ(pb->GetPoint3(p_point3), Point3(-1.0f, 0.0f, 8.0f));
    EXPECT_EQ(pb->GetPoint2(p_point2), Point2(3.0f, -3.0f));
    EXPECT_TRUE(pb->GetMatrix3(p_matrix).Equals(m));
    EXPECT_STREQ(pb->GetStr(p_string), L"spine_01");
    EXPECT_STREQ(pb->GetStr(p_file), L"/tmp/a.rig");
    EXPECT_EQ(pb->GetTimeValue(p_time), 4800);
    EXPECT_EQ(pb->GetReferenceTarget(p_target), target);
    // The block references what it holds.
    EXPECT_NE(pb->FindRef(target), -1);

    // Colours as points and the alpha of colours set without one.
    EXPECT_EQ(pb->GetPoint3(p_color), Point3(0.1f, 0.2f, 0.3f));
    // p_acolor held alpha 0.7 from the set above. A colour without alpha replaces that with 1 and
    // does not keep the old alpha.
    EXPECT_TRUE(pb->SetValue(p_acolor, 0, Color(1.0f, 1.0f, 1.0f)));
    EXPECT_FLOAT_EQ(pb->GetAColor(p_acolor).a, 1.0f);
    EXPECT_EQ(pb->GetAColor(p_color), AColor(0.1f, 0.2f, 0.3f, 1.0f));
}

TEST_F(PB, StringsReadStayValidAcrossSeveralReads) {
    pb->SetValue(p_string, 0, L"first");
    pb->SetValue(p_file, 0, L"second");
    // Both pointers are fetched before either is compared. If the two reads shared one buffer, the
    // second would overwrite the first and a would read "second".
    const MCHAR* a = pb->GetStr(p_string);
    const MCHAR* b = pb->GetStr(p_file);
    EXPECT_STREQ(a, L"first");
    EXPECT_STREQ(b, L"second");
    // The cast picks the string overload, since a bare nullptr would fit the target overload as
    // well. A null string is stored as an empty one, so the read gives L"" and not null.
    EXPECT_TRUE(pb->SetValue(p_string, 0, static_cast<const MCHAR*>(nullptr)));
    EXPECT_STREQ(pb->GetStr(p_string), L"");
}

TEST_F(PB, PercentagesAreFractionsAndIndicesZeroBasedWithDisplayConversion) {
    const ParamDef& pcnt = pb->GetParamDef(p_pcnt);
    const ParamDef& idx = pb->GetParamDef(p_index);
    const ParamDef& ang = pb->GetParamDef(p_angle);
    // Stored 0.5 shows as 50 %; the range is declared in percent.
    EXPECT_FLOAT_EQ(pcnt.ToDisplay(F(p_pcnt)), 50.0f);
    // The upper limit is compared with display numbers, not stored ones: 100 here stands for a
    // stored 1.0.
    EXPECT_FLOAT_EQ(pcnt.range_high.f, 100.0f);
    EXPECT_TRUE(pb->SetValue(p_pcnt, 0, pcnt.FromDisplay(25.0f)));
    EXPECT_FLOAT_EQ(F(p_pcnt), 0.25f);
    // Index 2 (0-based) shows as 3.
    EXPECT_FLOAT_EQ(idx.ToDisplay(static_cast<float>(pb->GetInt(p_index))), 3.0f);
    // The conversion back takes 1 off: a shown 1 is the stored index 0, just as the stored 2 above
    // is shown as 3.
    EXPECT_EQ(static_cast<int>(idx.FromDisplay(1.0f)), 0);
    // Angles are radians, shown in degrees.
    EXPECT_NEAR(ang.ToDisplay(PI), 180.0f, 1e-4f);
    EXPECT_NEAR(ang.FromDisplay(90.0f), PI / 2, 1e-6f);
}

TEST_F(PB, WrongKindsAreRefusedAndLeaveTheBlockUnchanged) {
    const Matrix3 before = pb->GetMatrix3(p_matrix);
    struct Case {
        const char* what;
        bool ok;
    };
    auto* target = NewTarget(L"x");
    // The sets run while this array is being filled, in the order written, so the loop below
    // merely reports their results. The state checks after it therefore cover the whole batch of
    // attempts. p_floats has entries 0 and 1, which makes tab index 2 the first one past the end.
    const Case cases[] = {
        {"int into matrix", pb->SetValue(p_matrix, 0, 5) != FALSE},
        {"float into string", pb->SetValue(p_string, 0, 1.0f) != FALSE},
        {"point3 into float", pb->SetValue(p_float, 0, Point3(1, 1, 1)) != FALSE},
        {"string into int", pb->SetValue(p_int, 0, L"3") != FALSE},
        {"matrix into point3", pb->SetValue(p_point3, 0, Matrix3()) != FALSE},
        {"target into string", pb->SetValue(p_string, 0, static_cast<ReferenceTarget*>(target)) != FALSE},
        {"point2 into point3", pb->SetValue(p_point3, 0, Point2(1, 1)) != FALSE},
        {"unknown id", pb->SetValue(777, 0, 1.0f) != FALSE},
        {"tab index past the end", pb->SetValue(p_floats, 0, 1.0f, 2) != FALSE},
        {"negative tab index", pb->SetValue(p_floats, 0, 1.0f, -1) != FALSE},
        {"the block itself as target", pb->SetValue(p_target, 0, static_cast<ReferenceTarget*>(pb)) != FALSE},
    };
    for (const auto& c : cases) EXPECT_FALSE(c.ok) << c.what;
    EXPECT_TRUE(pb->GetMatrix3(p_matrix).Equals(before));
    EXPECT_STREQ(pb->GetStr(p_string), L"hello");
    EXPECT_EQ(pb->GetInt(p_int), 3);
    EXPECT_EQ(pb->Count(p_floats), 2);
    // A refused set must not notify the owner either, so its change counter is still 0.
    EXPECT_EQ(owner->changes, 0);

    // Reading into the wrong kind fails and leaves the output alone.
    Point3 p(9, 9, 9);
    Interval iv = FOREVER;
    EXPECT_FALSE(pb->GetValue(p_string, 0, p, iv));
    EXPECT_EQ(p, Point3(9, 9, 9));
    Matrix3 m;
    EXPECT_FALSE(pb->GetValue(p_float, 0, m, iv, 0));
    // Null means that the parameter holds no string at all, unlike an empty string, which is read
    // as L"".
    EXPECT_EQ(pb->GetStr(p_int), nullptr);
}

TEST_F(PB, IntsAndFloatsConvertIntoEachOther) {
    EXPECT_TRUE(pb->SetValue(p_float, 0, 4));
    EXPECT_FLOAT_EQ(F(p_float), 4.0f);
    // A float is rounded to the nearest int when it is stored: 2.6 becomes 3, where truncation
    // would give 2. The fraction is lost at that point, so the float read below gives 3.0 and not
    // 2.6.
    EXPECT_TRUE(pb->SetValue(p_int, 0, 2.6f));
    EXPECT_EQ(pb->GetInt(p_int), 3);
    EXPECT_FLOAT_EQ(pb->GetFloat(p_int), 3.0f);
    EXPECT_EQ(pb->GetInt(p_float), 4);
}

TEST_F(PB, TypedReadsGiveWhatTheFullValueGives) {
    // Parameters without an accessor are read in place, those with one through the full value: both give the
    // controller's value and narrow the validity alike, and convert ints and floats the same way.
    auto* c = new KeyedFloat;
    c->keys = {{0, 1.0f}, {100, 4.0f}};
    ASSERT_TRUE(pb->SetControllerByID(p_float, 0, c));
    auto* w = new KeyedFloat;
    w->keys = {{0, 2.0f}, {100, 3.0f}};
    // Entry 1 alone gets a controller. Entry 0 keeps its plain value, so the loop below reads the
    // same tab both with and without one.
    ASSERT_TRUE(pb->SetControllerByID(p_floats, 1, w));
    ASSERT_TRUE(pb->SetValue(p_matrix, 0, RotateZMatrix(0.5f)));
    for (auto [id, tab] : {std::pair<ParamID, int>{p_float, 0}, {p_floats, 1}, {p_floats, 0}, {p_int, 0}, {p_world, 0}}) {
        // The times fall before the first key, on it, between the keys, on the last key and past
        // it.
        for (TimeValue t : {-10, 0, 37, 100, 250}) {
            // GetValue narrows the interval passed in, so the three reads start from their own
            // FOREVER. With a shared one, a read that forgot to narrow would go unnoticed.
            Interval full = FOREVER, typed = FOREVER, asInt = FOREVER;
            PB2Value v;
            ASSERT_TRUE(pb->GetValue(id, t, v, full, tab));
            float f = -1.0f;
            int i = -1;
            ASSERT_TRUE(pb->GetValue(id, t, f, typed, tab));
            ASSERT_TRUE(pb->GetValue(id, t, i, asInt, tab));
            // The full value is read from v.i for an int parameter and from v.f for the float
            // ones. The expected int is the rounded float, the same rule as for a set.
            const bool isInt = id == p_int;
            EXPECT_FLOAT_EQ(f, isInt ? static_cast<float>(v.i) : v.f) << id << " at " << t;
            EXPECT_EQ(i, isInt ? v.i : static_cast<int>(std::lround(v.f))) << id << " at " << t;
            EXPECT_EQ(typed, full) << id << " at " << t;
            EXPECT_EQ(asInt, full) << id << " at " << t;
        }
    }
    Interval iv = FOREVER;
    Matrix3 m;
    PB2Value v;
    ASSERT_TRUE(pb->GetValue(p_matrix, 0, m, iv));
    ASSERT_TRUE(pb->GetValue(p_matrix, 0, v, iv));
    // The matrix is compared exactly, because both reads should deliver the same stored numbers.
    EXPECT_EQ(m, v.m);
    Point3 p;
    EXPECT_FALSE(pb->GetValue(p_float, 0, p, iv));  // a float is no point
}

TEST_F(PB, ValuesAsPB2ValueAndTheReadOnlyPath) {
    PB2Value v = PB2Value::Float(6.0f);
    EXPECT_TRUE(pb->SetValue(p_world, 0, v));
    Interval iv = FOREVER;
    PB2Value out;
    ASSERT_TRUE(pb->GetValue(p_world, 0, out, iv));
    EXPECT_FLOAT_EQ(out.f, 6.0f);

    // A read-only parameter refuses the checked path (UI, scripts) but not the owner's own code.
    EXPECT_FALSE(pb->SetValueChecked(p_readonly, 0, PB2Value::Int(1)));
    EXPECT_EQ(pb->GetInt(p_readonly), 9);
    // The same parameter that just refused SetValueChecked takes a plain SetValue, so the
    // read-only rule is enforced on the checked path and not in the store itself.
    EXPECT_TRUE(pb->SetValue(p_readonly, 0, 1));
    EXPECT_EQ(pb->GetInt(p_readonly), 1);
}

TEST_F(PB, ParameterDirectory) {
    EXPECT_EQ(pb->NumParams(), TheBlockDesc().Count());
    EXPECT_EQ(pb->IDtoIndex(p_string), 12);
    EXPECT_EQ(pb->IndextoID(12), p_string);
    EXPECT_EQ(pb->IndextoID(-1), -1);
    // NumParams() is one past the last index, so this and the -1 above test both ends of the valid
    // range.
    EXPECT_EQ(pb->IndextoID(pb->NumParams()), -1);
    EXPECT_EQ(pb->GetParameterType(p_targets), TYPE_REFTARG_TAB);
    EXPECT_EQ(pb->GetParamDef(p_floats).type & TYPE_TAB, TYPE_TAB);
    // GetParamDef gives a definition even for an unknown id, marked by ID -1, so callers test the
    // ID. FindParamDef returns a pointer instead, null when the name is not found.
    EXPECT_EQ(pb->GetParamDef(12345).ID, -1);
    // Names are matched without regard to case: "AMOUNT" and "amount" both find a definition.
    ASSERT_NE(TheBlockDesc().FindParamDef(L"AMOUNT"), nullptr);
    EXPECT_EQ(TheBlockDesc().FindParamDef(L"amount")->ID, p_float);
    EXPECT_EQ(TheBlockDesc().FindParamDef(L"nothing"), nullptr);
    EXPECT_EQ(pb->GetLocalName(), WStr(L"Parameters"));
    EXPECT_EQ(pb->GetLocalName(p_float), WStr(L"Amount"));
    EXPECT_EQ(pb->GetLocalName(p_int), WStr(L"count"));  // no local name: the internal name
}

TEST_F(PB, AccessorGetComputesTheValueAndNarrowsValidity) {
    Interval iv = FOREVER;
    float f = 0.0f;
    ASSERT_TRUE(pb->GetValue(p_computed, 10, f, iv));
    EXPECT_FLOAT_EQ(f, 52.0f);
    // The interval shrinks from FOREVER to the single time 10, so a caller that keeps the 52 must
    // ask again for time 11.
    EXPECT_EQ(iv, Interval(10, 10));
}

TEST_F(PB, OwnersReferenceParameterLivesInTheOwner) {
    auto* t = NewTarget(L"own");
    EXPECT_TRUE(pb->SetValue(p_owned, 0, static_cast<ReferenceTarget*>(t)));
    // The set lands in the owner's own member, and the block reads it back from there. The block
    // makes no reference of its own, so FindRef on it cannot find the target.
    EXPECT_EQ(owner->extra, t);
    EXPECT_EQ(pb->GetReferenceTarget(p_owned), t);
    EXPECT_EQ(pb->FindRef(t), -1);  // not a reference of the block
}

TEST_F(PB, WeakTargetIsClearedWhenItIsDeleted) {
    auto* t = new Target(L"weak");
    t->IncKeepAlive();
    EXPECT_TRUE(pb->SetValue(p_weak, 0, static_cast<ReferenceTarget*>(t)));
    EXPECT_EQ(pb->GetReferenceTarget(p_weak), t);
    EXPECT_EQ(pb->FindRef(t), -1);  // held without a reference
    t->DecKeepAlive();
    t->DeleteMe();
    // DeleteMe may leave the deletion pending, so the queue is flushed before the check. The block
    // has no reference to the target, yet it must give null afterwards and not a pointer to a
    // deleted object.
    OrvaneSDK::FlushDeferredDeletions();
    EXPECT_EQ(pb->GetReferenceTarget(p_weak), nullptr);
}
