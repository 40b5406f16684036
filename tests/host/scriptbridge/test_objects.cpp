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
