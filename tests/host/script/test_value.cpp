// Matrix values: each value holds its matrix as it was made, whatever happens to the copies made of it and to the
// boxes other matrix values give back and take again.
#include <orvane/matrix3.h>
#include <orvane/scriptvalue.h>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace OrvaneSDK::Script {
namespace {

// A matrix told apart by one number: its translation (k, 2k, 3k) over the identity.
::Matrix3 Numbered(float k)
{
    ::Matrix3 m;
    m.SetTrans(Point3(k, 2 * k, 3 * k));
    return m;
}
Value NumberedValue(float k) { return Value::Matrix3(Numbered(k)); }

// Whether the value still holds the matrix numbered k.
::testing::AssertionResult Holds(const Value& v, float k)
{
    if (v.kind() != Kind::Matrix3)
        return ::testing::AssertionFailure() << "not a matrix";
    const Point3 t = v.AsMatrix3().GetTrans();
    if (!(v.AsMatrix3() == Numbered(k)))
        return ::testing::AssertionFailure() << "holds the matrix at [" << t.x << "," << t.y << "," << t.z << "]";
    return ::testing::AssertionSuccess();
}

// Makes and drops many matrices, so that every box given back is taken again and overwritten.
void Churn()
{
    for (int i = 0; i < 200; ++i) {
        std::vector<Value> burst;
        for (int j = 0; j < 40; ++j)
            burst.push_back(NumberedValue(1000.0f + float(j)));
    }
}

TEST(MatrixValueTest, CopiesAndAssignmentsKeepTheirMatrixWhileOthersComeAndGo)
{
    Value a = NumberedValue(1);
    {
        Value copy = a;  // dropped first: the box stays with a
    }
    Value b = NumberedValue(2);
    Value c = b;
    c = a;  // b keeps its box, a's is shared
    Value& self = a;
    a = self;  // assigned to itself
    Value d = NumberedValue(4);
    d = std::move(d);  // moved to itself
    Value e = NumberedValue(5);
    Value f = std::move(e);
    Value g = NumberedValue(6);
    g = std::move(f);  // g's box given back
    Value h = Value::Integer(7);
    h = b;  // another kind becomes a matrix
    Value i = NumberedValue(8);
    i = Value::Integer(9);  // a matrix becomes another kind
    Churn();
    EXPECT_TRUE(Holds(a, 1));
    EXPECT_TRUE(Holds(b, 2));
    EXPECT_TRUE(Holds(c, 1));
    EXPECT_TRUE(Holds(d, 4));
    EXPECT_EQ(e.kind(), Kind::Undefined);
    EXPECT_EQ(f.kind(), Kind::Undefined);
    EXPECT_TRUE(Holds(g, 5));
    EXPECT_TRUE(Holds(h, 2));
    EXPECT_EQ(i.kind(), Kind::Integer);
    EXPECT_EQ(i.AsInteger(), 9);
}

TEST(MatrixValueTest, AMatrixTakenOutOfTheArrayItEndsKeepsItsBox)
{
    // The value assigned to is the array's only holder: the array ends while its item is moved out of it.
    Value v = Value::Array({NumberedValue(1), NumberedValue(2)});
    v = std::move(v.AsArray()[1]);
    Churn();
    EXPECT_TRUE(Holds(v, 2));
    Value w = Value::Array({NumberedValue(3)});
    w = w.AsArray()[0];  // copied out of the array it ends
    Churn();
    EXPECT_TRUE(Holds(w, 3));
}

TEST(MatrixValueTest, ArraysGrowingAndCopiedKeepEveryItemsMatrix)
{
    // Growing moves the items to a new block; copies share the boxes with the array they came from.
    ArrayData items;
    for (int k = 0; k < 100; ++k)
        items.push_back(NumberedValue(float(k)));
    ArrayData copy = items;
    items.erase(items.begin(), items.begin() + 50);
    Churn();
    for (int k = 0; k < 100; ++k)
        EXPECT_TRUE(Holds(copy[size_t(k)], float(k))) << k;
    for (int k = 50; k < 100; ++k)
        EXPECT_TRUE(Holds(items[size_t(k - 50)], float(k))) << k;
}

TEST(MatrixValueTest, AMatrixWrittenInPlaceNeverChangesAnotherValue)
{
    Value only = NumberedValue(1);
    only.OwnMatrix3() = Numbered(2);  // the only holder: written in its own box
    EXPECT_TRUE(Holds(only, 2));

    Value shared = NumberedValue(3);
    Value other = shared;
    shared.OwnMatrix3() = Numbered(4);  // shared: a box of its own first
    EXPECT_TRUE(Holds(shared, 4));
    EXPECT_TRUE(Holds(other, 3));

    Value number = Value::Integer(5);
    EXPECT_TRUE(number.OwnMatrix3() == ::Matrix3());  // another kind becomes the identity
    EXPECT_EQ(number.kind(), Kind::Matrix3);
    Churn();
    EXPECT_TRUE(Holds(only, 2));
    EXPECT_TRUE(Holds(other, 3));
}

}  // namespace
}  // namespace OrvaneSDK::Script
