// The language: literals, operators, calls, control expressions, scopes, functions.
#include "script_fixture.h"

#include <clocale>
#include <string>

namespace OrvaneSDK::Script {
namespace {

// Runs small scripts and compares the print form of the result, the listener output or the exact
// error text, working up from single expressions to blocks, calls, scopes and syntax errors.
// Larger tests walk a table of script and expected text, and a trace names the row that failed.
// Each Val, Err or Out call is a top-level run of its own, but the calls of one test share an
// engine, so a global set by one script is still there for the next.
struct Case {
    const wchar_t* text;
    const wchar_t* value;  // print form of the result
};

class Grammar : public ScriptTest {};

// Each text is a complete script whose last expression is its value, so control forms such as if,
// case and for can be checked like plain sums.
TEST_F(Grammar, ExpressionsGiveTheirValues)
{
    // Some rows fix choices that are easy to break. -2 ^ 2 is -4 because the power binds tighter
    // than the minus. 7 / 2 is 3, since two integers give an integer, and one float makes it 3.5.
    // sqrt 16 + 1 is 5.0, as the call takes only the 16. A time divided by a time is a plain
    // number, so 20f of difference would not print with an f. An index past the end of an array
    // gives undefined, not an error, and 80t is half a frame of 160 ticks.
    const Case cases[] = {
        // literals
        {L"42", L"42"},
        {L"0x1F", L"31"},
        {L"2.5", L"2.5"},
        {L".5", L"0.5"},
        {L"1e3", L"1000.0"},
        {L"1.0", L"1.0"},
        {L"\"a\\\"b\\\\c\\n\"", L"\"a\\\"b\\\\c\\n\""},
        {L"@\"C:\\temp\\new\"", L"\"C:\\\\temp\\\\new\""},
        {L"true", L"true"},
        {L"off", L"false"},
        {L"undefined", L"undefined"},
        {L"ok", L"OK"},
        {L"#Foo", L"#Foo"},
        {L"#(1, \"two\", #three)", L"#(1, \"two\", #three)"},
        {L"#()", L"#()"},
        {L"[1, 2.5, -3]", L"[1,2.5,-3]"},
        {L"[1, 2]", L"[1,2]"},
        {L"10f", L"10f"},
        {L"80t", L"0.5f"},
        // arithmetic and precedence
        {L"1 + 2 * 3", L"7"},
        {L"(1 + 2) * 3", L"9"},
        {L"7 / 2", L"3"},
        {L"7 / 2.0", L"3.5"},
        {L"2 ^ 10", L"1024"},
        {L"-2 ^ 2", L"-4"},
        {L"10 - 2 - 3", L"5"},
        {L"1.0 / 3", L"0.333333"},
        {L"\"ab\" + \"cd\"", L"\"abcd\""},
        {L"[1,2,3] + [1,1,1]", L"[2,3,4]"},
        {L"[1,2,3] * 2", L"[2,4,6]"},
        {L"2 * [1,2,3]", L"[2,4,6]"},
        {L"10f + 5", L"15f"},
        {L"(20f - 10f) / 5f", L"2.0"},
        // comparison and logic
        {L"1 == 1.0", L"true"},
        {L"\"a\" == \"A\"", L"false"},
        {L"#abc == #ABC", L"true"},
        {L"3 != 4", L"true"},
        {L"2 <= 2 and 3 > 2", L"true"},
        {L"not (1 > 2) or false", L"true"},
        {L"\"abc\" < \"abd\"", L"true"},
        {L"[1,2,3] == [1,2,3]", L"true"},
        // calls bind tighter than operators; keyword arguments; f()
        {L"sqrt 16 + 1", L"5.0"},
        {L"abs -3", L"3"},
        {L"abs (2 - 5)", L"3"},
        {L"substring \"hello\" 2 3", L"\"ell\""},
        {L"getCurrentException()", L"undefined"},
        // conversions
        {L"5 as string", L"\"5\""},
        {L"2.5 as string", L"\"2.5\""},
        {L"\"12\" as integer", L"12"},
        {L"\"12.5\" as float", L"12.5"},
        {L"\"x12\" as integer", L"undefined"},
        {L"3.9 as integer", L"3"},
        {L"\"foo\" as name", L"#foo"},
        {L"#foo as string", L"\"foo\""},
        {L"30f as integer", L"30"},
        {L"(((eulerAngles 0 0 90) as quat) as eulerAngles).z", L"90.0"},
        // names are case-insensitive
        {L"(X = 3; x + 1)", L"4"},
        {L"PRINT", L"print()"},
        // property and index access
        {L"#(5,6,7).count", L"3"},
        {L"#(5,6,7)[2]", L"6"},
        {L"#(5,6,7)[9]", L"undefined"},
        {L"\"hello\"[2]", L"\"e\""},
        {L"\"hello\".count", L"5"},
        {L"[1,2,3].y", L"2.0"},
        {L"[4,5,6][3]", L"6.0"},
        {L"(matrix3 1).row4", L"[0,0,0]"},
        {L"(interval 5 10).end", L"10f"},
        {L"(color 255 0 0).r", L"255.0"},
        // control expressions are expressions
        {L"if 1 > 0 then \"yes\" else \"no\"", L"\"yes\""},
        {L"if false then 1", L"undefined"},
        {L"x = if true do 5", L"5"},
        {L"case 2 of (1: #a; 2: #b; default: #c)", L"#b"},
        {L"case 9 of (1: #a; default: #c)", L"#c"},
        {L"case 9 of (1: #a)", L"undefined"},
        {L"case of (1 > 2: #a; 2 > 1: #b)", L"#b"},
        {L"for i = 1 to 4 collect i * i", L"#(1, 4, 9, 16)"},
        {L"for i = 10 to 1 by -3 collect i", L"#(10, 7, 4, 1)"},
        {L"for i = 0 to 1 by 0.25 collect i", L"#(0.0, 0.25, 0.5, 0.75, 1.0)"},
        {L"for i in #(1,2,3,4,5) where (mod i 2) == 1 collect i", L"#(1, 3, 5)"},
        {L"for c in \"abc\" collect c", L"#(\"a\", \"b\", \"c\")"},
        {L"for i in 1 to 3 collect i", L"#(1, 2, 3)"},
        // the loop's variable: read through a property, changed by the body, and the walked array growing
        {L"for p in #([1,2,3], [4,5,6]) collect (p = p.y; p)", L"#(2.0, 5.0)"},
        {L"(a = #(1, 2); for x in a collect (if x == 1 do append a 3; k = x * 2; k))", L"#(2, 4, 6)"},
        {L"for i = 1 to 0 collect i", L"#()"},
        {L"for i = 1 to 10 do (if i == 4 do exit with i * 100)", L"400"},
        {L"for i = 1 to 5 collect (if i == 2 do continue; i)", L"#(1, 3, 4, 5)"},
        {L"(n = 0; while n < 5 do n += 2; n)", L"6"},
        {L"(n = 10; do n -= 3 while n > 0; n)", L"-2"},
        {L"(local t = 0; for i = 1 to 100 do t += i; t)", L"5050"},
        // try / catch / throw
        {L"try (1 / 0) catch (getCurrentException())", L"\"-- Runtime error: Divide by zero\""},
        {L"try (throw \"boom\") catch (getCurrentException())", L"\"-- Runtime error: boom\""},
        {L"try (throw \"bad value:\" 42) catch (getCurrentException())", L"\"-- Runtime error: bad value: 42\""},
        {L"try (try (throw \"in\") catch (throw)) catch (getCurrentException())", L"\"-- Runtime error: in\""},
        {L"try (nothingHere 1) catch (getCurrentException())",
         L"\"-- Call needs function or class, got: undefined\""},
        {L"(try (throw \"x\") catch (); getCurrentException())", L"undefined"},
    };
    // Three loop rows need care. Assigning p inside its loop changes only the variable, so the
    // next pass still gets the whole point [4,5,6]. Appending 3 during the first pass over #(1, 2)
    // gives the loop a third pass, hence #(2, 4, 6). A do loop tests after its body: 10, 7, 4 and
    // 1 all go on, and it stops at -2.
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.text));
        EXPECT_EQ(U8(Val(c.text)), U8(c.value));
    }
}

