// The engine around the language: error texts, limits, the entry points host code uses, the listener, the hooks
// and the host-object bridge points.
#include "script_fixture.h"

#include <orvane/math.h>

#include <cmath>
#include <map>

namespace OrvaneSDK::Script {
namespace {

// Runs short scripts through the engine and checks the value, the listener output or the error
// text that comes back. Simple checks go through the fixture's Val, Err and Out; tests that need a
// source name or the failed result call engine.Run themselves. Two fakes play the host:
// RecordingHost resolves $ paths from a map and logs them, and FakeNode is the object those paths
// lead to, so scripts reach host code through its virtual hooks. The Registry is one shared
// instance, so a test that adds a primitive, global, class or resolver takes it out again before
// it ends.
class EngineTest : public ScriptTest {};

TEST_F(EngineTest, ErrorsHaveTheirTexts)
{
    struct ErrCase {
        const wchar_t* text;
        const wchar_t* error;
    };
    // The whole text has to match, and no "-- in" part follows it, unlike the demo.ms run in the
    // next test. An unknown name reads as undefined, which is why missingFunction 1 2 complains
    // about calling undefined and not about the name. Putting a value next to another is a call
    // too, so x 1 with x = 5 fails because 5 is no function.
    const ErrCase cases[] = {
        {L"missingFunction 1 2", L"-- Call needs function or class, got: undefined"},
        {L"x = 5\nx 1", L"-- Call needs function or class, got: 5"},
        {L"1 / 0", L"-- Runtime error: Divide by zero"},
        {L"mod 5 0", L"-- Runtime error: Divide by zero"},
        {L"\"a\" + 1", L"-- Type error: No \"+\" for \"a\" and 1"},
        {L"undefined * 2", L"-- Type error: No \"*\" for undefined and 2"},
        {L"5 - [1,2,3]", L"-- Type error: No \"-\" for 5 and [1,2,3]"},
        {L"5 / [1,2,3]", L"-- Type error: No \"/\" for 5 and [1,2,3]"},
        {L"if 1 then 2", L"-- Type error: if test does not evaluate to true or false, got: 1"},
        {L"[1,2,3].w", L"-- Unknown property: \"w\" in [1,2,3]"},
        {L"p = [1,2,3]\np.foo = 1", L"-- Unknown property: \"foo\" in [1,2,3]"},
        {L"#(1)[0]", L"-- Runtime error: Array index must be >= 1, got: 0"},
        {L"sqrt \"x\"", L"-- Unable to convert: \"x\" to type: Float"},
        {L"sqrt -1", L"-- Runtime error: sqrt: no result for -1"},
        {L"print 1 2", L"-- Argument count error: print wanted 1, got 2"},
        {L"throw \"custom\"", L"-- Runtime error: custom"},
        {L"exit", L"-- Runtime error: exit outside a loop"},
        {L"deleteItem #(1,2) 5", L"-- Runtime error: Array index out of range: 5"},
        {L"format \"% %\" 1", L"-- Runtime error: format: more \"%\" in the text than arguments given: \"% %\""},
        {L"for x in 5 do ()", L"-- Runtime error: for ... in needs a collection, got: 5"},
        {L"1 as point3", L"-- Unable to convert: 1 to type: Point3"},
        {L"sliderTime = \"x\"", L"-- Unable to convert: \"x\" to type: Time"},
    };
    for (const ErrCase& c : cases) {
        // The rows share one pair of checks, so the trace is what tells which script failed.
        SCOPED_TRACE(U8(c.text));
        EXPECT_EQ(U8(Err(c.text)), U8(c.error));
    }
}

TEST_F(EngineTest, RuntimeErrorsKnowWhereTheyHappened)
{
    RunResult r = engine.Run(L"a = 1\nfn f x = x + \"s\"\nf a", L"demo.ms");
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.error->line, 2);
    EXPECT_EQ(r.error->column, 12);
    EXPECT_EQ(U8(r.ErrorReport()), "-- Type error: No \"+\" for 1 and \"s\"\n-- in demo.ms, line 2, column 12");
}

TEST_F(EngineTest, DeepRecursionEndsWithAnError)
{
    std::wstring err = Err(L"fn down n = down (n + 1)\ndown 0");
    // rfind with position 0 can only match at the very start, so this is a prefix test. It leaves
    // the rest of the text open, as that names the depth limit.
    EXPECT_EQ(err.rfind(L"-- Runtime error: Stack overflow", 0), 0u) << U8(err);
    // A lower depth limit is honoured, and the engine is usable afterwards.
    engine.SetMaxCallDepth(50);
    // d 60 needs 61 nested calls, from n = 60 down to 0, and so passes the limit of 50.
    EXPECT_EQ(U8(Err(L"fn d n = if n == 0 then 0 else d (n - 1)\nd 60")),
              "-- Runtime error: Stack overflow: function calls nested deeper than 50");
    // d is still defined from the failed run, since globals outlast a run. Its 41 nested calls fit
    // under 50, which also shows that the depth count went back down after the overflow.
    EXPECT_EQ(Val(L"d 40"), L"0");
    // try/catch can handle it.
    EXPECT_EQ(Val(L"try (d 100) catch (#deep)"), L"#deep");
}

TEST_F(EngineTest, RunawayLoopsEndWithAnErrorThatCatchCannotSwallow)
{
    engine.SetStepBudget(100000);
    // An empty body has to cost steps as well, or the budget would not end this loop.
    std::wstring err = Err(L"while true do ()");
    EXPECT_EQ(err.rfind(L"-- Runtime error: Script stopped: more than 100000 steps", 0), 0u) << U8(err);
    // If the catch could swallow the stop, the outer loop would start the inner one again and the
    // test would hang.
    err = Err(L"while true do (try (while true do ()) catch ())");
    EXPECT_EQ(err.rfind(L"-- Runtime error: Script stopped", 0), 0u) << U8(err);
    // A recursion whose depth errors are caught fans out until the budget ends it.
    err = Err(L"fn spin = (for i = 1 to 10 do try (spin()) catch ())\nspin()");
    // Ten tries at each level multiply the work by ten for each further level, so the depth limit
    // alone would not end this in any useful time.
    EXPECT_EQ(err.rfind(L"-- Runtime error: Script stopped", 0), 0u) << U8(err);
    // The budget is per top-level run.
    EXPECT_EQ(Val(L"for i = 1 to 90000 do (); #done"), L"#done");
    // 90000 passes fit into 100000 steps once but not twice, so a second success shows that the
    // count started over.
    EXPECT_EQ(Val(L"for i = 1 to 90000 do (); #again"), L"#again");
}

TEST_F(EngineTest, ExecuteOrvaneScriptScriptReportsWithoutThrowing)
{
    Value v;
    // The flag after the text asks for a quiet run, and v receives the value of the last
    // expression.
    EXPECT_TRUE(Execute(L"1 + 2", true, &v));
    EXPECT_EQ(v.PrintForm(), L"3");

    // Quiet and logged: the error goes to the listener's error log.
    EXPECT_FALSE(ExecuteOrvaneScriptScript(L"nothing()", true, nullptr, true));
    EXPECT_NE(listener.Errors().find(L"-- Call needs function or class, got: undefined"), std::wstring::npos);
    // Clear has to empty the error log as well as the output. The report of the run above would
    // otherwise still be there when the next check expects an empty log.
    listener.Clear();
    // Quiet and not logged: nothing anywhere.
    EXPECT_FALSE(ExecuteOrvaneScriptScript(L"nothing()", true, nullptr, false));
    EXPECT_EQ(listener.Errors(), L"");
    // Not quiet: always reported.
    EXPECT_FALSE(ExecuteOrvaneScriptScript(L"nothing()", false, nullptr, false));
    EXPECT_NE(listener.Errors().find(L"-- Call needs"), std::wstring::npos);
    // No text.
    EXPECT_FALSE(ExecuteOrvaneScriptScript(nullptr, true, nullptr, false));
    // Output of the script reaches the listener.
    listener.Clear();
    EXPECT_TRUE(ExecuteOrvaneScriptScript(L"Print \"Simulating...\"", false, nullptr, true));
    // The quotes belong to the result: print writes the print form of a value, in which a string
    // is quoted. The capital P finds print because names ignore case.
    EXPECT_EQ(listener.Output(), L"\"Simulating...\"\n");

    // Run from inside a running script (a primitive running more script): the inner error stays inside.
    RegisterPrimitive(L"runInner", [](Engine&, Args& a) {
        // The success flag is handed back as a script value, so a failing inner text turns into
        // false for the outer script instead of an error. The null pointer says that the inner
        // result is not wanted.
        return Value::Bool(ExecuteOrvaneScriptScript(a[0].AsString().c_str(), true, nullptr, false));
    });
    // The first inner run divides by zero and gives false; the outer run still goes on to build
    // its second element, which gives true.
    EXPECT_EQ(Val(L"#(runInner \"1/0\", runInner \"2\")"), L"#(false, true)");
    // Registrations live in the shared registry and not in this engine, so a leftover would be
    // seen by later tests in the same process.
    Registry::Instance().Remove(L"runInner");
}

TEST_F(EngineTest, QuotedStringsCannotBreakOutOfABuiltStatement)
{
    // Statements built by code from outside values: the value is quoted, so no character in it ends the string.
    const std::wstring values[] = {L"plain", L"say \"hi\"", L"C:\\dir\\file.ms", L"\"\nprint \"injected",
                                   L"ends with \\", L"tab\there"};
    // Two values aim at the quoting. The one with the line break would, if its quote were left as
    // it is, close the string and run a print of its own. The one ending in a backslash would
    // escape the closing quote.
    for (const std::wstring& value : values) {
        listener.Clear();
        Value v;
        // The trailing x makes the stored string the result of the run, so the comparison below
        // covers the full way out and back: quoted, parsed, assigned and read.
        ASSERT_TRUE(Execute((L"x = " + QuoteString(value) + L"; x").c_str(), true, &v, true)) << U8(value);
        EXPECT_EQ(v.AsString(), value);
        // Output here would mean that part of a value ran as code.
        EXPECT_EQ(listener.Output(), L"");
    }
    EXPECT_EQ(QuoteName(L"Z Rotation"), L"'Z Rotation'");
    // Names that are not plain get single quotes, and a single quote inside is escaped with a
    // backslash. A plain name such as pos stays bare.
    EXPECT_EQ(QuoteName(L"it's"), L"'it\\'s'");
    EXPECT_EQ(QuoteName(L"pos"), L"pos");
}

TEST_F(EngineTest, ListenerPrintfTakesWideStringsForPercentS)
{
    // Standard C wide formatting reads %s as a narrow string; here it takes a wide one, and %hs
    // takes the narrow one. Width and precision still count: 3.14159 under %5.2f becomes " 3.14",
    // five characters, and ab under %-4s is padded on the right to four.
    listener.Printf(L"Msg: %s, PartID: %d, value: %f, %hs|%5.2f|%-4s|%x%%\n", L"REFMSG_CHANGE", -3, 0.5, "narrow",
                    3.14159, L"ab", 255u);
    listener.Flush();
    EXPECT_EQ(listener.Output(), L"Msg: REFMSG_CHANGE, PartID: -3, value: 0.500000, narrow| 3.14|ab  |ff%\n");
    listener.Clear();
    // A null string prints as (null). The number needs more than 32 bits, so a value cut down on
    // its way through %lld would show.
    listener.Printf(L"%s %lld %c", static_cast<const wchar_t*>(nullptr), 1234567890123LL, L'Z');
    EXPECT_EQ(listener.Output(), L"(null) 1234567890123 Z");
    // the_listener follows the current engine.
    listener.Clear();
    the_listener->Write(L"via the_listener");
    EXPECT_EQ(listener.Output(), L"via the_listener");
}

// ---------------------------------------------------------------- hooks

class RecordingHost : public ScriptHost {
public:
    // The path is logged as the script wrote it, before the lookup, and then searched in lower
    // case: $Box01 is logged as Box01 and found under box01. An unknown path gives undefined and
    // no error, so scripts can test for it with isValidNode.
    Value ResolvePath(Engine&, const std::wstring& path) override
    {
        paths.push_back(path);
        auto it = nodes.find(LowerCase(path));
        return it == nodes.end() ? Value::Undefined() : it->second;
    }
    std::vector<std::wstring> paths;
    // Keys must be in lower case, because ResolvePath lowers the path before it searches.
    std::map<std::wstring, Value> nodes;
};

TEST_F(EngineTest, ContextsReachTheHost)
{
    RecordingHost host;
    // The engine is given a plain pointer, so host has to stay alive for all runs below.
    engine.SetHost(&host);
    // The third and the last printed lines carry the point: after a block ends, the animate state
    // is false again and the time is back at 0f. The nested form, animate on at time 3f, shows
    // both contexts in force at once.
    EXPECT_EQ(Out(L"undo \"Make Thing\" on (print animButtonState)\n"
                  L"with undo off (1)\n"
                  L"with animate on (print animButtonState)\n"
                  L"print animButtonState\n"
                  L"at time 15 (print currentTime)\n"
                  L"animate on at time 3f print #(currentTime, animButtonState)\n"
                  L"print currentTime"),
              L"false\ntrue\nfalse\n15f\n#(3f, true)\n0f\n");
    // A failing body still accepts its undo step, and the animate state is restored.
    EXPECT_FALSE(engine.Run(L"undo \"Broken\" on (with animate on (throw \"x\"))").ok);
    EXPECT_FALSE(host.GetAnimate());
    // Entries come in order from three places: begin and accept from "Make Thing", suspend and
    // resume from the undo off block, begin and accept from the failing "Broken" run. The animate
    // and time blocks leave no entry.
    EXPECT_EQ(host.undoLog,
              (std::vector<std::wstring>{L"begin", L"accept Make Thing", L"suspend", L"resume", L"begin",
                                         L"accept Broken"}));
    // The generated action wrapper: errors become a message box titled "UI Action".
    EXPECT_EQ(Out(L"try(\nundo \"UI Action\" on(\nx=(1+2)\nprint x\nnoSuchThing 1\n)\n)"
                  L"catch(messagebox (getCurrentException()) title:\"UI Action\")"),
              L"3\n");
    // A message is kept as title, colon and text. The 3 printed above shows that the statements
    // before the failing call had already run.
    EXPECT_EQ(host.messages.back(), L"UI Action: -- Call needs function or class, got: undefined");
    // Time and range as globals.
    EXPECT_EQ(Out(L"sliderTime = 12\nprint sliderTime\nanimationRange = interval 5 50\nprint animationRange"),
              L"12f\n(interval 5f 50f)\n");
    // The host counts in ticks, 160 to a frame, so 12f is 1920 ticks and the end of the range,
    // 50f, is 8000.
    EXPECT_EQ(host.GetTime(), 12 * 160);
    EXPECT_EQ(host.GetAnimRangeEnd(), 50 * 160);
    // A range of no length is refused too: the start has to lie strictly before the end.
    EXPECT_EQ(U8(Err(L"animationRange = interval 9 9")),
              "-- Runtime error: animationRange must start before it ends, got: (interval 9f 9f)");
}

// A host object: a node with a position, a name, a method, indexed children and deletion.
class FakeNode : public ScriptObject {
public:
    explicit FakeNode(std::wstring n) : name(std::move(n)) {}
    std::wstring ClassName() const override { return L"Dummy"; }
    std::wstring SuperClassName() const override { return L"helper"; }
    std::wstring PrintForm() const override { return L"$" + name; }
    bool IsDeleted() const override { return deleted; }
    bool IsNode() const override { return true; }
    // Answering false leaves out untouched and means that this object does not know the name. The
    // lookup can then still succeed elsewhere, as wireColor does through WireColourResolver; a
    // name nobody knows, such as nope, ends as "Unknown property".
    bool GetProperty(Engine&, const std::wstring& prop, Value& out) override
    {
        if (EqualNoCase(prop, L"pos")) out = Value::Point3(pos);
        else if (EqualNoCase(prop, L"name")) out = Value::String(name);
        else return false;
        return true;
    }
    // Setting one component also ends up here. For $Box01.pos.x = 10 the position [1,2,3] is read,
    // its copy is changed, and [10,2,3] is written back as the whole pos.
    bool SetProperty(Engine&, const std::wstring& prop, const Value& v) override
    {
        if (EqualNoCase(prop, L"pos")) pos = v.ToPoint3();
        else if (EqualNoCase(prop, L"name")) name = v.ToString();
        else return false;
        return true;
    }
    bool CallMethod(Engine& e, const std::wstring& method, Args& args, Value& out) override
    {
        // The name is checked before the arguments, so a call to some other method is turned down
        // as unknown and not blamed for its argument count.
        if (!EqualNoCase(method, L"moveBy"))
            return false;
        // Keyword arguments are not counted: moveBy [1,1,1] scale:2 passes as one argument.
        args.CheckCount(L"moveBy", 1);
        // The offset is added first and the scale applied to the sum: from [10,2,3], moving by
        // [1,1,1] with scale 2 gives [22,6,8].
        pos = pos + args[0].ToPoint3();
        if (const Value* s = args.Keyword(L"scale"))
            pos = pos * s->ToFloat();
        out = Value::Point3(pos);
        // Keeps the time the engine reports during the call, so the test can see that an "at time"
        // block reaches host methods.
        lastTime = e.CurrentTime();
        return true;
    }
    bool GetIndex(Engine&, const Value& index, Value& out) override
    {
        int i = index.ToInt();
        // Script indices start at 1, so 1 is the first child and both 0 and size + 1 are refused
        // before the vector is touched.
        if (i < 1 || i > static_cast<int>(children.size()))
            return false;
        out = children[static_cast<size_t>(i - 1)];
        return true;
    }
    bool Items(Engine&, std::vector<Value>& out) override
    {
        // The caller gets a copy of the list, though the values in it still refer to the same
        // child objects.
        out = children;
        return true;
    }
    bool Equals(const ScriptObject& o) const override
    {
        // The cast gives null for another kind of host object, which then counts as different. Two
        // nodes are equal when their names match apart from case, even if they are separate
        // objects.
        auto* other = dynamic_cast<const FakeNode*>(&o);
        return other && EqualNoCase(other->name, name);
    }

