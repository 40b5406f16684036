// FPValue and FPParams: what each type holds, copies, tabs and the argument array's out-of-range exception.
#include "fp_fixture.h"

#include <orvane/node.h>

#include <cmath>
#include <limits>

namespace fptest {
namespace {

TEST(FPValueTest, TypeCodesAreTheOnesScriptsAndFilesUse)
{
    EXPECT_EQ(TYPE_ENUM, 45);
    EXPECT_EQ(TYPE_VOID, 46);
    EXPECT_EQ(TYPE_QUAT, 49);
    EXPECT_EQ(TYPE_CONTROL, 55);
    EXPECT_EQ(TYPE_HWND, 67);
    EXPECT_EQ(TYPE_POINT3_BV, 0x2003);
    EXPECT_EQ(TYPE_BITARRAY_BV, 0x2033);
    EXPECT_EQ(TYPE_INODE_TAB, 0x811);
    EXPECT_EQ(fp_base_type(TYPE_QUAT_TAB_BV), TYPE_QUAT);
    EXPECT_TRUE(fp_is_tab(TYPE_INT_TAB_BR));
    EXPECT_EQ(fp_strip_passing(TYPE_INT_TAB_BR), TYPE_INT_TAB);
}

TEST(FPValueTest, LoadStoresByTheTypeAndReadsConvert)
{
    struct Case {
        FPValue v;
        int i;
        double f;
    };
    const Case cases[] = {
        {FPValue(TYPE_INT, 7), 7, 7.0},
        {FPValue(TYPE_INDEX, 0), 0, 0.0},          // 0-based inside
        {FPValue(TYPE_BOOL, true), 1, 1.0},
        {FPValue(TYPE_FLOAT, 2.75f), 2, 2.75},     // int reads truncate
        {FPValue(TYPE_FLOAT, -2.75), -2, -2.75},
        {FPValue(TYPE_INT, 2.9), 2, 2.0},          // a float loaded into an int type truncates
        {FPValue(TYPE_ANGLE, 1.5f), 1, 1.5},       // radians stay radians
        {FPValue(TYPE_TIMEVALUE, 4800), 4800, 4800.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.v.GetInt(), c.i) << c.v.type;
        EXPECT_DOUBLE_EQ(c.v.GetDouble(), c.f) << c.v.type;
    }
    // Huge floats clamp instead of overflowing.
    EXPECT_EQ(FPValue(TYPE_FLOAT, 1e30).GetInt(), std::numeric_limits<int>::max());
    EXPECT_EQ(FPValue(TYPE_FLOAT, std::nan("")).GetInt(), 0);
}

TEST(FPValueTest, ValueTypesAreCopiedNotShared)
{
    FPValue a(TYPE_POINT3_BV, Point3(1, 2, 3));
    FPValue b = a;
    a.Load(TYPE_POINT3_BV, Point3(9, 9, 9));
    EXPECT_EQ(b.GetPoint3(), Point3(1, 2, 3));

    FPValue s(TYPE_STRING, L"abc");
    FPValue copy = s;
    s.Free();
    EXPECT_TRUE(s.IsVoid());
    EXPECT_STREQ(copy.GetString(), L"abc");
    EXPECT_STREQ(s.GetString(), L"");

    Matrix3 m;
    m.SetTrans(Point3(4, 5, 6));
    FPValue mv(TYPE_MATRIX3_BV, m);
    FPValue mc = mv;
    mv.Free();
    EXPECT_EQ(mc.GetMatrix3().GetTrans(), Point3(4, 5, 6));

    BitArray bits(10);
    bits.Set(3);
    FPValue bv(TYPE_BITARRAY_BV, bits);
    EXPECT_EQ(bv.GetBitArray()[3], 1);
    EXPECT_EQ(bv.GetBitArray().GetSize(), 10);

    FPValue nested(TYPE_FPVALUE, FPValue(TYPE_INT, 5));
    FPValue nestedCopy = nested;
    ASSERT_NE(nestedCopy.GetFPValue(), nullptr);
    EXPECT_EQ(nestedCopy.GetFPValue()->GetInt(), 5);
    EXPECT_NE(nestedCopy.GetFPValue(), nested.GetFPValue());
    // Loading a value into itself keeps it.
    nested.Load(TYPE_FPVALUE, nested);
    ASSERT_NE(nested.GetFPValue(), nullptr);
    EXPECT_EQ(nested.GetFPValue()->GetFPValue()->GetInt(), 5);
}

TEST(FPValueTest, AnAnyValueThatHoldsNoneReadsAsNone)
{
    // A keyword parameter of type "any value" that the caller left out holds no value: every reader answers the
    // zero of its kind.
    FPValue none;
    none.Load(TYPE_FPVALUE, nullptr);
    EXPECT_EQ(none.GetFPValue(), nullptr);
    EXPECT_EQ(none.GetHWND(), nullptr);
    EXPECT_EQ(none.GetInt64(), 0);
    EXPECT_EQ(none.GetDouble(), 0.0);
    EXPECT_EQ(none.GetPoint3(), Point3(0, 0, 0));
    EXPECT_STREQ(none.GetString(), L"");
    EXPECT_EQ(none.GetTSTR(), L"");
    EXPECT_EQ(none.GetAnimatable(), nullptr);
    EXPECT_EQ(none.GetNode(), nullptr);
    EXPECT_EQ(none.GetInterface(), nullptr);
    EXPECT_EQ(none.GetClassDesc(), nullptr);
    EXPECT_EQ(none.GetMatrix3().GetTrans(), Point3(0, 0, 0));
    EXPECT_EQ(none.GetBitArray().GetSize(), 0);
    EXPECT_EQ(none.GetInterval().Start(), FPValue().GetInterval().Start());
}

TEST(FPValueTest, WholeStringKeepsNullCharacters)
{
    // GetString ends at the first null character; GetTSTR hands the whole text on (also from a nested
    // value), so that a callee can refuse such a text instead of using the part before the null.
    const std::wstring text = std::wstring(L"a.rig") + L'\0' + L"x";
    const FPValue s(TYPE_FILENAME, text);
    EXPECT_STREQ(s.GetString(), L"a.rig");
    EXPECT_EQ(s.GetTSTR(), text);
    EXPECT_EQ(FPValue(TYPE_FPVALUE, s).GetTSTR(), text);
    EXPECT_EQ(FPValue(TYPE_INT, 3).GetTSTR(), L"");
    FPParams args{s};
    EXPECT_EQ(args.GetTSTR(0), text);
}

TEST(FPValueTest, ReadingAnotherKindGivesAZeroValue)
{
    FPValue s(TYPE_STRING, L"12");
    EXPECT_EQ(s.GetInt(), 0);
    EXPECT_EQ(s.GetNode(), nullptr);
    EXPECT_EQ(s.GetPoint3(), Point3(0, 0, 0));
    FPValue i(TYPE_INT, 3);
    EXPECT_STREQ(i.GetString(), L"");
    EXPECT_EQ(i.GetMatrix3().GetTrans(), Point3(0, 0, 0));
    EXPECT_EQ(i.GetScriptValue(), nullptr);
    // A quaternion reads as its matrix and an angle-axis as its quaternion.
    Quat q(AngAxis(Point3(0, 0, 1), 0.5f));
    FPValue aa(TYPE_ANGAXIS, AngAxis(Point3(0, 0, 1), 0.5f));
    EXPECT_NEAR(aa.GetQuat().w, q.w, 1e-6);
    EXPECT_NEAR(aa.GetQuat().z, q.z, 1e-6);
}

TEST(FPValueTest, TabsHoldElementsOfTheBaseType)
{
    Tab<int> ints;
    ints.Append(4);
    ints.Append(5);
    FPValue v(TYPE_INDEX_TAB, ints);
    EXPECT_TRUE(v.IsTab());
    EXPECT_EQ(v.BaseType(), TYPE_INDEX);
    ASSERT_EQ(v.TabCount(), 2);
    EXPECT_EQ(v.TabItem(1).type, TYPE_INDEX);
    EXPECT_EQ(v.GetIntTab()[1], 5);
    EXPECT_THROW(v.TabItem(2), FPParamsOutOfRange);
    EXPECT_THROW(v.TabItem(-1), FPParamsOutOfRange);

    FPValue strings;
    strings.LoadTab(TYPE_STRING);
    strings.Append(FPValue(TYPE_STRING, L"a"));
    strings.Append(FPValue(TYPE_TSTR, L"b"));  // takes the tab's element type
    EXPECT_EQ(strings.type, TYPE_STRING_TAB);
    EXPECT_EQ(strings.TabItem(1).type, TYPE_STRING);
    EXPECT_EQ(strings.GetStringTab()[1], WStr(L"b"));

    // Elements take the tab's type: numbers convert, other kinds become zero values, "any value" tabs keep them.
    FPValue floats;
    floats.LoadTab(TYPE_FLOAT_TAB);
    floats.Append(FPValue(TYPE_INT, 3));
    floats.Append(FPValue(TYPE_POINT3, Point3(1, 2, 3)));
    EXPECT_FLOAT_EQ(floats.TabItem(0).GetFloat(), 3.0f);
    EXPECT_EQ(floats.TabItem(1).type, TYPE_FLOAT);
    EXPECT_FLOAT_EQ(floats.TabItem(1).GetFloat(), 0.0f);
    FPValue any;
    any.LoadTab(TYPE_FPVALUE_TAB);
    any.Append(FPValue(TYPE_STRING, L"s"));
    EXPECT_EQ(any.TabItem(0).type, TYPE_STRING);
}

TEST(FPParamsTest, MissingArgumentsThrowTheOutOfRangeException)
{
    FPParams p{FPValue(TYPE_INT, 1)};
    EXPECT_EQ(p.GetInt(0), 1);
    try {
        p.GetInt(1);
        FAIL() << "no exception";
    } catch (const FPParamsOutOfRange& e) {
        EXPECT_EQ(e.index, 1);
        EXPECT_EQ(e.count, 1);
        EXPECT_NE(std::string(e.what()).find("out of range"), std::string::npos);
    }
    EXPECT_THROW(p[-1], std::out_of_range);
    FPParams empty;
    EXPECT_THROW(empty.GetNode(0), FPParamsOutOfRange);
}

}  // namespace
}  // namespace fptest