TEST_F(Grammar, BlocksSeparateByNewlineOrSemicolonAndCommentsAreSkipped)
{
    // A comment ends nothing but itself: the line break inside the block comment does not split
    // the statement that follows it. The block gives the value of its last line, 1 + 2 + 3.
    EXPECT_EQ(Val(L"(\n  a = 1 -- one\n  b = 2; /* two\n still two */ c = 3\n  a + b + c\n)"), L"6");
    // A line ending in an operator, or with a backslash, continues on the next.
    EXPECT_EQ(Val(L"x = 1 +\n 2"), L"3");
    // Without the backslash the line break would end the argument list, and substring would be
    // called with the text alone.
    EXPECT_EQ(Val(L"y = substring \"hello\" \\\n 1 2"), L"\"he\"");
    // else / catch / while may begin the next line.
    EXPECT_EQ(Val(L"if false then\n(\n 1\n)\nelse\n(\n 2\n)"), L"2");
    // The parser has to look past the line break before it decides that the try has no catch.
    EXPECT_EQ(Val(L"try\n(\n throw \"x\"\n)\ncatch\n(\n #caught\n)"), L"#caught");
    // A newline ends a call's argument list.
    EXPECT_EQ(Out(L"print 1\nprint 2"), L"1\n2\n");
}

