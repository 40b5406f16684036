// A node's properties read at one place of a script again and again: the place keeps the reader it chose, and what
// it answers is what the engine's whole read (getProperty) answers, whatever time, coordinate system or object
// it meets there.
#include <orvane/scriptengine.h>

#include <gtest/gtest.h>

#include "bridge_fixture.h"

#include <QString>

namespace {

class NodePropertySiteTest : public BridgeScriptTest {};

}  // namespace

// $B is below $A and animated; `siteRead` holds one place per property, `wholeRead` reads the same through
// getProperty.
TEST_F(NodePropertySiteTest, OneSiteAnswersAsTheWholeReadAtEveryTimeSystemAndObject)
{
    Run(L"Point name:\"A\"; Point name:\"B\"; $A.pos = [0, 0, 5]; $B.parent = $A;"
        L" with animate on (at time 0 $B.pos = [1, 0, 0]; at time 10 ($B.pos = [3, 0, 0]; $B.scale = [2, 2, 2]))");
    Run(L"fn siteRead o = #(o.transform, o.pos, o.position, o.rotation, o.scale);"
        L" fn wholeRead o = #(getProperty o #transform, getProperty o #pos, getProperty o #position,"
        L" getProperty o #rotation, getProperty o #scale)");
    struct Case {
        const wchar_t* script;
        const wchar_t* output;
    };
    const Case cases[] = {
        // The time and the coordinate system of each call, not of the first one.
        {L"(print ((at time 0 (siteRead $B)) as string == (at time 0 (wholeRead $B)) as string);"
         L" print ((at time 10 (siteRead $B)) as string == (at time 10 (wholeRead $B)) as string);"
         L" print (at time 10 (siteRead $B))[2]; print (at time 0 (siteRead $B))[2];"
         L" print (in coordsys parent (at time 10 (siteRead $B)))[2];"
         L" print ((in coordsys parent (siteRead $B)) as string == (in coordsys parent (wholeRead $B)) as string))",
         L"true\ntrue\n[3,0,0]\n[1,0,0]\n[3,0,-5]\ntrue\n"},
        // Another kind of object at the same place (a controller's position is its track), then nodes again.
        {L"(fn sitePos o = try (o.position as string) catch \"none\";"
         L" fn wholePos o = try ((getProperty o #position) as string) catch \"none\";"
         L" for o in #($A, $B.controller, $B, 5, $A) do print (sitePos o == wholePos o))",
         L"true\ntrue\ntrue\ntrue\ntrue\n"},
        // A node deleted after the place read it: the deleted-object error, as from the whole read.
        {L"(fn siteTM o = o.transform; b = $B; siteTM b; delete b;"
         L" print (try (siteTM b) catch (getCurrentException())))",
         L"\"-- Runtime error: Attempt to access deleted scene object\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromWCharArray(c.script).toStdString());
        EXPECT_EQ(Run(c.script), c.output);
    }
}

// A loop whose body reads one property of its own variable (`for n in nodes collect n.pos`) answers what the same
// loop answers when the body is evaluated in full (a where test, or getProperty), item by item, error places and
// step counts included.
TEST_F(NodePropertySiteTest, ALoopReadingItsVariablesPropertyAnswersAsTheFullBody)
{
    Run(L"Point name:\"A\"; Point name:\"B\"; Point name:\"C\"; $A.pos = [0, 0, 5]; $B.parent = $A;"
        L" with animate on (at time 0 $B.pos = [1, 0, 0]; at time 10 ($B.pos = [3, 0, 0]; $B.scale = [2, 2, 2];"
        L" $B.rotation = eulerAngles 0 0 30))");
    Run(L"nodes = #($A, $B, $C); mixed = #($A, $B.controller, $B, $A); yes = true");
    struct Case {
        const wchar_t* script;
        const wchar_t* output;
    };
    const Case cases[] = {
        // Every property with a reader, at two times and in two coordinate systems.
        {L"for p in #(\"transform\", \"pos\", \"position\", \"rotation\", \"scale\") do"
         L" (r = execute (\"for t in #(0, 10) collect (at time t #((for n in nodes collect n.\" + p +"
         L" \") as string, (in coordsys parent (for n in nodes collect n.\" + p + \")) as string))\");"
         L" w = execute (\"for t in #(0, 10) collect (at time t #((for n in nodes collect (getProperty n #\" + p +"
         L" \")) as string, (in coordsys parent (for n in nodes collect (getProperty n #\" + p + \"))) as string))\");"
         L" print (r as string == w as string))",
         L"true\ntrue\ntrue\ntrue\ntrue\n"},
        {L"print (at time 10 (for n in nodes collect n.pos))",
         L"#([0,0,5], [3,0,0], [0,0,0])\n"},
        {L"print (at time 10 (for n in nodes where n != $B collect n.pos))", L"#([0,0,5], [0,0,0])\n"},
        // Objects of another class, and values without the property, at the same place.
        {L"print ((for n in mixed collect n.position) as string == (for n in mixed where yes collect n.position) as string)",
         L"true\n"},
        {L"print (try (for n in #($A, 5) collect n.pos) catch (getCurrentException()))",
         L"\"-- Unknown property: \\\"pos\\\" in 5\"\n"},
        // The loop's value without collect, and the variable gone after the loop.
        {L"print (for loopOnly in nodes do loopOnly.transform); print loopOnly", L"OK\nundefined\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromWCharArray(c.script).toStdString());
        EXPECT_EQ(Run(c.script), c.output);
    }

    // A node deleted among the items: the deleted-object error at the body's place, as the full body raises it.
    Run(L"gone = #($A, $C, $B); delete $C");
    const OrvaneSDK::Script::RunResult direct = engine->Run(L"for n in gone           do n.transform", L"test");
    const OrvaneSDK::Script::RunResult full = engine->Run(L"for n in gone where yes do n.transform", L"test");
    ASSERT_FALSE(direct.ok);
    ASSERT_FALSE(full.ok);
    EXPECT_EQ(direct.ErrorReport(), full.ErrorReport());
    EXPECT_NE(direct.ErrorReport().find(L"Attempt to access deleted scene object"), std::wstring::npos);
    EXPECT_NE(direct.ErrorReport().find(L"column"), std::wstring::npos);

    // The same steps counted: the smallest budget that lets each loop finish is the same (the controller among the
    // items reads through the full body).
    const auto smallestBudget = [&](const wchar_t* script) {
        const std::uint64_t saved = engine->stepBudget();
        std::uint64_t budget = 1;
        while (budget < 200) {
            engine->SetStepBudget(budget);
            if (engine->Run(script, L"test").ok)
                break;
            ++budget;
        }
        engine->SetStepBudget(saved);
        return budget;
    };
    const std::uint64_t directSteps = smallestBudget(L"for k = 1 to 5 do (for n in mixed do n.position)");
    EXPECT_EQ(directSteps, smallestBudget(L"for k = 1 to 5 do (for n in mixed where yes do n.position)"));
    EXPECT_GE(directSteps, 25u);
}
