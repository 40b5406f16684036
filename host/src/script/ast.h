// The syntax tree of OrvaneScript, as the parser builds it and the interpreter walks it.
#pragma once

#include <orvane/scriptvalue.h>

#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace OrvaneSDK::Script {

enum class NodeType {
    Literal,     // value
    TimeLit,     // number (frames, or ticks when flag) -> Time
    Var,         // name / key
    Path,        // $name: name holds the path text
    ArrayLit,    // kids: elements
    PointLit,    // kids: 2 or 3 components
    Block,       // kids: expressions; value of the last; flag: has a scope of its own (it can define names)
    Assign,      // kids[0] target (Var, Property, Index), kids[1] value; op: 0 '=', '+', '-', '*', '/'
    Binary,      // op: '+', '-', '*', '/', '^', EQ, NE, '<', LE, '>', GE; kids[0], kids[1]
    And,         // kids[0], kids[1]
    Or,
    Not,         // kids[0]
    Neg,         // kids[0]
    Call,        // kids[0] callee, kids[1..] positional; keywords
    Property,    // kids[0] target; name / key
    Index,       // kids[0] target, kids[1] index
    As,          // kids[0] value, kids[1] class expression
    If,          // kids: cond, then, [else]
    For,         // name/key: variable; kids: from, to, [by] (flag2: has by), where/body in extra
    ForIn,       // name/key: variable; kids[0] collection; where/body in extra
    While,       // kids: cond, body
    DoWhile,     // kids: body, cond
    Case,        // kids[0] subject (or null); cases: (label or null for default, body)
    FnDef,       // name/key; params; kids[0] body
    Return,      // kids: [value]
    Exit,        // kids: [value]
    Continue,
    Try,         // kids: body, handler
    Throw,       // kids: [message, value]
    Decl,        // flag: global; decls: (name, init or null)
    UndoCtx,     // kids: [label or null, state, body]
    AnimateCtx,  // kids: state, body
    TimeCtx,     // kids: time, body
    CoordSysCtx, // kids: system (a name), body
    Ref,         // &place as a call argument: kids[0] the place (Var, Property or Index)
};

// Binary operator codes besides the single characters.
enum : int { OpEQ = 256, OpNE, OpLE, OpGE };

struct Node;
using NodePtr = std::shared_ptr<Node>;

struct Param {
    std::wstring name;
    std::wstring key;
    bool keyword = false;
    NodePtr def;  // default of a keyword parameter (null: unsupplied)
};

struct Node {
    NodeType type;
    int line = 0;
    int column = 0;
    Value value;
    double number = 0.0;
    std::wstring name;
    std::wstring key;
    int op = 0;
    bool flag = false;
    bool flag2 = false;
    std::vector<NodePtr> kids;
    std::vector<std::pair<std::wstring, NodePtr>> keywords;  // Call keyword arguments (name as written)
    std::vector<Param> params;                                // FnDef
    std::vector<std::pair<NodePtr, NodePtr>> cases;           // Case
    std::vector<std::pair<std::wstring, NodePtr>> decls;      // Decl (name as written, init)
    NodePtr where;                                            // For / ForIn
    NodePtr body;                                             // For / ForIn
    bool collect = false;                                     // For / ForIn: collect instead of do
    std::wstring file;                                        // FnDef: the file it was defined in
    // Property: the reader chosen for the class of object this site read last (null: none, GetProperty answers);
    // readerClass is that class, null until the site read a host object.
    mutable const std::type_info* readerClass = nullptr;
    mutable ScriptObject::PropertyReader reader = nullptr;

    Node(NodeType t, int l, int c) : type(t), line(l), column(c) {}
    Node(const Node&) = default;
    // Frees the subtree without recursion (a long chain of operators makes a deep tree).
    ~Node();
};

// Parses a whole text into a Block node (without own scope: the run's top-level scope). Raises a syntax
// ScriptError ("-- Syntax error: ... at line L, column C").
NodePtr Parse(const std::wstring& text, const std::wstring& file);

// A word the parser reserves (if, then, and, on ...): such names need quotes in a property path.
bool IsReservedWord(const std::wstring& word);

}  // namespace OrvaneSDK::Script