TEST_F(Grammar, CallsTakePositionalAndKeywordArguments)
{
    // c falls back to its default of 3, while d, which has none, arrives as "unsupplied" without
    // an error. Keywords may come in any order, as the third call shows.
    EXPECT_EQ(Out(L"fn f a b c:3 d: = (format \"% % % %\\n\" a b c d)\n"
                  L"f 1 2\nf 1 2 c:30\nf 1 2 d:#x c:[1,2,3]"),
              L"1 2 3 unsupplied\n1 2 30 unsupplied\n1 2 [1,2,3] x\n");
    // The empty parentheses make the call; a bare function name gives the function itself, as the
    // PRINT row above shows.
    EXPECT_EQ(Val(L"fn g = 7\ng()"), L"7");
    // A minus with a space before it and none after it begins an argument, so this calls h with -4
    // and does not subtract 4 from h.
    EXPECT_EQ(Val(L"fn h x = x * 2\nh -4"), L"-8");
    EXPECT_EQ(Val(L"fn h x = x * 2\nh (h 3)"), L"12");
    // Positional parameters are required, unlike the keyword ones above.
    EXPECT_EQ(Err(L"fn f a b = a\nf 1"), L"-- Argument count error: f wanted 2, got 1");
}

TEST_F(Grammar, FunctionsRecurseReturnAndCloseOverTheirScope)
{
    EXPECT_EQ(Val(L"fn fib n = if n < 2 then n else fib (n - 1) + fib (n - 2)\nfib 20"), L"6765");
    // return has to leave the loop and the function at once: 12 is the first item above 10, and
    // without the early exit the closing undefined would be the result.
    EXPECT_EQ(Val(L"fn firstBig arr = (for x in arr do if x > 10 do return x; undefined)\nfirstBig #(3, 12, 40)"),
              L"12");
    // bump keeps the n of the counter call that made it, even after counter has returned, so three
    // calls count to 3.
    EXPECT_EQ(Val(L"fn counter = (local n = 0; fn bump = (n += 1); bump)\n"
                  L"c = counter()\nc(); c(); c()"),
              L"3");
}

TEST_F(Grammar, ScopesFollowTheBlocks)
{
    // Top-level assignment makes a global; inside a block an unknown name is local to the block.
    EXPECT_EQ(Out(L"g1 = 5\n(inner = 1; g1 += 1)\nprint g1\nprint inner"), L"6\nundefined\n");
    // global declares, local shadows.
    EXPECT_EQ(Out(L"fn setIt = (global shared = 42)\nsetIt()\nprint shared\n"
                  L"fn shadow = (local shared = 1; shared)\nprint (shadow())\nprint shared"),
              L"42\n1\n42\n");
    // Globals persist between runs of one engine; top-level locals do not.
    Out(L"persisted = 9\nlocal gone = 1");
    EXPECT_EQ(Val(L"persisted"), L"9");
    // The local was declared at the top level of the run before, which has ended.
    EXPECT_EQ(Val(L"gone"), L"undefined");
    // A class name can be reused as a variable; a built-in function cannot be replaced.
    EXPECT_EQ(Val(L"name = \"joint\"\nname + \"1\""), L"\"joint1\"");
    // The refusal comes when the assignment runs, so this is a runtime error and not a syntax
    // error.
    EXPECT_EQ(Err(L"print = 3"), L"-- Runtime error: Cannot assign to read-only global: print");
}

