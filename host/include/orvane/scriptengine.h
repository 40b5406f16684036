// The OrvaneScript engine: runs script text on the calling thread, with the listener it prints to, the hooks
// through which it reaches the host (scene paths, time, animate mode, undo, dialogs, the ini file) and the
// registry of global functions, variables, classes and property resolvers that host code and plug-ins add to.
#pragma once

#include <orvane/scriptvalue.h>

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace OrvaneSDK::Script {

// ---------------------------------------------------------------- listener
// Where script output goes. In the orvane command: output to standard output, errors to standard error. Elsewhere
// (tests, plug-in code run inside another program) both are kept in buffers that can be read and cleared.
class Listener {
public:
    enum class Mode { Buffer, Console };

    void Write(const std::wstring& text);
    void Write(const wchar_t* text);
    // printf-style output. %s and %ls take a wide string (const wchar_t*), %hs and %S a narrow (UTF-8) one;
    // %d %i %u %x %X %o %c %f %e %g %p and %% as usual, with flags, width, precision and the h/l/ll/z/I64
    // length prefixes.
    void Printf(const wchar_t* format, ...);
    void Flush();
    // Error reports (uncaught script errors, logged quiet errors).
    void WriteError(const std::wstring& text);

    void SetMode(Mode mode);
    Mode mode() const { return mode_; }
    // Own sinks; null restores the mode's.
    void SetSinks(std::function<void(const std::wstring&)> out, std::function<void(const std::wstring&)> err);

    // Buffered text (Buffer mode only).
    const std::wstring& Output() const { return output_; }
    const std::wstring& Errors() const { return errors_; }
    std::wstring TakeOutput();
    void Clear();

private:
    Mode mode_ = Mode::Buffer;
    std::wstring output_;
    std::wstring errors_;
    std::function<void(const std::wstring&)> outSink_;
    std::function<void(const std::wstring&)> errSink_;
};

// printf with %s taking a wide string, as Listener::Printf formats.
std::wstring FormatPrintf(const wchar_t* format, va_list args);

// ---------------------------------------------------------------- host hooks
// What the engine asks of the host. The defaults keep their state here (time, range, animate mode) and record what
// they were asked (undo steps, message boxes), so the engine runs on its own; the core interface replaces them.
class ScriptHost {
public:
    virtual ~ScriptHost() = default;

    // $name, $'name with blanks', $ (the selection): the node (or collection) the path names, undefined when none.
    virtual Value ResolvePath(Engine& engine, const std::wstring& path);

    // Time and animation state (sliderTime, animationRange, animButtonState, with animate).
    virtual int GetTime() { return time_; }
    virtual void SetTime(int ticks) { time_ = ticks; }
    virtual int GetAnimRangeStart() { return rangeStart_; }
    virtual int GetAnimRangeEnd() { return rangeEnd_; }
    virtual void SetAnimRange(int start, int end) { rangeStart_ = start; rangeEnd_ = end; }
    virtual int GetTicksPerFrame() { return 160; }
    virtual bool GetAnimate() { return animate_; }
    virtual void SetAnimate(bool on) { animate_ = on; }

    // Undo contexts: `undo "label" on (...)` begins, runs the body and accepts (also when the body fails: the
    // changes made stay and can be undone); `undo off (...)` suspends recording around the body.
    virtual void BeginUndo() { undoLog.push_back(L"begin"); }
    virtual void AcceptUndo(const std::wstring& label) { undoLog.push_back(L"accept " + label); }
    virtual void SuspendUndo() { undoLog.push_back(L"suspend"); }
    virtual void ResumeUndo() { undoLog.push_back(L"resume"); }

    // Dialogs, through the host UI service (which records them, answers from its queue, or shows them in GUI
    // mode); they are also kept in `messages`. queryBox answers true for "Yes" (without an answer: "No").
    virtual void MessageBox(const std::wstring& text, const std::wstring& title);
    virtual bool QueryBox(const std::wstring& text, const std::wstring& title);

    // The host's ini file (getOrvaneIniFile()).
    virtual std::wstring IniFilePath();

    // After every top-level expression of a run (the kernel flushes deferred deletions here).
    virtual void StatementDone() {}

    // Records of the defaults, for tests.
    std::vector<std::wstring> undoLog;
    std::vector<std::wstring> messages;

private:
    int time_ = 0;
    int rangeStart_ = 0;
    int rangeEnd_ = 100 * 160;
    bool animate_ = false;
};

// ---------------------------------------------------------------- property resolvers
// The pluggable property path: asked, in order of registration, after a value's own properties (built-in kinds'
// properties, a host object's GetProperty/CallMethod) did not know the name. The object bridge adds the published
// interfaces, parameter blocks and sub-animatables here.
class PropertyResolver {
public:
    virtual ~PropertyResolver() = default;
    virtual bool Get(Engine& engine, const Value& target, const std::wstring& name, Value& out) { return false; }
    virtual bool Set(Engine& engine, const Value& target, const std::wstring& name, const Value& value) { return false; }
    virtual bool CallMethod(Engine& engine, const Value& target, const std::wstring& name, Args& args, Value& out) { return false; }
};

// ---------------------------------------------------------------- registry
// Process-wide names every engine sees: primitives (print, GetINISetting, and those plug-ins register at load),
// host global variables (read-only, or with getter and setter), classes by script name (callable as their
// constructor) and property resolvers. Script globals assigned by scripts live in the engine and cannot replace
// these.
class Registry {
public:
    static Registry& Instance();

    void AddPrimitive(const std::wstring& name, PrimitiveFn fn);
    void AddGlobal(const std::wstring& name, const Value& value);
    void AddSystemGlobal(const std::wstring& name, std::function<Value(Engine&)> getter,
                         std::function<void(Engine&, const Value&)> setter = {});
    void AddClass(std::shared_ptr<ScriptClass> cls);
    void AddPropertyResolver(std::shared_ptr<PropertyResolver> resolver);
    // Removes a name of any of the kinds above (plug-in unload, tests).
    void Remove(const std::wstring& name);
    void RemovePropertyResolver(const std::shared_ptr<PropertyResolver>& resolver);

    struct Entry {
        Value value;                                      // primitive, class or constant
        std::function<Value(Engine&)> getter;             // system globals
        std::function<void(Engine&, const Value&)> setter;
    };
    const Entry* Find(const std::wstring& name) const;
    const Entry* FindKey(const std::wstring& lowerCaseName) const;
    std::shared_ptr<ScriptClass> FindClass(const std::wstring& name) const;
    const std::vector<std::shared_ptr<PropertyResolver>>& Resolvers() const { return resolvers_; }

private:
    Registry();
    std::unordered_map<std::wstring, Entry> entries_;  // by lower-case name
    std::vector<std::shared_ptr<PropertyResolver>> resolvers_;
};

inline void RegisterPrimitive(const std::wstring& name, PrimitiveFn fn) { Registry::Instance().AddPrimitive(name, std::move(fn)); }
inline void RegisterGlobal(const std::wstring& name, const Value& value) { Registry::Instance().AddGlobal(name, value); }
inline void RegisterClass(std::shared_ptr<ScriptClass> cls) { Registry::Instance().AddClass(std::move(cls)); }

// ---------------------------------------------------------------- engine
struct Node;
class Scope;

// What one top-level run gave: the value of the last expression, or the error that ended it.
struct RunResult {
    bool ok = true;
    Value value;
    std::optional<ScriptError> error;
    // The error's text followed by its place: "<text>\n-- in <file>, line L, column C" (empty when ok).
    std::wstring ErrorReport() const;
};

class Engine {
public:
    Engine();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The engine ExecuteOrvaneScriptScript and the_listener use. Created on first use; SetCurrent(nullptr)
    // restores the built-in one.
    static Engine& Current();
    static void SetCurrent(Engine* engine);

    // Runs text. Errors are caught and returned; nothing is printed (the caller reports). When called while a
    // script is running (a primitive running more script), the run shares the outer run's step budget and depth.
    RunResult Run(const std::wstring& text, const std::wstring& file = L"");
    // Runs text and answers its value; errors are raised as ScriptError (used by `execute`).
    Value Evaluate(const std::wstring& text, const std::wstring& file = L"");
    // Checks text for syntax errors without running it.
    std::optional<ScriptError> CheckSyntax(const std::wstring& text, const std::wstring& file = L"");

    // Calls a callable value (function, class, callable object) with arguments.
    Value Call(const Value& callee, Args& args);
    // Property access as `target.name` and `target.name = value` do, through the value's kind, the host object
    // and the resolvers. Raise the unknown-property error when nobody knows the name.
    Value GetProperty(const Value& target, const std::wstring& name);
    void SetProperty(const Value& target, const std::wstring& name, const Value& value);
    Value CallMethod(const Value& target, const std::wstring& name, Args& args);
    Value GetIndex(const Value& target, const Value& index);

    // Script globals (assigned by scripts or by host code); registry names are found too.
    Value GetGlobal(const std::wstring& name);
    void SetGlobal(const std::wstring& name, const Value& value);
    bool HasGlobal(const std::wstring& name) const;
    // Only globals assigned by scripts or SetGlobal (not registry names).
    bool HasScriptGlobal(const std::wstring& name) const;
    // The same with names already in lower case.
    Value GetGlobalKey(const std::wstring& key);
    void SetGlobalKey(const std::wstring& key, const std::wstring& name, const Value& value);
    bool HasScriptGlobalKey(const std::wstring& key) const;
    void ClearGlobals();

    Listener& listener() { return *listener_; }
    void SetListener(Listener* listener);  // not owned; null restores the_listener
    ScriptHost& host() { return *host_; }
    void SetHost(ScriptHost* host);        // not owned; null restores the built-in defaults
    ScriptHost& defaultHost() { return defaultHost_; }

    // Limits. The step budget counts loop iterations and function calls of one top-level run (default
    // 10,000,000); the call depth counts nested function calls (default 1000). Both end the run with an error.
    void SetStepBudget(std::uint64_t steps) { stepBudget_ = steps; }
    std::uint64_t stepBudget() const { return stepBudget_; }
    void SetMaxCallDepth(int depth) { maxCallDepth_ = depth; }
    int maxCallDepth() const { return maxCallDepth_; }

    // Context of the running script: the time of `at time` (else the host's time), the animate state of
    // `with animate` (else the host's), whether an undo context is open.
    int CurrentTime() { return timeContext ? *timeContext : host_->GetTime(); }
    bool Animating();
    bool Running() const { return runDepth_ > 0; }

    // The exception text a catch block sees (getCurrentException()); empty outside catch blocks.
    const std::wstring& CurrentException() const { return currentException_; }

    // Seeded random numbers of `random` and `seed`.
    void Seed(std::uint32_t seed);
    std::uint32_t NextRandom();

    // ---- used by the interpreter
    void CountStep()
    {
        if (++steps_ > stepBudget_) [[unlikely]]
            StepBudgetSpent();
    }
    struct DepthGuard {
        explicit DepthGuard(Engine& e);
        ~DepthGuard();
        Engine& engine;
    };
    Value Eval(const Node& node, const std::shared_ptr<Scope>& scope);
    void SetCurrentException(const std::wstring& text) { currentException_ = text; }
    const std::wstring& currentFile() const { return currentFile_; }
    void setCurrentFile(const std::wstring& file) { currentFile_ = file; }
    std::optional<int> timeContext;
    std::optional<bool> animateContext;
    // `in coordsys world|parent|local`: the system node transforms are read and set in (none: world).
    std::optional<std::wstring> coordsysContext;

private:
    friend struct RunScope;
    friend struct Interp;
    Value GetProperty(const Value& target, const std::wstring& name, const std::wstring* key);
    Value RunParsed(const std::wstring& text, const std::wstring& file);

    Listener* listener_;
    ScriptHost defaultHost_;
    ScriptHost* host_;
    std::unordered_map<std::wstring, Value> globals_;  // lower-case name
    std::uint64_t stepBudget_ = 10'000'000;
    std::uint64_t steps_ = 0;
    int maxCallDepth_ = 1000;
    int callDepth_ = 0;
    int runDepth_ = 0;
    const char* stackLimit_ = nullptr;  // lowest address the interpreter may use on this thread
    std::wstring currentException_;
    ScriptError::Type currentExceptionType_ = ScriptError::Type::Runtime;
    std::wstring currentFile_;
    std::uint64_t rng_ = 0x853c49e6748fea9bULL;

public:
    // Raises the recursion error when the interpreter nears the end of the thread's stack.
    void CheckStack()
    {
        char probe;
        if (stackLimit_ && &probe < stackLimit_) [[unlikely]]
            StackOverflow();
    }

private:
    [[noreturn]] static void StackOverflow();
    [[noreturn]] void StepBudgetSpent() const;
};

}  // namespace OrvaneSDK::Script
