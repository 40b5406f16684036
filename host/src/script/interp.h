// Internals shared by the interpreter and the built-in functions.
#pragma once

#include <orvane/scriptengine.h>

#include "ast.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace OrvaneSDK::Script {

// A scope of variables: a run's top level, a block, a loop, a function call. Keys are lower-case.
class Scope {
public:
    Scope(std::shared_ptr<Scope> parent, bool root) : parent_(std::move(parent)), root_(root) {}

    Value* FindHere(const std::wstring& key)
    {
        for (auto& [k, v] : vars_)
            if (SameKey(k, key))
                return &v;
        return nullptr;
    }
    Value* Find(const std::wstring& key)
    {
        for (Scope* s = this; s; s = s->parent_.get())
            if (Value* v = s->FindHere(key))
                return v;
        return nullptr;
    }
    void Define(const std::wstring& key, Value value)
    {
        if (Value* v = FindHere(key))
            *v = std::move(value);
        else
            vars_.emplace_back(key, std::move(value));
    }
    bool root() const { return root_; }
    const std::shared_ptr<Scope>& parent() const { return parent_; }
    std::vector<std::pair<std::wstring, Value>>& variables() { return vars_; }

private:
    // Keys are short (a loop variable is often one letter): compared in place rather than through a library call.
    static bool SameKey(const std::wstring& a, const std::wstring& b)
    {
        const size_t n = a.size();
        if (n != b.size())
            return false;
        const wchar_t* x = a.data();
        const wchar_t* y = b.data();
        for (size_t i = 0; i < n; ++i)
            if (x[i] != y[i])
                return false;
        return true;
    }

    std::shared_ptr<Scope> parent_;
    bool root_;
    std::vector<std::pair<std::wstring, Value>> vars_;
};

// Control flow out of loops and functions (not errors: try/catch lets them pass).
struct ReturnSignal { Value value; };
struct ExitSignal { Value value; };
struct ContinueSignal {};

// A function defined in script: its definition and the scope it closes over.
class ScriptFunction : public Callable {
public:
    ScriptFunction(NodePtr def, std::shared_ptr<Scope> closure) : def_(std::move(def)), closure_(std::move(closure)) {}
    std::wstring Name() const override { return def_->name; }
    Value Call(Engine& engine, Args& args) override;
    std::wstring ClassName() const override { return L"ScriptFunction"; }

    const std::shared_ptr<Scope>& closure() const { return closure_; }

private:
    NodePtr def_;
    std::shared_ptr<Scope> closure_;
};

// Ends a scope made for a block, loop, call or run. A function defined in a scope is held by the scope and holds
// it: when nothing else holds either (no function escaped, no inner scope lives on), the variables are dropped so
// that the pair does not keep itself alive.
class ScopeEnd {
public:
    explicit ScopeEnd(std::shared_ptr<Scope>& scope) : scope_(scope) {}
    ~ScopeEnd();
    ScopeEnd(const ScopeEnd&) = delete;
    ScopeEnd& operator=(const ScopeEnd&) = delete;

private:
    std::shared_ptr<Scope>& scope_;
};

// Operators and conversions of the built-in kinds.
Value Arithmetic(int op, const Value& a, const Value& b);
bool Less(const Value& a, const Value& b, const wchar_t* opText);
Value Negate(const Value& a);
Value ConvertAs(Engine& engine, const Value& v, const Value& cls);
// Properties of built-in kinds; false when the kind has no such property.
bool BuiltinProperty(Engine& engine, const Value& target, const std::wstring& key, Value& out);
// A copy of a built-in value with one property changed (points, quats, colours, matrices, intervals); false when
// the kind has no such property.
bool WithProperty(const Value& target, const std::wstring& key, const Value& value, Value& out);
bool IsValueKind(Kind k);

// Fills the registry with the built-in functions and classes.
void RegisterBuiltins(Registry& registry);

}  // namespace OrvaneSDK::Script