TEST_F(Grammar, PropertiesOfValuesAreAssignedBackToTheirVariable)
{
    // A point is a value, so setting a component changes a copy, which must then be stored back
    // into p; otherwise p would still read [1,2,3].
    EXPECT_EQ(Val(L"p = [1,2,3]\np.z = 9\np"), L"[1,2,9]");
    EXPECT_EQ(Val(L"m = matrix3 1\nm.row4 = [1,2,3]\nm.translation"), L"[1,2,3]");
    // The write goes back two steps: y into the point, then the point into element 1 of the array.
    EXPECT_EQ(Val(L"a = #([0,0,0])\na[1].y = 5\na"), L"#([0,5,0])");
    EXPECT_EQ(Val(L"p = [1,2,3]\np[2] = 7\np"), L"[1,7,3]");
    // Assigning past the end makes the array longer and fills the gap with undefined.
    EXPECT_EQ(Val(L"a = #()\na[3] = 1\na"), L"#(undefined, undefined, 1)");
    // Setting count to a smaller number drops the items from the end.
    EXPECT_EQ(Val(L"a = #(1,2,3)\na.count = 1\na"), L"#(1)");
    // Arrays are shared; copy makes a new one.
    EXPECT_EQ(Val(L"a = #(1)\nb = a\nappend b 2\nc = copy a\nappend c 3\n#(a.count, c.count)"), L"#(2, 3)");
}

TEST_F(Grammar, SyntaxErrorsGiveLineAndColumn)
{
    struct SyntaxCase {
        const wchar_t* text;
        const wchar_t* error;
    };
    const SyntaxCase cases[] = {
        {L"print (1 +", L"-- Syntax error: unexpected end of text at line 1, column 11"},
        {L"x = 1\ny = (2 * 3", L"-- Syntax error: expected \")\" (to close line 2, column 5), got end of text at line 2, column 11"},
        {L"if x do", L"-- Syntax error: unexpected end of text at line 1, column 8"},
        {L"a = \"open", L"-- Syntax error: unterminated string at line 1, column 5"},
        {L"for i = 1 do x", L"-- Syntax error: expected \"to\", got \"do\" at line 1, column 11"},
        {L"\n\n  x = (1 + 2))", L"-- Syntax error: unexpected \")\" at line 3, column 14"},
        {L"(1 + 2 #x 3", L"-- Syntax error: expected \")\" (to close line 1, column 1), got end of text at line 1, column 12"},
        {L"(a = 1 b = 2)", L"-- Syntax error: cannot assign to this expression at line 1, column 10"},
        {L"(a = 1; b = 2 then)", L"-- Syntax error: expected \")\", got \"then\" at line 1, column 15"},
        {L"x = 1 ? 2", L"-- Syntax error: unexpected character \"?\" at line 1, column 7"},
        {L"/* never closed", L"-- Syntax error: unterminated comment at line 1, column 1"},
        {L"3 = 4", L"-- Syntax error: cannot assign to this expression at line 1, column 3"},
        {L"struct S (a)", L"-- Syntax error: \"struct\" definitions are not supported at line 1, column 1"},
        // & passes a place by reference: only as an argument, only a variable, property or element.
        {L"f &5", L"-- Syntax error: expected a variable, property or array element after \"&\" at line 1, column 4"},
        {L"f &(g x)", L"-- Syntax error: expected a variable, property or array element after \"&\" at line 1, column 4"},
        {L"y = &x", L"-- Syntax error: unexpected \"&\" at line 1, column 5"},
        {L"f & x", L"-- Syntax error: unexpected \"&\" at line 1, column 3"},
    };
    for (const SyntaxCase& c : cases) {
        SCOPED_TRACE(U8(c.text));
        EXPECT_EQ(U8(Err(c.text)), U8(c.error));
    }
    // Nothing of a text with a syntax error runs.
    RunResult r = engine.Run(L"print 1\nprint (");
    EXPECT_FALSE(r.ok);
    // The print in the first line is fine by itself, so empty output shows that the whole text is
    // parsed before anything runs.
    EXPECT_EQ(listener.Output(), L"");
}