    std::wstring name;
    Point3 pos;
    bool deleted = false;
    // Starts at -1, which no run at time 0 or later would store, so an uncalled moveBy can be told
    // from one at time 0.
    int lastTime = -1;
    std::vector<Value> children;
};

// A resolver adding a property to every host object (as the bridge adds parameter-block parameters).
class WireColourResolver : public PropertyResolver {
public:
    bool Get(Engine&, const Value& target, const std::wstring& name, Value& out) override
    {
        // Resolvers are asked about plain values as well, so the target is checked to be an object
        // first. False passes the request on.
        if (!target.IsObject() || !EqualNoCase(name, L"wireColor"))
            return false;
        out = Value::Color(10, 20, 30);
        return true;
    }
};

TEST_F(EngineTest, HostObjectsTakePartThroughTheirHooks)
{
    RecordingHost host;
    engine.SetHost(&host);
    auto box = std::make_shared<FakeNode>(L"Box01");
    auto kid = std::make_shared<FakeNode>(L"Kid");
    box->children = {Value::Object(kid)};
    host.nodes[L"box01"] = Value::Object(box);
    // Both paths lead to one shared object, so $'Big Box'.name prints "Box01" and $box01 == $'big
    // box' is true.
    host.nodes[L"big box"] = Value::Object(box);
    auto resolver = std::make_shared<WireColourResolver>();
    // The pointer is kept in a variable because the removal at the end needs the same one.
    Registry::Instance().AddPropertyResolver(resolver);

    EXPECT_EQ(Out(L"print $Box01\nprint $'Big Box'.name\n$Box01.pos = [1,2,3]\n$Box01.pos.x = 10\nprint $box01.pos\n"
                  L"print ($box01.moveBy [1,1,1] scale:2)\nprint $box01[1]\nfor c in $box01 do print c.name\n"
                  L"print (classOf $box01)\nprint (superClassOf $box01)\nprint (isKindOf $box01 (classOf $box01))\n"
                  L"print (isValidNode $box01)\nprint (isValidNode $nothing)\nprint ($box01 == $'big box')\n"
                  L"print $box01.wireColor\nat time 7 $box01.moveBy [0,0,0]\nprint ($box01 as string)"),
              L"$Box01\n\"Box01\"\n[10,2,3]\n[22,6,8]\n$Kid\n\"Kid\"\nDummy\nhelper\ntrue\ntrue\nfalse\ntrue\n"
              L"(color 10 20 30)\n\"$Box01\"\n");
    EXPECT_EQ(box->lastTime, 7 * 160);
    // The second path the script asks for is $'Big Box'. It arrives without its quotes and with
    // its capitals.
    EXPECT_EQ(host.paths[1], L"Big Box");
    EXPECT_EQ(U8(Err(L"$box01.nope")), "-- Unknown property: \"nope\" in $Box01");
    // With an argument the name is tried as a method. CallMethod turns it down, and the text is
    // the same as for the plain property.
    EXPECT_EQ(U8(Err(L"$box01.nope 1")), "-- Unknown property: \"nope\" in $Box01");
    EXPECT_EQ(U8(Err(L"$box01.moveBy 1 2")), "-- Argument count error: moveBy wanted 1, got 2");

    // The test and the engine share the node, so the flag shows at once. Reading a property now
    // fails, while isValidNode and isDeleted still accept the object and answer.
    box->deleted = true;
    EXPECT_EQ(U8(Err(L"$box01.pos")), "-- Runtime error: Attempt to access deleted scene object");
    EXPECT_EQ(Val(L"isValidNode $box01"), L"false");
    EXPECT_EQ(Val(L"isDeleted $box01"), L"true");
    Registry::Instance().RemovePropertyResolver(resolver);
}

TEST_F(EngineTest, HostCodeRegistersPrimitivesGlobalsAndClasses)
{
    int calls = 0;
    RegisterPrimitive(L"CreateThing", [&calls](Engine&, Args& a) {
        // The count is checked before a[0] and a[1] are read, so a short call ends with the count
        // error. Refused calls also leave the calls counter alone.
        a.CheckCount(L"CreateThing", 2);
        if (!a[0].IsNumber())
            throw RuntimeError(L"Expected a Number for the first argument, in function CreateThing");
        ++calls;
        return Value::Integer(a[0].ToInt() + a[1].ToInt());
    });
    RegisterGlobal(L"hostUI", Value::Object(std::make_shared<FakeNode>(L"ui")));
    // The function given here runs when the class name is called. Without a tag it falls back to
    // "-"; with tag:#a the display form drops the # sign and gives "new bezier a".
    RegisterClass(std::make_shared<ScriptClass>(L"Bezier_Float", L"FloatController", [](Engine&, Args& a) {
        return Value::String(L"new bezier " + a.KeywordOr(L"tag", Value::String(L"-")).DisplayForm());
    }));

    EXPECT_EQ(Val(L"creatething 2 3"), L"5");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(U8(Err(L"CreateThing 1")), "-- Argument count error: CreateThing wanted 2, got 1");
    EXPECT_EQ(U8(Err(L"CreateThing \"a\" 1")),
              "-- Runtime error: Expected a Number for the first argument, in function CreateThing");
    EXPECT_EQ(Val(L"hostUI.name"), L"\"ui\"");
    EXPECT_EQ(Val(L"bezier_float tag:#a"), L"\"new bezier a\"");
    EXPECT_EQ(Val(L"isKindOf 1 bezier_float"), L"false");
    EXPECT_EQ(Val(L"superClassOf bezier_float"), L"FloatController");

    Registry::Instance().Remove(L"CreateThing");
    Registry::Instance().Remove(L"hostUI");
    Registry::Instance().Remove(L"Bezier_Float");
    // Once removed, the name is an ordinary unknown one and reads as undefined.
    EXPECT_EQ(U8(Err(L"CreateThing 1 2")), "-- Call needs function or class, got: undefined");
}

TEST_F(EngineTest, HostExceptionsBecomeScriptErrors)
{
    // The return type has to be spelled out: a body that only throws would be deduced as returning
    // void. The what() text of the exception becomes the text of the script error.
    RegisterPrimitive(L"badHost", [](Engine&, Args&) -> Value { throw std::out_of_range("argument index out of range"); });
    EXPECT_EQ(U8(Err(L"badHost()")), "-- Runtime error: argument index out of range");
    EXPECT_EQ(Val(L"try (badHost()) catch (#handled)"), L"#handled");
    Registry::Instance().Remove(L"badHost");
}

TEST_F(EngineTest, MathUsesTheHostConventions)
{
    // Reads the number back out of the print form, which holds only a few decimals, so the checks
    // below allow a tolerance. A result that is no number makes std::stod throw.
    auto num = [&](const wchar_t* text) { return std::stod(U8(Val(text))); };
    EXPECT_NEAR(num(L"sin 30"), 0.5, 1e-6);
    // Angles are in degrees both ways: sin takes them and atan2 returns them.
    EXPECT_NEAR(num(L"atan2 1 1"), 45.0, 1e-6);
    EXPECT_NEAR(num(L"length [3,4,0]"), 5.0, 1e-6);
    EXPECT_NEAR(num(L"dot [1,2,3] [4,5,6]"), 32.0, 1e-6);
    EXPECT_EQ(Val(L"cross [1,0,0] [0,1,0]"), L"[0,0,1]");
    EXPECT_EQ(Val(L"normalize [0,0,5]"), L"[0,0,1]");
    // The quaternion of an angle-axis rotation and its angle and axis back.
    Quat q(AngAxis(Point3(0, 0, 1), DegToRad(90.0f)));
    EXPECT_EQ(Val(L"quat 90 [0,0,1]"), Value::Quat(q).PrintForm());
    // The axis has length 2, which must not change the angle.
    EXPECT_NEAR(num(L"(quat 90 [0,0,2]).angle"), 90.0, 1e-4);
    // Points transform as row vectors: rotating X by 90 degrees about Z gives Y.
    Value p = engine.Run(L"[1,0,0] * (rotateZMatrix 90)").value;
    EXPECT_NEAR(p.Component(0), 0.0, 1e-6);
    // With column vectors the same matrix would give -1 here.
    EXPECT_NEAR(p.Component(1), 1.0, 1e-6);
    EXPECT_EQ(Val(L"[1,2,3] * (transMatrix [10,0,0])"), L"[11,2,3]");
    EXPECT_EQ(Val(L"(inverse (transMatrix [1,2,3])).row4"), L"[-1,-2,-3]");
    // Random numbers repeat after seed and stay in range.
    EXPECT_EQ(Val(L"seed 7; a = for i = 1 to 5 collect random 1 6; seed 7; b = for i = 1 to 5 collect random 1 6; "
                  L"(a as string) == (b as string)"),
              L"true");
    // The where part keeps only values outside the range, so a count of 0 means that all 200 draws
    // were good.
    EXPECT_EQ(Val(L"(for i = 1 to 200 where (r = random 1 3; r < 1 or r > 3) collect i).count"), L"0");
    // The widest integer bounds: every value is in range.
    EXPECT_EQ(Val(L"(for i = 1 to 50 where (r = random -9223372036854775807 9223372036854775807; "
                  L"classOf r != Integer) collect i).count"),
              L"0");
    // From -5 to the largest 64-bit integer there are more values than a signed 64-bit number can
    // count, so working out the width in that type would overflow.
    EXPECT_EQ(Val(L"(for i = 1 to 50 where (r = random -5 9223372036854775807; r < -5) collect i).count"), L"0");
}

TEST_F(EngineTest, StringAndArrayFunctions)
{
    // Positions count from 1: findItem gives 0 for a missing item, while findString gives
    // undefined. A length of -1 in substring means up to the end, and a start past the end gives
    // an empty string. An empty search text replaces nothing. Joining an array to itself adds the
    // items it had at the start, so #(1) becomes #(1, 1). makeUniqueArray keeps the first of equal
    // items, and 1 equals 1.0 as #a equals #A.
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"substring \"abcdef\" 3 2", L"\"cd\""},
        {L"substring \"abcdef\" 4 -1", L"\"def\""},
        {L"substring \"abc\" 9 2", L"\"\""},
        {L"findString \"Hello World\" \"WORLD\"", L"7"},
        {L"findString \"abc\" \"x\"", L"undefined"},
        {L"filterString \"a, b,,c\" \", \"", L"#(\"a\", \"b\", \"c\")"},
        {L"filterString \"a,,b\" \",\" splitEmptyTokens:true", L"#(\"a\", \"\", \"b\")"},
        {L"substituteString \"a.b.c\" \".\" \"::\"", L"\"a::b::c\""},
        {L"substituteString \"aaa\" \"\" \"x\"", L"\"aaa\""},
        {L"trimLeft \"  x  \"", L"\"x  \""},
        {L"trimRight \"xyy\" \"y\"", L"\"x\""},
        {L"toLower \"AbC\"", L"\"abc\""},
        {L"stricmp \"abc\" \"ABC\"", L"0"},
        {L"stricmp \"a\" \"B\"", L"-1"},
        {L"matchPattern \"Bip01 L Hand\" pattern:\"*l hand\"", L"true"},
        {L"matchPattern \"abc\" pattern:\"A?D\"", L"false"},
        {L"replace \"hello\" 2 3 \"ipp\"", L"\"hippo\""},
        {L"(a = #(1,2,3); deleteItem a 2; a)", L"#(1, 3)"},
        {L"findItem #(1, \"x\", #y) #Y", L"3"},
        {L"findItem #(1) 2", L"0"},
        {L"(a = #(1); join a a; a)", L"#(1, 1)"},
        {L"(a = #(2); insertItem 1 a 1; a)", L"#(1, 2)"},
        {L"sort #(3, 1.5, 2)", L"#(1.5, 2, 3)"},
        {L"sort #(\"b\", \"a\")", L"#(\"a\", \"b\")"},
        {L"makeUniqueArray #(1, 1.0, 2, #a, #A)", L"#(1, 2, #a)"},
        {L"amax #(1, 7, 3)", L"7"},
        {L"amin 4 2 8", L"2"},
        {L"(a = #(); append a a; (a as string).count < 200)", L"true"},
        // An array is shown in full once; where it appears again (inside itself, or shared) it is "#(...)".
        {L"(a = #(); append a a; append a a; a)", L"#(#(...), #(...))"},
        {L"(b = #(1, 2); #(b, b, #(b)))", L"#(#(1, 2), #(...), #(#(...)))"},
        {L"(x = #(1); for i in 1 to 60 do x = #(x, x); (x as string).count < 400)", L"true"},
    };
    // In the last row x is doubled 60 times by sharing. Written out in full it would hold 2^60
    // ones; showing each array once keeps it under 400 characters.
    for (const auto& [text, value] : cases) {
        SCOPED_TRACE(U8(text));
        EXPECT_EQ(U8(Val(text)), U8(value));
    }
}

}  // namespace
}  // namespace OrvaneSDK::Script
