// The OrvaneScript interpreter: runs, scopes, variables, calls, properties, control expressions and limits.
#include "interp.h"

#include <orvane/hostui.h>
#include <orvane/math.h>
#include <orvane/profile.h>

#include <pthread.h>

#include <algorithm>
#include <cmath>

namespace OrvaneSDK::Script {

// ---------------------------------------------------------------- registry
Registry& Registry::Instance()
{
    static Registry registry;
    return registry;
}

Registry::Registry() { RegisterBuiltins(*this); }

void Registry::AddPrimitive(const std::wstring& name, PrimitiveFn fn)
{
    Entry e;
    e.value = Value::Function(MakePrimitive(name, std::move(fn)));
    entries_[LowerCase(name)] = std::move(e);
}

void Registry::AddGlobal(const std::wstring& name, const Value& value)
{
    Entry e;
    e.value = value;
    entries_[LowerCase(name)] = std::move(e);
}

void Registry::AddSystemGlobal(const std::wstring& name, std::function<Value(Engine&)> getter,
                               std::function<void(Engine&, const Value&)> setter)
{
    Entry e;
    e.getter = std::move(getter);
    e.setter = std::move(setter);
    entries_[LowerCase(name)] = std::move(e);
}

void Registry::AddClass(std::shared_ptr<ScriptClass> cls)
{
    Entry e;
    std::wstring key = LowerCase(cls->Name());
    e.value = Value::Class(std::move(cls));
    entries_[key] = std::move(e);
}

void Registry::AddPropertyResolver(std::shared_ptr<PropertyResolver> resolver)
{
    if (resolver)
        resolvers_.push_back(std::move(resolver));
}

void Registry::Remove(const std::wstring& name) { entries_.erase(LowerCase(name)); }

void Registry::RemovePropertyResolver(const std::shared_ptr<PropertyResolver>& resolver)
{
    resolvers_.erase(std::remove(resolvers_.begin(), resolvers_.end(), resolver), resolvers_.end());
}

const Registry::Entry* Registry::Find(const std::wstring& name) const { return FindKey(LowerCase(name)); }

const Registry::Entry* Registry::FindKey(const std::wstring& key) const
{
    auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second;
}

std::shared_ptr<ScriptClass> Registry::FindClass(const std::wstring& name) const
{
    const Entry* e = Find(name);
    if (e && e->value.IsClass())
        return e->value.AsClass();
    return nullptr;
}

// ---------------------------------------------------------------- host defaults
Value ScriptHost::ResolvePath(Engine& engine, const std::wstring& path) { return Value::Undefined(); }

std::wstring ScriptHost::IniFilePath() { return Profile::HostIniPath(); }

void ScriptHost::MessageBox(const std::wstring& text, const std::wstring& title)
{
    messages.push_back(title + L": " + text);
    GetHostUI().MessageBox(text, title, MB_OK);
}

bool ScriptHost::QueryBox(const std::wstring& text, const std::wstring& title)
{
    messages.push_back(title + L"? " + text);
    return GetHostUI().MessageBox(text, title, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

// ---------------------------------------------------------------- results
std::wstring RunResult::ErrorReport() const
{
    if (ok || !error)
        return L"";
    std::wstring s = error->text();
    if (error->line > 0 && error->type() != ScriptError::Type::Syntax) {
        s += L"\n-- in ";
        s += error->file.empty() ? std::wstring(L"script") : error->file;
        s += L", line " + std::to_wstring(error->line) + L", column " + std::to_wstring(error->column);
    } else if (error->type() == ScriptError::Type::Syntax && !error->file.empty()) {
        s += L"\n-- in " + error->file;
    }
    return s;
}

// ---------------------------------------------------------------- engine
namespace {
Engine* g_current = nullptr;

const char* ThreadStackLimit()
{
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0)
        return nullptr;
    void* addr = nullptr;
    size_t size = 0;
    const char* limit = nullptr;
    if (pthread_attr_getstack(&attr, &addr, &size) == 0 && addr && size > 0) {
        size_t margin = std::clamp<size_t>(size / 4, 64 * 1024, 512 * 1024);
        if (margin < size)
            limit = static_cast<const char*>(addr) + margin;
    }
    pthread_attr_destroy(&attr);
    return limit;
}

// Turns a foreign exception thrown by host code into a script error.
[[noreturn]] void Rethrow(const std::exception& e)
{
    std::wstring what = FromUtf8(e.what());
    throw RuntimeError(what.empty() ? std::wstring(L"host error") : what);
}
}  // namespace

namespace {
Listener& SharedListener()
{
    static Listener shared;
    return shared;
}
}  // namespace

Engine::Engine() : listener_(&SharedListener()), host_(&defaultHost_) {}

Engine::~Engine()
{
    if (g_current == this)
        g_current = nullptr;
}

Engine& Engine::Current()
{
    if (g_current)
        return *g_current;
    static Engine builtIn;
    return builtIn;
}

void Engine::SetCurrent(Engine* engine) { g_current = engine; }

void Engine::SetListener(Listener* listener)
{
    listener_ = listener ? listener : &SharedListener();
}

void Engine::SetHost(ScriptHost* host) { host_ = host ? host : &defaultHost_; }

bool Engine::Animating() { return host_->GetAnimate(); }

void Engine::Seed(std::uint32_t seed) { rng_ = 0x853c49e6748fea9bULL ^ (static_cast<std::uint64_t>(seed) * 0x9E3779B97F4A7C15ULL); }

std::uint32_t Engine::NextRandom()
{
    // xorshift64*
    rng_ ^= rng_ >> 12;
    rng_ ^= rng_ << 25;
    rng_ ^= rng_ >> 27;
    return static_cast<std::uint32_t>((rng_ * 0x2545F4914F6CDD1DULL) >> 32);
}

void Engine::StepBudgetSpent() const
{
    throw ScriptError(ScriptError::Type::Budget,
                      L"-- Runtime error: Script stopped: more than " + std::to_wstring(stepBudget_) +
                          L" steps in one run (a loop or recursion that does not end?)");
}

void Engine::StackOverflow() { throw RuntimeError(L"Stack overflow: expressions or calls nested too deeply"); }

Engine::DepthGuard::DepthGuard(Engine& e) : engine(e)
{
    if (engine.callDepth_ >= engine.maxCallDepth_)
        throw RuntimeError(L"Stack overflow: function calls nested deeper than " +
                           std::to_wstring(engine.maxCallDepth_));
    ++engine.callDepth_;
}

Engine::DepthGuard::~DepthGuard() { --engine.callDepth_; }

// One run of text, nested or not.
namespace {
void SweepEndedScopes();
}

struct RunScope {
    Engine& e;
    std::wstring savedFile;
    explicit RunScope(Engine& engine, const std::wstring& file) : e(engine)
    {
        if (e.runDepth_ == 0) {
            // Pairs of scope and function whose last holder was the previous run's result come apart now.
            SweepEndedScopes();
            e.steps_ = 0;
            e.callDepth_ = 0;
            e.stackLimit_ = ThreadStackLimit();
            e.currentException_.clear();
        }
        ++e.runDepth_;
        savedFile = std::move(e.currentFile_);
        e.currentFile_ = file;
    }
    ~RunScope()
    {
        --e.runDepth_;
        e.currentFile_ = std::move(savedFile);
    }
};

Value Engine::RunParsed(const std::wstring& text, const std::wstring& file)
{
    NodePtr program = Parse(text, file);
    auto root = std::make_shared<Scope>(nullptr, true);
    ScopeEnd end(root);
    Value last;
    try {
        for (const NodePtr& expr : program->kids) {
            last = Eval(*expr, root);
            if (runDepth_ == 1)
                host_->StatementDone();
        }
    } catch (ReturnSignal& r) {
        last = r.value;
    } catch (ExitSignal&) {
        throw RuntimeError(L"exit outside a loop");
    } catch (ContinueSignal&) {
        throw RuntimeError(L"continue outside a loop");
    }
    return last;
}

RunResult Engine::Run(const std::wstring& text, const std::wstring& file)
{
    RunResult result;
    RunScope scope(*this, file);
    try {
        result.value = RunParsed(text, file);
    } catch (ScriptError& e) {
        result.ok = false;
        if (e.file.empty() && e.line > 0)
            e.file = file;
        result.error = e;
    } catch (const std::exception& e) {
        result.ok = false;
        result.error = RuntimeError(FromUtf8(e.what()));
    }
    if (!result.ok && runDepth_ == 1)
        host_->StatementDone();
    return result;
}

Value Engine::Evaluate(const std::wstring& text, const std::wstring& file)
{
    RunScope scope(*this, file);
    return RunParsed(text, file);
}

std::optional<ScriptError> Engine::CheckSyntax(const std::wstring& text, const std::wstring& file)
{
    try {
        Parse(text, file);
    } catch (ScriptError& e) {
        return e;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- globals
Value Engine::GetGlobal(const std::wstring& name) { return GetGlobalKey(LowerCase(name)); }

Value Engine::GetGlobalKey(const std::wstring& key)
{
    auto it = globals_.find(key);
    if (it != globals_.end())
        return it->second;
    if (const Registry::Entry* e = Registry::Instance().FindKey(key))
        return e->getter ? e->getter(*this) : e->value;
    return Value::Undefined();
}

void Engine::SetGlobal(const std::wstring& name, const Value& value) { SetGlobalKey(LowerCase(name), name, value); }

void Engine::SetGlobalKey(const std::wstring& key, const std::wstring& name, const Value& value)
{
    auto it = globals_.find(key);
    if (it != globals_.end()) {
        it->second = value;
        return;
    }
    if (const Registry::Entry* e = Registry::Instance().FindKey(key)) {
        if (e->setter) {
            e->setter(*this, value);
            return;
        }
        // Functions and read-only system values stay; classes and host constants may be shadowed.
        if (e->getter || e->value.IsFunction())
            throw RuntimeError(L"Cannot assign to read-only global: " + name);
    }
    globals_[key] = value;
}

bool Engine::HasGlobal(const std::wstring& name) const
{
    std::wstring key = LowerCase(name);
    return globals_.count(key) != 0 || Registry::Instance().Find(key) != nullptr;
}

bool Engine::HasScriptGlobal(const std::wstring& name) const { return globals_.count(LowerCase(name)) != 0; }
bool Engine::HasScriptGlobalKey(const std::wstring& key) const { return globals_.count(key) != 0; }

void Engine::ClearGlobals() { globals_.clear(); }

// ---------------------------------------------------------------- calls and properties
namespace {

// `&var` reaches only callees that write it back; anywhere else it would be a write-back lost without a word.
void RefuseReferences(const Args& args)
{
    if (!args.hasRefs)
        return;
    auto isRef = [](const Value& v) { return v.IsObject() && dynamic_cast<const ValueRef*>(v.AsObject().get()); };
    for (const Value& v : args.positional)
        if (isRef(v))
            throw RuntimeError(L"Only a by-reference parameter of a published function takes an argument with &, got: ",
                               v);
    for (const auto& [name, v] : args.keywords)
        if (isRef(v))
            throw RuntimeError(L"Only a by-reference parameter of a published function takes an argument with &, got: ",
                               v);
}

}  // namespace

Value Engine::Call(const Value& callee, Args& args)
{
    try {
        if (args.hasRefs && !(callee.IsFunction() && callee.AsFunction()->TakesReferences()))
            RefuseReferences(args);
        switch (callee.kind()) {
        case Kind::Function:
            return callee.AsFunction()->Call(*this, args);
        case Kind::Class:
            return callee.AsClass()->Construct(*this, args);
        case Kind::Object: {
            const auto& obj = callee.AsObject();
            if (obj->IsDeleted())
                throw DeletedObjectError(callee);
            Value out;
            if (obj->IsCallable() && obj->Call(*this, args, out))
                return out;
            break;
        }
        default:
            break;
        }
    } catch (const ScriptError&) {
        throw;
    } catch (const std::exception& e) {
        Rethrow(e);
    }
    throw CallError(callee);
}

Value Engine::GetProperty(const Value& target, const std::wstring& name) { return GetProperty(target, name, nullptr); }

// key: the name in lower case when the caller has it (the parser keeps it with the property); otherwise it is
// made only for the built-in kinds, which look names up by it. Host objects and classes compare case-insensitively
// themselves.
Value Engine::GetProperty(const Value& target, const std::wstring& name, const std::wstring* key)
{
    Value out;
    try {
        if (target.IsObject()) {
            const auto& obj = target.AsObject();
            if (obj->IsDeleted())
                throw DeletedObjectError(target);
            if (obj->GetProperty(*this, name, out))
                return out;
        } else if (target.IsClass()) {
            if (target.AsClass()->GetProperty(*this, name, out))
                return out;
        } else if (BuiltinProperty(*this, target, key ? *key : LowerCase(name), out)) {
            return out;
        }
        for (const auto& r : Registry::Instance().Resolvers())
            if (r->Get(*this, target, name, out))
                return out;
    } catch (const ScriptError&) {
        throw;
    } catch (const std::exception& e) {
        Rethrow(e);
    }
    throw UnknownPropertyError(name, target);
}

void Engine::SetProperty(const Value& target, const std::wstring& name, const Value& value)
{
    try {
        if (target.IsObject()) {
            const auto& obj = target.AsObject();
            if (obj->IsDeleted())
                throw DeletedObjectError(target);
            if (obj->SetProperty(*this, name, value))
                return;
        } else if (target.IsArray() && EqualNoCase(name, L"count")) {
            int n = value.ToInt();
            if (n < 0)
                throw RuntimeError(L"Array count must be >= 0, got: ", value);
            target.AsArray().resize(static_cast<size_t>(n));
            return;
        }
        for (const auto& r : Registry::Instance().Resolvers())
            if (r->Set(*this, target, name, value))
                return;
    } catch (const ScriptError&) {
        throw;
    } catch (const std::exception& e) {
        Rethrow(e);
    }
    throw UnknownPropertyError(name, target);
}

Value Engine::CallMethod(const Value& target, const std::wstring& name, Args& args)
{
    Value out;
    try {
        if (target.IsObject()) {
            const auto& obj = target.AsObject();
            if (obj->IsDeleted())
                throw DeletedObjectError(target);
            if (obj->CallMethod(*this, name, args, out))
                return out;
        }
        for (const auto& r : Registry::Instance().Resolvers())
            if (r->CallMethod(*this, target, name, args, out))
                return out;
    } catch (const ScriptError&) {
        throw;
    } catch (const std::exception& e) {
        Rethrow(e);
    }
    // A property holding something callable.
    Value fn = GetProperty(target, name);
    if (!fn.IsCallable())
        throw CallError(fn);
    return Call(fn, args);
}

Value Engine::GetIndex(const Value& target, const Value& index)
{
    switch (target.kind()) {
    case Kind::Array: {
        std::int64_t i = index.ToInt64();
        if (i < 1)
            throw RuntimeError(L"Array index must be >= 1, got: ", index);
        const ArrayData& a = target.AsArray();
        return static_cast<size_t>(i) <= a.size() ? a[static_cast<size_t>(i - 1)] : Value::Undefined();
    }
    case Kind::String: {
        std::int64_t i = index.ToInt64();
        const std::wstring& s = target.AsString();
        if (i < 1 || static_cast<size_t>(i) > s.size())
            throw RuntimeError(L"String index out of range: ", index);
        return Value::String(std::wstring(1, s[static_cast<size_t>(i - 1)]));
    }
    case Kind::Point2: case Kind::Point3: case Kind::Quat: case Kind::EulerAngles: case Kind::Color: {
        int n = target.kind() == Kind::Point2 ? 2 : (target.kind() == Kind::Point3 || target.kind() == Kind::EulerAngles) ? 3 : 4;
        std::int64_t i = index.ToInt64();
        if (i < 1 || i > n)
            throw RuntimeError(L"Index out of range: ", index);
        return Value::Float(target.Component(static_cast<int>(i - 1)));
    }
    case Kind::Matrix3: {
        std::int64_t i = index.ToInt64();
        if (i < 1 || i > 4)
            throw RuntimeError(L"Index out of range: ", index);
        return Value::Point3(target.AsMatrix3()[static_cast<int>(i - 1)]);
    }
    case Kind::Object: {
        const auto& obj = target.AsObject();
        if (obj->IsDeleted())
            throw DeletedObjectError(target);
        Value out;
        try {
            if (obj->GetIndex(*this, index, out))
                return out;
        } catch (const ScriptError&) {
            throw;
        } catch (const std::exception& e) {
            Rethrow(e);
        }
        break;
    }
    default:
        break;
    }
    throw RuntimeError(L"Cannot index into: ", target);
}

// ---------------------------------------------------------------- script functions
namespace {

// Answers the number of functions defined in the scope that close over it, or -1 when one of them is held from
// elsewhere too. Drops the scope's variables when those functions and the caller's `scope` are all that hold it.
long ReleaseSelfHeld(const std::shared_ptr<Scope>& scope)
{
    long inner = 0;
    for (auto& [key, v] : scope->variables()) {
        if (!v.IsFunction())
            continue;
        const auto* fn = dynamic_cast<const ScriptFunction*>(v.AsFunction().get());
        if (!fn || fn->closure() != scope)
            continue;
        if (v.AsFunction().use_count() != 1)
            return -1;
        ++inner;
    }
    if (inner > 0 && scope.use_count() == 1 + inner) {
        std::vector<std::pair<std::wstring, Value>> dropped;
        dropped.swap(scope->variables());
        return 0;
    }
    return inner;
}

// Ended scopes that still hold a function defined in them which was held elsewhere when the scope ended (the
// block's value, a variable outside). They are looked at again when the list has doubled and when the next run
// starts, so that a pair left alone since is dropped then; when the program ends, the scopes still on the list are
// emptied, so that the pairs some value still held at the last look come apart too.
struct EndedScopeList {
    std::vector<std::weak_ptr<Scope>> scopes;
    ~EndedScopeList()
    {
        std::vector<std::weak_ptr<Scope>> left;
        left.swap(scopes);
        for (std::weak_ptr<Scope>& w : left)
            if (std::shared_ptr<Scope> s = w.lock()) {
                std::vector<std::pair<std::wstring, Value>> dropped;
                dropped.swap(s->variables());
            }
    }
};
std::vector<std::weak_ptr<Scope>>& EndedScopes()
{
    static EndedScopeList ended;
    return ended.scopes;
}
size_t g_nextSweep = 64;

void SweepEndedScopes()
{
    auto& ended = EndedScopes();
    std::vector<std::weak_ptr<Scope>> kept;
    for (std::weak_ptr<Scope>& w : ended) {
        std::shared_ptr<Scope> s = w.lock();
        if (s && ReleaseSelfHeld(s) != 0)
            kept.push_back(std::move(w));
    }
    ended.swap(kept);
    g_nextSweep = std::max<size_t>(64, ended.size() * 2);
}

}  // namespace

ScopeEnd::~ScopeEnd()
{
    if (!scope_ || ReleaseSelfHeld(scope_) == 0)
        return;
    EndedScopes().push_back(scope_);
    if (EndedScopes().size() >= g_nextSweep)
        SweepEndedScopes();
}

Value ScriptFunction::Call(Engine& engine, Args& args)
{
    Engine::DepthGuard depth(engine);
    engine.CountStep();
    int positional = 0;
    for (const Param& p : def_->params)
        if (!p.keyword)
            ++positional;
    if (args.count() != positional)
        throw ArgCountError(def_->name, positional, args.count());
    auto scope = std::make_shared<Scope>(closure_, false);
    ScopeEnd end(scope);
    int i = 0;
    for (const Param& p : def_->params) {
        if (!p.keyword) {
            scope->Define(p.key, args[i++]);
        } else if (const Value* v = args.Keyword(p.name)) {
            scope->Define(p.key, *v);
        } else {
            scope->Define(p.key, p.def ? engine.Eval(*p.def, scope) : Value::Unsupplied());
        }
    }
    struct FileSwap {
        Engine& e;
        std::wstring saved;
        FileSwap(Engine& engine, const std::wstring& file) : e(engine), saved(engine.currentFile()) { e.setCurrentFile(file); }
        ~FileSwap() { e.setCurrentFile(saved); }
    } swap(engine, def_->file);
    try {
        return engine.Eval(*def_->kids[0], scope);
    } catch (ReturnSignal& r) {
        return r.value;
    } catch (ExitSignal&) {
        throw RuntimeError(L"exit outside a loop");
    } catch (ContinueSignal&) {
        throw RuntimeError(L"continue outside a loop");
    }
}

// ---------------------------------------------------------------- evaluation
namespace {

Value LookupVar(Engine& engine, const Node& n, const std::shared_ptr<Scope>& scope)
{
    if (Value* v = scope->Find(n.key))
        return *v;
    return engine.GetGlobalKey(n.key);
}

void AssignVar(Engine& engine, const Node& n, const std::shared_ptr<Scope>& scope, const Value& value)
{
    if (Value* v = scope->Find(n.key)) {
        *v = value;
        return;
    }
    if (engine.HasScriptGlobalKey(n.key) || scope->root()) {
        engine.SetGlobalKey(n.key, n.name, value);
        return;
    }
    if (const Registry::Entry* e = Registry::Instance().FindKey(n.key); e && e->setter) {
        e->setter(engine, value);
        return;
    }
    scope->Define(n.key, value);
}

// Properties that belong to a track rather than to the value a property gives (k: the name in lower case).
bool IsTrackProperty(const std::wstring& k)
{
    return k == L"controller" || k == L"keys" || k == L"track" || k == L"isanimated";
}

bool Truth(const Value& v, const wchar_t* what)
{
    if (v.IsBool())
        return v.AsBool();
    throw TypeError(std::wstring(what) + L" does not evaluate to true or false, got: " + v.PrintForm());
}

}  // namespace

// Assigns to an lvalue node. A property or index of a value kind (a point's x, a matrix's row) changes a copy
// that is assigned back to the expression it came from, so `$box.pos.x = 5` sets the node's position.
static void AssignTo(Engine& engine, const Node& target, const std::shared_ptr<Scope>& scope, const Value& value);

static void AssignTo(Engine& engine, const Node& target, const std::shared_ptr<Scope>& scope, const Value& value)
{
    switch (target.type) {
    case NodeType::Var:
        AssignVar(engine, target, scope, value);
        return;
    case NodeType::Property: {
        const Node& inner = *target.kids[0];
        if (inner.type == NodeType::Property && IsTrackProperty(target.key)) {
            // $a.pos.controller = ...: the track behind the property (see Interp::Property).
            Value owner = engine.Eval(*inner.kids[0], scope);
            Value track;
            if (owner.IsObject() && !owner.AsObject()->IsDeleted() &&
                owner.AsObject()->GetTrack(engine, inner.name, track)) {
                engine.SetProperty(track, target.name, value);
                return;
            }
        }
        Value obj = engine.Eval(*target.kids[0], scope);
        if (IsValueKind(obj.kind())) {
            Value changed;
            if (!WithProperty(obj, target.key, value, changed))
                throw UnknownPropertyError(target.name, obj);
            const Node& base = *target.kids[0];
            if (base.type != NodeType::Var && base.type != NodeType::Property && base.type != NodeType::Index)
                throw RuntimeError(L"Cannot assign to a property of a computed value: ", obj);
            AssignTo(engine, base, scope, changed);
            return;
        }
        engine.SetProperty(obj, target.name, value);
        return;
    }
    case NodeType::Index: {
        Value coll = engine.Eval(*target.kids[0], scope);
        Value index = engine.Eval(*target.kids[1], scope);
        if (coll.IsArray()) {
            std::int64_t i = index.ToInt64();
            if (i < 1)
                throw RuntimeError(L"Array index must be >= 1, got: ", index);
            if (i > 100'000'000)
                throw RuntimeError(L"Array index too large: ", index);
            ArrayData& a = coll.AsArray();
            if (static_cast<size_t>(i) > a.size())
                a.resize(static_cast<size_t>(i));
            a[static_cast<size_t>(i - 1)] = value;
            return;
        }
        if (coll.IsObject()) {
            const auto& obj = coll.AsObject();
            if (obj->IsDeleted())
                throw DeletedObjectError(coll);
            if (obj->SetIndex(engine, index, value))
                return;
            throw RuntimeError(L"Cannot index into: ", coll);
        }
        if (IsValueKind(coll.kind())) {
            static const wchar_t* comps[] = {L"x", L"y", L"z", L"w"};
            static const wchar_t* colour[] = {L"r", L"g", L"b", L"a"};
            static const wchar_t* rows[] = {L"row1", L"row2", L"row3", L"row4"};
            std::int64_t i = index.ToInt64();
            if (i < 1 || i > 4)
                throw RuntimeError(L"Index out of range: ", index);
            const wchar_t* key = coll.kind() == Kind::Matrix3 ? rows[i - 1]
                                 : coll.kind() == Kind::Color ? colour[i - 1]
                                                              : comps[i - 1];
            Value changed;
            if (!WithProperty(coll, key, value, changed))
                throw RuntimeError(L"Index out of range: ", index);
            const Node& base = *target.kids[0];
            if (base.type != NodeType::Var && base.type != NodeType::Property && base.type != NodeType::Index)
                throw RuntimeError(L"Cannot assign to an element of a computed value: ", coll);
            AssignTo(engine, base, scope, changed);
            return;
        }
        throw RuntimeError(L"Cannot index into: ", coll);
    }
    default:
        throw RuntimeError(L"Cannot assign to this expression");
    }
}

namespace {

// The place of an `&place` argument: a variable, property or element, with the scope it was written in.
class PlaceRef : public ValueRef {
public:
    PlaceRef(NodePtr place, std::shared_ptr<Scope> scope) : place_(std::move(place)), scope_(std::move(scope)) {}
    std::wstring PrintForm() const override
    {
        return place_->type == NodeType::Var ? L"&" + place_->name : std::wstring(L"&<place>");
    }
    Value Get(Engine& engine) override { return engine.Eval(*place_, scope_); }
    void Set(Engine& engine, const Value& value) override { AssignTo(engine, *place_, scope_, value); }

private:
    NodePtr place_;
    std::shared_ptr<Scope> scope_;
};

}  // namespace

static Args EvalArgs(Engine& engine, const Node& call, const std::shared_ptr<Scope>& scope)
{
    Args args;
    args.positional.reserve(call.kids.size() - 1);
    for (size_t i = 1; i < call.kids.size(); ++i) {
        args.positional.push_back(engine.Eval(*call.kids[i], scope));
        args.hasRefs |= call.kids[i]->type == NodeType::Ref;
    }
    for (const auto& [name, expr] : call.keywords) {
        args.keywords.emplace_back(name, engine.Eval(*expr, scope));
        args.hasRefs |= expr->type == NodeType::Ref;
    }
    return args;
}

// Runs a loop body; answers false when the loop must end (exit).
template <class Body>
static bool LoopBody(Body&& body, Value& exitValue, bool& exited)
{
    try {
        body();
    } catch (ContinueSignal&) {
    } catch (ExitSignal& e) {
        exitValue = e.value;
        exited = true;
        return false;
    }
    return true;
}

// The evaluation of each kind of node, one small function each, so that a script call costs little C stack.
// Hidden: the steps call each other directly, not through the library's symbol table.
struct [[gnu::visibility("hidden")]] Interp {
    using ScopeRef = const std::shared_ptr<Scope>&;

    [[gnu::noinline]] static Value TimeLit(Engine& e, const Node& n)
    {
        double ticks = n.flag ? n.number : n.number * e.host_->GetTicksPerFrame();
        if (!std::isfinite(ticks) || std::fabs(ticks) > 2.0e9)
            throw RuntimeError(L"Time out of range");
        return Value::Time(static_cast<int>(std::lround(ticks)));
    }

    [[gnu::noinline]] static Value Path(Engine& e, const Node& n)
    {
        try {
            return e.host_->ResolvePath(e, n.name);
        } catch (const ScriptError&) {
            throw;
        } catch (const std::exception& ex) {
            Rethrow(ex);
        }
    }

    [[gnu::noinline]] static Value ArrayLit(Engine& e, const Node& n, ScopeRef scope)
    {
        ArrayData items;
        items.reserve(n.kids.size());
        for (const NodePtr& k : n.kids)
            items.push_back(e.Eval(*k, scope));
        return Value::Array(std::move(items));
    }

    [[gnu::noinline]] static Value PointLit(Engine& e, const Node& n, ScopeRef scope)
    {
        double c[3] = {0, 0, 0};
        for (size_t i = 0; i < n.kids.size(); ++i) {
            Value v = e.Eval(*n.kids[i], scope);
            if (!v.IsNumber())
                throw ConversionError(v, L"Float");
            c[i] = v.ToDouble();
        }
        return n.kids.size() == 2 ? Value::Point2(c[0], c[1]) : Value::Point3(c[0], c[1], c[2]);
    }

    [[gnu::noinline]] static Value Block(Engine& e, const Node& n, ScopeRef scope)
    {
        Value last;
        if (!n.flag) {
            // Nothing in the block can define a name: it needs no scope of its own.
            for (const NodePtr& k : n.kids)
                last = e.Eval(*k, scope);
            return last;
        }
        auto inner = std::make_shared<Scope>(scope, false);
        ScopeEnd end(inner);
        for (const NodePtr& k : n.kids)
            last = e.Eval(*k, inner);
        return last;
    }

    [[gnu::noinline]] static Value Assign(Engine& e, const Node& n, ScopeRef scope)
    {
        Value v = e.Eval(*n.kids[1], scope);
        if (n.op != 0)
            v = Arithmetic(n.op, e.Eval(*n.kids[0], scope), v);
        AssignTo(e, *n.kids[0], scope, v);
        return v;
    }

    [[gnu::noinline]] static Value Binary(Engine& e, const Node& n, ScopeRef scope)
    {
        Value a = e.Eval(*n.kids[0], scope);
        Value b = e.Eval(*n.kids[1], scope);
        switch (n.op) {
        case OpEQ: return Value::Bool(a.Equals(b));
        case OpNE: return Value::Bool(!a.Equals(b));
        case '<': return Value::Bool(Less(a, b, L"<"));
        case '>': return Value::Bool(Less(b, a, L">"));
        case OpLE: return Value::Bool(!Less(b, a, L"<="));
        case OpGE: return Value::Bool(!Less(a, b, L">="));
        default: return Arithmetic(n.op, a, b);
        }
    }

    [[gnu::noinline]] static Value Call(Engine& e, const Node& n, ScopeRef scope)
    {
        const Node& callee = *n.kids[0];
        if (callee.type == NodeType::Property) {
            Value target = e.Eval(*callee.kids[0], scope);
            Args args = EvalArgs(e, n, scope);
            return e.CallMethod(target, callee.name, args);
        }
        Value fn = e.Eval(callee, scope);
        Args args = EvalArgs(e, n, scope);
        return e.Call(fn, args);
    }

    [[gnu::noinline]] static Value Index(Engine& e, const Node& n, ScopeRef scope)
    {
        Value target = e.Eval(*n.kids[0], scope);
        return e.GetIndex(target, e.Eval(*n.kids[1], scope));
    }

    [[gnu::noinline]] static Value As(Engine& e, const Node& n, ScopeRef scope)
    {
        Value v = e.Eval(*n.kids[0], scope);
        return ConvertAs(e, v, e.Eval(*n.kids[1], scope));
    }

    [[gnu::noinline]] static Value If(Engine& e, const Node& n, ScopeRef scope)
    {
        if (Truth(e.Eval(*n.kids[0], scope), L"if test"))
            return e.Eval(*n.kids[1], scope);
        if (n.kids.size() > 2)
            return e.Eval(*n.kids[2], scope);
        return Value::Undefined();
    }

    // One pass of a for loop: defines the variable, tests where, runs the body. counted: the pass's step was
    // counted already.
    static bool ForStep(Engine& e, const Node& n, const std::shared_ptr<Scope>& loopScope, const Value& item,
                        ArrayData& collected, Value& exitValue, bool& exited, bool counted = false)
    {
        if (!counted)
            e.CountStep();
        // The loop's scope is new, so its first variable is the loop's own: later passes assign it in place.
        auto& vars = loopScope->variables();
        if (vars.empty())
            vars.emplace_back(n.key, item);
        else
            vars.front().second = item;
        if (n.where && !Truth(e.Eval(*n.where, loopScope), L"where test"))
            return true;
        return LoopBody([&] {
            Value v = e.Eval(*n.body, loopScope);
            if (n.collect)
                collected.push_back(std::move(v));
        }, exitValue, exited);
    }

    static Value ForResult(const Node& n, ArrayData& collected, const Value& exitValue, bool exited)
    {
        if (exited && !exitValue.IsUndefined())
            return exitValue;
        return n.collect ? Value::Array(std::move(collected)) : Value::Ok();
    }

    [[gnu::noinline]] static Value For(Engine& e, const Node& n, ScopeRef scope)
    {
        Value from = e.Eval(*n.kids[0], scope);
        Value to = e.Eval(*n.kids[1], scope);
        Value by = n.flag2 ? e.Eval(*n.kids[2], scope) : Value::Integer(1);
        bool isTime = from.kind() == Kind::Time || to.kind() == Kind::Time || by.kind() == Kind::Time;
        bool isInt = from.IsInteger() && to.IsInteger() && by.IsInteger();
        auto loopScope = std::make_shared<Scope>(scope, false);
        ScopeEnd end(loopScope);
        ArrayData collected;
        Value exitValue;
        bool exited = false;
        if (isTime) {
            std::int64_t a = from.ToTime(), b = to.ToTime(), s = by.ToTime();
            if (s == 0)
                throw RuntimeError(L"for loop step must not be 0");
            for (std::int64_t t = a; s > 0 ? t <= b : t >= b; t += s)
                if (!ForStep(e, n, loopScope, Value::Time(static_cast<int>(t)), collected, exitValue, exited))
                    break;
        } else if (isInt) {
            std::int64_t a = from.AsInteger(), b = to.AsInteger(), s = by.AsInteger();
            if (s == 0)
                throw RuntimeError(L"for loop step must not be 0");
            for (std::int64_t i = a; s > 0 ? i <= b : i >= b;) {
                if (!ForStep(e, n, loopScope, Value::Integer(i), collected, exitValue, exited))
                    break;
                if ((s > 0 && i > INT64_MAX - s) || (s < 0 && i < INT64_MIN - s))
                    break;
                i += s;
            }
        } else {
            double a = from.ToDouble(), b = to.ToDouble(), s = by.ToDouble();
            if (s == 0.0 || !std::isfinite(s))
                throw RuntimeError(L"for loop step must not be 0");
            // Count the passes up front so float steps neither drift nor miss the end.
            double count = std::floor((b - a) / s + 1e-9);
            for (double k = 0; k <= count; k += 1)
                if (!ForStep(e, n, loopScope, Value::Float(a + k * s), collected, exitValue, exited))
                    break;
        }
        return ForResult(n, collected, exitValue, exited);
    }

    // Asks the memory for a host object's counts and first fields ahead of their use: a loop over the objects of a
    // large scene otherwise waits for each item when it takes it (the body between two items reads enough of the
    // scene to push them out of the near caches). Objects are made with their counts just ahead of them.
    static void PrefetchObject(const Value& v)
    {
        const char* p = reinterpret_cast<const char*>(v.ObjectPtr());
        if (!p)
            return;
        __builtin_prefetch(p - 8);
        __builtin_prefetch(p + 48);
    }

    [[gnu::noinline]] static Value ForIn(Engine& e, const Node& n, ScopeRef scope)
    {
        Value coll = e.Eval(*n.kids[0], scope);
        std::vector<Value> snapshot;
        std::shared_ptr<ArrayData> live;  // arrays are walked as they are: items appended by the body are seen
        if (coll.IsArray()) {
            live = coll.ArrayPtr();
        } else if (coll.IsString()) {
            for (wchar_t c : coll.AsString())
                snapshot.push_back(Value::String(std::wstring(1, c)));
        } else if (coll.IsObject()) {
            if (coll.AsObject()->IsDeleted())
                throw DeletedObjectError(coll);
            if (!coll.AsObject()->Items(e, snapshot))
                throw RuntimeError(L"for ... in needs a collection, got: ", coll);
        } else {
            throw RuntimeError(L"for ... in needs a collection, got: ", coll);
        }
        auto loopScope = std::make_shared<Scope>(scope, false);
        ScopeEnd end(loopScope);
        ArrayData collected;
        Value exitValue;
        bool exited = false;
        if (ReadsOwnVariable(n)) {
            ForInDirect(e, n, loopScope, live ? *live : snapshot, collected, exitValue, exited);
            return ForResult(n, collected, exitValue, exited);
        }
        for (size_t i = 0;; ++i) {
            const std::vector<Value>& items = live ? *live : snapshot;
            if (i >= items.size())
                break;
            if (i + 1 < items.size())
                PrefetchObject(items[i + 1]);
            if (!ForStep(e, n, loopScope, items[i], collected, exitValue, exited))
                break;
        }
        return ForResult(n, collected, exitValue, exited);
    }

    // Whether a `for ... in` loop's body is one property read of the loop's own variable, without a where test
    // (`for n in objects collect n.pos`). Nothing but that read sees the variable then (the body defines no
    // function that could keep the loop's scope, and the read runs no script code that could reach it), so a pass
    // whose item's reader answers needs no variable: the item is read in place (ReadDirect). A pass whose reader
    // does not answer binds the variable and evaluates the body as any other loop does.
    static bool ReadsOwnVariable(const Node& n)
    {
        if (n.where || !n.body || n.body->type != NodeType::Property)
            return false;
        const Node& base = *n.body->kids[0];
        return base.type == NodeType::Var && base.key == n.key;
    }

    // The passes of a loop whose body reads one property of its own variable (ReadsOwnVariable). An item of the
    // class the body's reader was chosen for is read in place; every other pass (another class, whose reader the
    // body then chooses, a reader that does not answer, a value that is no object) runs as ForStep runs it. The
    // items are looked at anew at each pass, as arrays are walked live.
    [[gnu::noinline]] static void ForInDirect(Engine& e, const Node& n, const std::shared_ptr<Scope>& loopScope,
                                              const ArrayData& items, ArrayData& collected, Value& exitValue,
                                              bool& exited)
    {
        const Node& body = *n.body;
        Value read;  // kept from pass to pass: a matrix read into it keeps its box
        for (size_t i = 0; i < items.size(); ++i) {
            if (i + 1 < items.size())
                PrefetchObject(items[i + 1]);
            e.CountStep();
            ScriptObject* obj = items[i].ObjectPtr();
            if (obj && &typeid(*obj) == body.readerClass && body.reader) {
                bool answered;
                try {
                    answered = ReadDirect(e, body, *obj, read);
                } catch (ContinueSignal&) {
                    continue;
                } catch (ExitSignal& x) {
                    exitValue = x.value;
                    exited = true;
                    return;
                }
                if (answered) {
                    if (n.collect)
                        collected.push_back(std::move(read));
                    continue;
                }
            }
            if (!ForStep(e, n, loopScope, items[i], collected, exitValue, exited, true))
                return;
        }
    }

    // The body's read of an item's property through the body's reader, as the evaluation of the body would run it
    // (an error takes the body's place in the script); false when the reader does not answer.
    static bool ReadDirect(Engine& e, const Node& body, ScriptObject& obj, Value& out)
    {
        try {
            return CallReader(e, body, obj, out);
        } catch (ScriptError& err) {
            if (err.line == 0) {
                err.line = body.line;
                err.column = body.column;
                err.file = e.currentFile_;
            }
            throw;
        }
    }

    [[gnu::noinline]] static Value While(Engine& e, const Node& n, ScopeRef scope)
    {
        Value last, exitValue;
        bool exited = false;
        for (;;) {
            e.CountStep();
            if (!Truth(e.Eval(*n.kids[0], scope), L"while test"))
                break;
            if (!LoopBody([&] { last = e.Eval(*n.kids[1], scope); }, exitValue, exited))
                break;
        }
        return exited ? exitValue : last;
    }

    [[gnu::noinline]] static Value DoWhile(Engine& e, const Node& n, ScopeRef scope)
    {
        Value last, exitValue;
        bool exited = false;
        for (;;) {
            e.CountStep();
            if (!LoopBody([&] { last = e.Eval(*n.kids[0], scope); }, exitValue, exited))
                break;
            if (!Truth(e.Eval(*n.kids[1], scope), L"while test"))
                break;
        }
        return exited ? exitValue : last;
    }

    [[gnu::noinline]] static Value Case(Engine& e, const Node& n, ScopeRef scope)
    {
        const NodePtr& subjectNode = n.kids[0];
        Value subject = subjectNode ? e.Eval(*subjectNode, scope) : Value();
        const Node* fallback = nullptr;
        for (const auto& [label, body] : n.cases) {
            if (!label) {
                fallback = body.get();
                continue;
            }
            Value l = e.Eval(*label, scope);
            bool match = subjectNode ? subject.Equals(l) : Truth(l, L"case test");
            if (match)
                return e.Eval(*body, scope);
        }
        return fallback ? e.Eval(*fallback, scope) : Value::Undefined();
    }

    [[gnu::noinline]] static Value FnDef(Engine& e, const Node& n, ScopeRef scope)
    {
        // A shallow copy: the function shares the body and defaults with the program tree and keeps them alive
        // after the program is gone.
        auto def = std::make_shared<Node>(n);
        Value fn = Value::Function(std::make_shared<ScriptFunction>(def, scope));
        Node var(NodeType::Var, n.line, n.column);
        var.name = n.name;
        var.key = n.key;
        AssignVar(e, var, scope, fn);
        return fn;
    }

    [[gnu::noinline]] static Value Try(Engine& e, const Node& n, ScopeRef scope)
    {
        try {
            return e.Eval(*n.kids[0], scope);
        } catch (ScriptError& err) {
            if (err.fatal())
                throw;
            struct Restore {
                Engine& e;
                std::wstring text;
                ScriptError::Type type;
                ~Restore()
                {
                    e.currentException_ = std::move(text);
                    e.currentExceptionType_ = type;
                }
            } restore{e, e.currentException_, e.currentExceptionType_};
            e.currentException_ = err.text();
            e.currentExceptionType_ = err.type();
            return e.Eval(*n.kids[1], scope);
        }
    }

    [[gnu::noinline]] [[noreturn]] static void Throw(Engine& e, const Node& n, ScopeRef scope)
    {
        if (n.kids.empty()) {
            if (e.currentException_.empty())
                throw RuntimeError(L"throw without a message outside a catch");
            throw ScriptError(e.currentExceptionType_, e.currentException_);
        }
        Value msg = e.Eval(*n.kids[0], scope);
        std::wstring text = msg.DisplayForm();
        if (n.kids.size() > 1) {
            Value v = e.Eval(*n.kids[1], scope);
            if (!text.empty() && text.back() != L' ')
                text += L' ';
            throw RuntimeError(text, v);
        }
        throw RuntimeError(text);
    }

    [[gnu::noinline]] static Value Decl(Engine& e, const Node& n, ScopeRef scope)
    {
        Value last;
        for (const auto& [name, init] : n.decls) {
            Value v = init ? e.Eval(*init, scope) : Value::Undefined();
            last = v;
            if (n.flag) {
                if (init)
                    e.SetGlobal(name, v);
                else if (!e.HasScriptGlobal(name))
                    e.SetGlobal(name, e.GetGlobal(name));
            } else {
                scope->Define(LowerCase(name), v);
            }
        }
        return last;
    }

    [[gnu::noinline]] static Value UndoCtx(Engine& e, const Node& n, ScopeRef scope)
    {
        std::wstring label = L"Script";
        if (n.kids[0])
            label = e.Eval(*n.kids[0], scope).DisplayForm();
        bool on = Truth(e.Eval(*n.kids[1], scope), L"undo context");
        ScriptHost& host = *e.host_;
        if (on) {
            host.BeginUndo();
            try {
                Value v = e.Eval(*n.kids[2], scope);
                host.AcceptUndo(label);
                return v;
            } catch (...) {
                // The changes made before the error stay, as one step that can be undone.
                host.AcceptUndo(label);
                throw;
            }
        }
        host.SuspendUndo();
        try {
            Value v = e.Eval(*n.kids[2], scope);
            host.ResumeUndo();
            return v;
        } catch (...) {
            host.ResumeUndo();
            throw;
        }
    }

    [[gnu::noinline]] static Value AnimateCtx(Engine& e, const Node& n, ScopeRef scope)
    {
        bool on = Truth(e.Eval(*n.kids[0], scope), L"animate context");
        struct Restore {
            Engine& e;
            bool before;
            std::optional<bool> ctx;
            ~Restore()
            {
                e.host().SetAnimate(before);
                e.animateContext = ctx;
            }
        } restore{e, e.host_->GetAnimate(), e.animateContext};
        e.animateContext = on;
        e.host_->SetAnimate(on);
        return e.Eval(*n.kids[1], scope);
    }

    [[gnu::noinline]] static Value TimeCtx(Engine& e, const Node& n, ScopeRef scope)
    {
        int t = e.Eval(*n.kids[0], scope).ToTime();
        struct Restore {
            Engine& e;
            std::optional<int> saved;
            ~Restore() { e.timeContext = saved; }
        } restore{e, e.timeContext};
        e.timeContext = t;
        return e.Eval(*n.kids[1], scope);
    }

    [[gnu::noinline]] static Value CoordSysCtx(Engine& e, const Node& n, ScopeRef scope)
    {
        std::wstring sys = LowerCase(n.kids[0]->value.AsString());
        if (sys != L"world" && sys != L"parent" && sys != L"local")
            throw RuntimeError(L"Unknown coordinate system (world, parent or local): ", n.kids[0]->value);
        struct Restore {
            Engine& e;
            std::optional<std::wstring> saved;
            ~Restore() { e.coordsysContext = saved; }
        } restore{e, e.coordsysContext};
        e.coordsysContext = sys;
        return e.Eval(*n.kids[1], scope);
    }

    // target.name; for target.prop.name where name belongs to tracks (controller, keys, track, isAnimated) and
    // the object behind target has a track for prop (a node's pos), the track answers, so `$a.pos.controller`
    // reaches the position track although `$a.pos` is a plain point.
    [[gnu::noinline]] static Value Property(Engine& e, const Node& n, ScopeRef scope)
    {
        // A variable of a scope holding a host object (a loop's item) whose reader answers: the variable is taken
        // as it stands, borrowed by the reader, and the answer is made in place. Everything else: PropertyOf.
        const Node& base = *n.kids[0];
        Value out;
        if (base.type == NodeType::Var) {
            const Value* v = scope->Find(base.key);
            if (ScriptObject* obj = v ? v->ObjectPtr() : nullptr; obj && ReadThroughSite(e, n, *obj, out))
                return out;
        }
        out = PropertyOf(e, n, scope);
        return out;
    }

    [[gnu::noinline]] static Value PropertyOf(Engine& e, const Node& n, ScopeRef scope)
    {
        const Node& base = *n.kids[0];
        if (base.type == NodeType::Property && IsTrackProperty(n.key)) {
            Value owner = e.Eval(*base.kids[0], scope);
            Value track;
            if (owner.IsObject() && !owner.AsObject()->IsDeleted() &&
                owner.AsObject()->GetTrack(e, base.name, track))
                return e.GetProperty(track, n.name, &n.key);
            return e.GetProperty(e.GetProperty(owner, base.name, &base.key), n.name, &n.key);
        }
        // A variable of a scope is taken as it stands, without an evaluation step of its own (its reader, if any,
        // did not answer); the copy holds its value while the property is read, whatever the property's code does
        // to the variable. Globals and system values go the usual way.
        if (base.type == NodeType::Var) {
            if (const Value* v = scope->Find(base.key)) {
                const Value target = *v;
                return e.GetProperty(target, n.name, &n.key);
            }
        }
        Value target = e.Eval(base, scope);
        Value out;
        if (ScriptObject* obj = target.ObjectPtr(); obj && ReadThroughSite(e, n, *obj, out))
            return out;
        return e.GetProperty(target, n.name, &n.key);
    }

    // The property of the site n read through the reader its object's class chose for it (asked once per class
    // the site meets in a row); false when there is none or it cannot answer, and the engine's read then runs.
    static bool ReadThroughSite(Engine& e, const Node& n, ScriptObject& obj, Value& out)
    {
        const std::type_info* cls = &typeid(obj);
        if (cls != n.readerClass) {
            n.reader = obj.FindPropertyReader(n.name);
            n.readerClass = cls;
        }
        if (!n.reader)
            return false;
        return CallReader(e, n, obj, out);
    }

    // The site's reader called, a host error raised as a script error.
    static bool CallReader(Engine& e, const Node& n, ScriptObject& obj, Value& out)
    {
        try {
            return n.reader(e, obj, out);
        } catch (const ScriptError&) {
            throw;
        } catch (const std::exception& ex) {
            Rethrow(ex);
        }
    }

    // &place as an argument: the place, read and written when the callee asks.
    [[gnu::noinline]] static Value Ref(Engine&, const Node& n, ScopeRef scope)
    {
        return Value::Object(std::make_shared<PlaceRef>(n.kids[0], scope));
    }

    // The kinds that had no function of their own, each one apart (and none of the steps inlined into the
    // dispatch), so that the dispatch below, run for every node evaluated, keeps no frame of its own.
    [[gnu::noinline]] static Value Literal(const Node& n) { return n.value; }
    [[gnu::noinline]] static Value Var(Engine& e, const Node& n, ScopeRef scope) { return LookupVar(e, n, scope); }
    [[gnu::noinline]] static Value And(Engine& e, const Node& n, ScopeRef scope)
    {
        if (!Truth(e.Eval(*n.kids[0], scope), L"\"and\" operand"))
            return Value::Bool(false);
        return Value::Bool(Truth(e.Eval(*n.kids[1], scope), L"\"and\" operand"));
    }
    [[gnu::noinline]] static Value Or(Engine& e, const Node& n, ScopeRef scope)
    {
        if (Truth(e.Eval(*n.kids[0], scope), L"\"or\" operand"))
            return Value::Bool(true);
        return Value::Bool(Truth(e.Eval(*n.kids[1], scope), L"\"or\" operand"));
    }
    [[gnu::noinline]] static Value Not(Engine& e, const Node& n, ScopeRef scope)
    {
        return Value::Bool(!Truth(e.Eval(*n.kids[0], scope), L"\"not\" operand"));
    }
    [[gnu::noinline]] static Value Neg(Engine& e, const Node& n, ScopeRef scope)
    {
        return Negate(e.Eval(*n.kids[0], scope));
    }
    [[gnu::noinline]] [[noreturn]] static void Return(Engine& e, const Node& n, ScopeRef scope)
    {
        throw ReturnSignal{n.kids.empty() ? Value::Ok() : e.Eval(*n.kids[0], scope)};
    }
    [[gnu::noinline]] [[noreturn]] static void Exit(Engine& e, const Node& n, ScopeRef scope)
    {
        throw ExitSignal{n.kids.empty() ? Value::Undefined() : e.Eval(*n.kids[0], scope)};
    }
    [[gnu::noinline]] [[noreturn]] static void Continue() { throw ContinueSignal{}; }

    static Value Node_(Engine& e, const Node& n, ScopeRef scope)
    {
        switch (n.type) {
        case NodeType::Literal: return Literal(n);
        case NodeType::TimeLit: return TimeLit(e, n);
        case NodeType::Var: return Var(e, n, scope);
        case NodeType::Path: return Path(e, n);
        case NodeType::ArrayLit: return ArrayLit(e, n, scope);
        case NodeType::PointLit: return PointLit(e, n, scope);
        case NodeType::Block: return Block(e, n, scope);
        case NodeType::Assign: return Assign(e, n, scope);
        case NodeType::Binary: return Binary(e, n, scope);
        case NodeType::And: return And(e, n, scope);
        case NodeType::Or: return Or(e, n, scope);
        case NodeType::Not: return Not(e, n, scope);
        case NodeType::Neg: return Neg(e, n, scope);
        case NodeType::Call: return Call(e, n, scope);
        case NodeType::Property: return Property(e, n, scope);
        case NodeType::Index: return Index(e, n, scope);
        case NodeType::As: return As(e, n, scope);
        case NodeType::If: return If(e, n, scope);
        case NodeType::For: return For(e, n, scope);
        case NodeType::ForIn: return ForIn(e, n, scope);
        case NodeType::While: return While(e, n, scope);
        case NodeType::DoWhile: return DoWhile(e, n, scope);
        case NodeType::Case: return Case(e, n, scope);
        case NodeType::FnDef: return FnDef(e, n, scope);
        case NodeType::Return: Return(e, n, scope);
        case NodeType::Exit: Exit(e, n, scope);
        case NodeType::Continue: Continue();
        case NodeType::Try: return Try(e, n, scope);
        case NodeType::Throw: Throw(e, n, scope);
        case NodeType::Decl: return Decl(e, n, scope);
        case NodeType::UndoCtx: return UndoCtx(e, n, scope);
        case NodeType::AnimateCtx: return AnimateCtx(e, n, scope);
        case NodeType::TimeCtx: return TimeCtx(e, n, scope);
        case NodeType::CoordSysCtx: return CoordSysCtx(e, n, scope);
        case NodeType::Ref: return Ref(e, n, scope);
        }
        return Value::Undefined();
    }
};

Value Engine::Eval(const Node& n, const std::shared_ptr<Scope>& scope)
{
    CheckStack();
    try {
        return Interp::Node_(*this, n, scope);
    } catch (ScriptError& e) {
        if (e.line == 0) {
            e.line = n.line;
            e.column = n.column;
            e.file = currentFile_;
        }
        throw;
    } catch (const std::exception& e) {
        ScriptError se = RuntimeError(FromUtf8(e.what()));
        se.line = n.line;
        se.column = n.column;
        se.file = currentFile_;
        throw se;
    }
}

}  // namespace OrvaneSDK::Script