TEST_F(Grammar, NestingTooDeepIsASyntaxErrorNotACrash)
{
    // A parser that calls itself for each bracket would run out of stack here, so its own depth
    // limit has to stop it first.
    std::wstring deep(100000, L'(');
    std::wstring err = Err(deep + L"1" + std::wstring(100000, L')'));
    EXPECT_NE(err.find(L"-- Syntax error: expression nested too deeply"), std::wstring::npos) << U8(err);
    std::wstring minus;
    // The space after each minus matters: two of them side by side would begin a comment.
    for (int i = 0; i < 100000; ++i)
        minus += L"- ";
    err = Err(minus + L"1");
    EXPECT_EQ(err.rfind(L"-- Syntax error:", 0), 0u) << U8(err);
    // Long chains of operators and suffixes make deep trees without nesting: evaluating them may run out of
    // room, but ends in an error, and freeing them is safe.
    std::wstring sum = L"x = 1";
    // Each addition takes the whole sum so far as its left side, so the tree ends up 50000 levels
    // deep although the text has no brackets.
    for (int i = 0; i < 50000; ++i)
        sum += L" + 1";
    RunResult r = engine.Run(sum);
    // Either outcome is accepted, since it depends on how much room evaluation has. If it succeeds
    // the sum must be exact: 1 plus 50000 ones is 50001.
    if (r.ok)
        EXPECT_EQ(r.value.PrintForm(), L"50001");
    else
        EXPECT_NE(r.error->text().find(L"Stack overflow"), std::wstring::npos) << U8(r.error->text());
    std::wstring chain = L"a = #(1)";
    for (int i = 0; i < 50000; ++i)
        chain += L"[1]";
    // This run has to fail either way: the first [1] gives the number 1, which cannot be indexed
    // again, and running out of room is an error as well.
    r = engine.Run(chain);
    EXPECT_FALSE(r.ok);
}

// Which names are plain (IsPlainName) is what the lexer reads as one identifier, by Unicode, in every locale: a
// plain name can be assigned and read back as it stands.
TEST_F(Grammar, PlainNamesAreTheLexersIdentifiersInEveryLocale)
{
    const struct {
        const wchar_t* name;
        bool plain;
    } cases[] = {
        {L"abc", true}, {L"_a1", true}, {L"b\u00e9", true}, {L"\u00c9t\u00e9", true}, {L"\u0434\u0430", true},
        {L"\u65e5\u672c", true}, {L"e\u0301", true}, {L"x\u0663", true},
        {L"", false}, {L"9a", false}, {L"\u0663x", false}, {L"a b", false}, {L"a\u00a0b", false},
        {L"a\u2028b", false}, {L"a\u2029b", false}, {L"a\U0001F600", false}, {L"\U0001F600", false},
        {L"a-b", false}, {L"a\u00b7b", false}, {L"for", false}, {L"On", false},
    };
    // A null locale only asks for the current one. The text is copied because a later setlocale
    // call may overwrite the string the pointer leads to.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    for (const char* locale : {"C", "C.UTF-8"}) {
        // A system need not have C.UTF-8; setlocale then gives null and changes nothing, so that
        // round is left out.
        if (!std::setlocale(LC_ALL, locale))
            continue;
        SCOPED_TRACE(locale);
        for (const auto& c : cases) {
            SCOPED_TRACE(U8(c.name));
            EXPECT_EQ(IsPlainName(c.name), c.plain);
            // The claim is tested against the lexer itself: a name called plain must work unquoted
            // as a variable.
            if (c.plain)
                EXPECT_EQ(Val(std::wstring(c.name) + L" = 7\n" + c.name), L"7");
        }
        // QuoteName has to agree with IsPlainName in each locale: the accented name stays bare,
        // and the one with a no-break space is quoted.
        EXPECT_EQ(QuoteName(L"b\u00e9"), L"b\u00e9");
        EXPECT_EQ(QuoteName(L"a\u00a0b"), L"'a\u00a0b'");
    }
    // The locale belongs to the whole process, so it is put back for the tests that follow.
    std::setlocale(LC_ALL, saved.c_str());
}

}  // namespace
}  // namespace OrvaneSDK::Script
