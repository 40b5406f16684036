// Published functions called from OrvaneScript: core interfaces by name, mixins on objects, keyword defaults,
// index, angle, percentage and enumeration conversions, properties, and the errors scripts see.
#include "fp_fixture.h"

#include <orvane/node.h>

namespace fptest {
namespace {

using OrvaneSDK::Script::Args;
using OrvaneSDK::Script::Value;

TEST_F(FPTest, CoreInterfaceFunctionsWithKeywordDefaultsAndConversions)
{
    struct Case {
        const wchar_t* script;
        const wchar_t* value;
    };
    const Case cases[] = {
        {L"FPTestCore.Add 2 40", L"42"},
        {L"fptestcore.add -1 1", L"0"},
        {L"FPTestCore.Scale [1,2,3]", L"[2,4,6]"},                 // factor defaults to 2
        {L"FPTestCore.Scale [1,2,3] factor:0.5", L"[0.5,1,1.5]"},
        {L"FPTestCore.PickIndex #(5, 9, 1)", L"2"},                // 0-based 1 comes back as 2
        {L"FPTestCore.PickIndex #(5, 9, 1) start:3", L"3"},        // start 3 is 0-based 2 inside
        {L"FPTestCore.PickIndex #()", L"0"},                       // -1 inside
        {L"FPTestCore.Describe #corner", L"\"kind=2 angle=0.500\""},
        {L"FPTestCore.Describe #Linear angle:90", L"\"kind=7 angle=1.570\""},  // degrees in, radians inside
        {L"FPTestCore.Describe 5", L"\"kind=5 angle=0.500\""},     // a plain code passes as it is
        {L"FPTestCore.KindOf 3", L"#Smooth"},
        {L"FPTestCore.KindOf 99", L"99"},                          // a code without a name stays a number
        {L"FPTestCore.CountNodes #()", L"0"},
        {L"FPTestCore.CountNodes #(undefined, undefined)", L"0"},
        {L"FPTestCore.Echo #(1, \"a\", #b)", L"#(1, \"a\", #b)"},
        {L"FPTestCore.Maybe false", L"undefined"},                 // a result the function did not set
        {L"FPTestCore.Maybe true", L"undefined"},                  // a null node
        {L"at time 10 FPTestCore.TimeSeen()", L"10f"},
        {L"FPTestCore.TypeOf \"x\"", L"8"},                      // "any value" arrives as its own type
        {L"FPTestCore.TypeOf 1.5", L"0"},
        {L"FPTestCore.TypeOf (Point())", L"17"},
        {L"FPTestCore.TypeOf #(1, 2)", L"2110"},                   // TYPE_FPVALUE_TAB
        {L"f = FPTestCore.Add; f 3 4", L"7"},                      // a function as a value
        {L"FPTestCore", L"<Interface:FPTestCore>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Val(c.script), c.value) << U8(c.script);
}

TEST_F(FPTest, PercentagesAndRangesOfKeywordArguments)
{
    Val(L"FPTestCore.Maybe false weight:25");
    EXPECT_FLOAT_EQ(Core().lastWeight, 0.25f);
    Val(L"FPTestCore.Maybe false");
    EXPECT_FLOAT_EQ(Core().lastWeight, 0.5f);
    Core().lastWeight = -1.0f;
    EXPECT_EQ(Err(L"FPTestCore.Maybe false weight:150"),
              L"-- Runtime error: Value out of range for Maybe weight (0.0 to 1.0): 150");
    EXPECT_FLOAT_EQ(Core().lastWeight, -1.0f);  // refused before the call
}

TEST_F(FPTest, PropertiesGetSetReadOnlyAndEnumerations)
{
    EXPECT_EQ(Val(L"FPTestCore.count = 5; FPTestCore.count"), L"5");
    EXPECT_EQ(Core().count, 5);
    EXPECT_EQ(Val(L"FPTestCore.ratio"), L"25.0");  // a fraction shown as a percentage
    EXPECT_EQ(Err(L"FPTestCore.ratio = 1"), L"-- Runtime error: Cannot assign to read-only property: ratio");
    EXPECT_EQ(Val(L"FPTestCore.kind"), L"#Smooth");
    EXPECT_EQ(Val(L"FPTestCore.kind = #linear; FPTestCore.kind"), L"#Linear");
    EXPECT_EQ(Core().kind, 7);
    EXPECT_EQ(Err(L"FPTestCore.kind = #bezier"),
              L"-- Runtime error: Not a name of the enumeration (#Smooth, #Corner, #Linear): #bezier");
    EXPECT_EQ(Core().kind, 7);
}

TEST_F(FPTest, ScriptErrorsOfCalls)
{
    struct Case {
        const wchar_t* script;
        const wchar_t* error;
    };
    const Case cases[] = {
        {L"FPTestCore.Add 1", L"-- Argument count error: Add wanted 2, got 1"},
        {L"FPTestCore.Add 1 2 3", L"-- Argument count error: Add wanted 2, got 3"},
        {L"FPTestCore.Add 1 \"x\"", L"-- Unable to convert: \"x\" to type: Integer"},
        {L"FPTestCore.Scale 1", L"-- Unable to convert: 1 to type: Point3"},
        {L"FPTestCore.Scale [1,2,3] factor:\"big\"", L"-- Unable to convert: \"big\" to type: Float"},
        {L"FPTestCore.CountNodes 1", L"-- Unable to convert: 1 to type: Array of Node"},
        {L"FPTestCore.CountNodes #(1)", L"-- Unable to convert: 1 to type: Node"},
        {L"FPTestCore.Describe \"round\"", L"-- Runtime error: Not a name of the enumeration (#Smooth, #Corner, "
                                           L"#Linear): \"round\""},
        {L"FPTestCore.Missing()", L"-- Runtime error: No such function in interface FPTestCore: Missing (id 4)"},
        {L"FPTestCore.Fail()", L"-- Runtime error: Function failed in interface FPTestCore: Fail (id 5)"},
        {L"FPTestCore.Nothing 1", L"-- Unknown property: \"Nothing\" in <Interface:FPTestCore>"},
        {L"FPTestCore.Nothing", L"-- Unknown property: \"Nothing\" in <Interface:FPTestCore>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Err(c.script), c.error) << U8(c.script);

    // A function that reads more arguments than it declares: the argument array's exception, as a script error
    // that try/catch sees.
    std::wstring e = Err(L"FPTestCore.ReadsTooMuch 1");
    EXPECT_EQ(e.rfind(L"-- Runtime error: Argument array index out of range", 0), 0u) << U8(e);
    EXPECT_EQ(Out(L"try (FPTestCore.ReadsTooMuch 1) catch (print \"caught\")"), L"\"caught\"\n");
}

TEST_F(FPTest, MixinsOnObjectsByInterfaceAndDirectly)
{
    EXPECT_EQ(Val(L"t = FP_Thing(); classOf t"), L"FP_Thing");
    EXPECT_EQ(Val(L"superClassOf t"), L"helper");
    EXPECT_EQ(Val(L"t.interface.Poke()"), L"1");
    EXPECT_EQ(Val(L"t.Poke times:3"), L"4");        // the object's own functions, without naming the interface
    EXPECT_EQ(Val(L"t.level = 2; t.interface.level"), L"2");
    EXPECT_EQ(Val(L"t.interface"), L"<Interface:interface>");
    // The other class publishes the same interface id with its own descriptor.
    EXPECT_EQ(Val(L"o = FP_Other(); o.Nudge 5"), L"5");
    EXPECT_EQ(Val(L"o.otherface.Nudge 1"), L"6");
    EXPECT_EQ(Err(L"o.Poke()"), L"-- Unknown property: \"Poke\" in " + Val(L"o"));
    EXPECT_EQ(Err(L"o.Nudge()"), L"-- Argument count error: Nudge wanted 1, got 0");

    // A static interface belongs to the class; it is no mixin of the objects.
    EXPECT_EQ(Val(L"FP_Thing.tools.Twice 21"), L"42");
    EXPECT_EQ(Val(L"FP_Thing.classID"), L"#(" + std::to_wstring(TEST_THING_CLASS_ID.PartA()) + L", 1)");
    EXPECT_EQ(Err(L"t.Twice 1"), L"-- Unknown property: \"Twice\" in $Thing");

    // Interfaces of deleted objects are not reachable.
    Val(L"i = t.interface; delete t");
    EXPECT_EQ(Err(L"i.Poke()"), L"-- Runtime error: Attempt to access deleted scene object");
}

TEST_F(FPTest, ResultsOfExecutedScriptTextAsFPValues)
{
    FPValue v;
    ASSERT_TRUE(ExecuteOrvaneScriptScript(L"1 + 2", true, &v));
    EXPECT_EQ(v.type, TYPE_INT);
    EXPECT_EQ(v.GetInt(), 3);
    ASSERT_TRUE(ExecuteOrvaneScriptScript(L"\"ab\" + \"c\"", true, &v));
    EXPECT_EQ(v.type, TYPE_STRING);  // 8
    EXPECT_STREQ(v.GetString(), L"abc");
    ASSERT_TRUE(ExecuteOrvaneScriptScript(L"[1,2,3]", true, &v));
    EXPECT_EQ(v.GetPoint3(), Point3(1, 2, 3));
    ASSERT_TRUE(ExecuteOrvaneScriptScript(L"p = Point name:\"R\"", true, &v));
    ASSERT_EQ(v.type, TYPE_INODE);
    ASSERT_NE(v.GetNode(), nullptr);
    EXPECT_STREQ(v.GetNode()->GetName(), L"R");
    ASSERT_TRUE(ExecuteOrvaneScriptScript(L"#(1, true)", true, &v));
    ASSERT_EQ(v.TabCount(), 2);
    EXPECT_EQ(v.TabItem(1).type, TYPE_BOOL);
    ASSERT_TRUE(ExecuteOrvaneScriptScript(L"undefined", true, &v));
    EXPECT_TRUE(v.IsVoid());
}

TEST_F(FPTest, ByReferenceArgumentsWriteBack)
{
    struct Case {
        const wchar_t* script;
        const wchar_t* value;
    };
    const Case cases[] = {
        {L"n = 5; FPTestCore.Bump &n; n", L"6"},
        {L"m = undefined; FPTestCore.Bump &m; m", L"1"},                // nothing in: the type's zero
        {L"n = 1; k = 10; FPTestCore.Bump &n step:&k; #(n, k)", L"#(11, 11)"},  // a keyword by reference
        {L"a = #(1, 9); FPTestCore.Bump &a[2]; a", L"#(1, 10)"},
        {L"p = [1, 2, 3]; FPTestCore.Bump &p.x; p", L"[2,2,3]"},         // a point's component, copied back
        {L"(local c = 7; FPTestCore.Bump &c; c)", L"8"},                  // a local of the block
        {L"n = 5; FPTestCore.Bump n; n", L"5"},                           // a plain value: no write-back
        {L"i = 0; v = FPTestCore.MinAt #(4, 2, 8) &i; #(v, i)", L"#(2, 2)"},  // the index comes back 1-based
        {L"f = FPTestCore.MinAt; j = 0; f #(3, 1) &j; j", L"2"},         // through a function value
    };
    for (const Case& c : cases)
        EXPECT_EQ(Val(c.script), c.value) << U8(c.script);
}

TEST_F(FPTest, ByReferenceArgumentsRefusedWhereNothingWritesBack)
{
    // A failed call writes nothing back.
    EXPECT_EQ(Err(L"n = 100; FPTestCore.Bump &n"), L"-- Runtime error: Function failed in interface FPTestCore: Bump (id 30)");
    EXPECT_EQ(Val(L"n"), L"100");
    // & before an argument that is not by reference, or for callees that cannot write back.
    EXPECT_EQ(Err(L"x = 1; FPTestCore.Add 1 &x"),
              L"-- Runtime error: Not a by-reference parameter of Add: b takes no argument with &, got: &x");
    EXPECT_EQ(Err(L"print &x"),
              L"-- Runtime error: Only a by-reference parameter of a published function takes an argument with &, "
              L"got: &x");
    EXPECT_EQ(Err(L"fn twice v = v * 2; twice &x"),
              L"-- Runtime error: Only a by-reference parameter of a published function takes an argument with &, "
              L"got: &x");
    // The value in the place still has to fit the parameter.
    EXPECT_EQ(Err(L"s = \"a\"; FPTestCore.Bump &s"), L"-- Unable to convert: \"a\" to type: Integer");
}

TEST_F(FPTest, PrimitivesRegisteredByPlugins)
{
    OrvaneSDK::ScriptBridge::RegisterPrimitive(L"FPTestPrim", [](Engine&, Args& a) {
        a.CheckCount(L"FPTestPrim", 2);
        if (!OrvaneSDK::ScriptBridge::IsNodeValue(a[0]))
            throw OrvaneSDK::Script::RuntimeError(L"Expected a Node for the first argument, in function FPTestPrim");
        INode* n = OrvaneSDK::ScriptBridge::ToNode(a[0]);
        if (!n)
            throw OrvaneSDK::Script::RuntimeError(L"Expected a valid Node for Start Joint, in function FPTestPrim");
        return OrvaneSDK::ScriptBridge::FromNode(n);
    });
    EXPECT_EQ(Err(L"FPTestPrim 1"), L"-- Argument count error: FPTestPrim wanted 2, got 1");
    EXPECT_EQ(Err(L"FPTestPrim 1 2"), L"-- Runtime error: Expected a Node for the first argument, in function FPTestPrim");
    EXPECT_EQ(Val(L"p = Point name:\"J\"; FPTestPrim p 2"), L"$J");
    EXPECT_EQ(Err(L"delete p; FPTestPrim p 2"),
              L"-- Runtime error: Expected a valid Node for Start Joint, in function FPTestPrim");
    OrvaneSDK::Script::Registry::Instance().Remove(L"FPTestPrim");
}

}  // namespace
}  // namespace fptest
