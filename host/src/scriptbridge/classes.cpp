// Classes by script name: a script class for each class descriptor of the directory, callable as its
// constructor (objects of the object superclasses come with a node), and the superclasses as class values.
#include "bridge_internal.h"

#include <orvane/classdir.h>
#include <orvane/core.h>
#include <orvane/node.h>
#include <orvane/object.h>

#include <unordered_set>

namespace OrvaneSDK::ScriptBridge {

using namespace Impl;

namespace {

// Ties a class descriptor to a script class. The construction callback captures the descriptor
// pointer and a copy of the name, not this object. The descriptor is not owned, so it has to
// outlive both the class and the callback.
class HostScriptClass : public ScriptClass {
public:
    HostScriptClass(ClassDesc* cd, const std::wstring& name)
        : ScriptClass(name, SuperClassNameOf(cd->SuperClassID()),
                      [cd, name](Engine& engine, Args& args) { return Construct(engine, cd, name, args); }),
          cd_(cd)
    {
    }

    // The two ids are compared before the interfaces, so an interface of the same name would not
    // be reached. An unmatched name gives false and leaves out untouched.
    bool GetProperty(Engine& engine, const std::wstring& name, Value& out) override
    {
        if (EqualNoCase(name, L"classID")) {
            Class_ID id = cd_->ClassID();
            out = Value::Array({Value::Integer(id.PartA()), Value::Integer(id.PartB())});
            return true;
        }
        if (EqualNoCase(name, L"superclassID")) {
            out = Value::Integer(cd_->SuperClassID());
            return true;
        }
        // Static interfaces of the class: ClassName.interfaceName.fn ...
        for (int i = 0; i < cd_->NumInterfaces(); ++i) {
            FPInterface* fpi = cd_->GetInterfaceAt(i);
            FPInterfaceDesc* d = fpi ? fpi->GetDesc() : nullptr;
            if (d && d->IsStatic() && SameScriptName(d->internal_name, name)) {
                out = FromInterface(fpi);
                return true;
            }
        }
        return false;
    }

private:
    static Value Construct(Engine& engine, ClassDesc* cd, const std::wstring& name, Args& args)
    {
        // Construction takes no positional arguments. Keywords are not constructor arguments but
        // property assignments made once the instance exists.
        args.CheckCount(name, 0);
        Animatable* made = cd->Create(FALSE);
        if (!made)
            throw RuntimeError(L"Cannot create an instance of class " + name);
        Value object = FromAnimatable(made);  // held from here on: a failure below lets it go
        const SClass_ID sclass = cd->SuperClassID();
        if (IsObjectSuperClass(sclass)) {
            // A failed cast leaves node null as well, so both ways of getting no node end in the
            // same error.
            auto* obj = dynamic_cast<Object*>(made);
            INode* node = obj ? GetCOREInterface()->CreateObjectNode(obj) : nullptr;
            if (!node)
                throw RuntimeError(L"Cannot create a node for a new " + name);
            Value nodeValue = FromNode(node);
            try {
                // Keywords are set on the node value, not on the bare object, so node properties
                // such as pos can be given along with the object's own parameters.
                for (auto& [key, value] : args.keywords)
                    engine.SetProperty(nodeValue, key, value);
            } catch (...) {
                // No half-made node stays behind a failed construction.
                GetCOREInterface()->DeleteNode(node, FALSE);
                throw;
            }
            return nodeValue;
        }
        for (auto& [key, value] : args.keywords)
            engine.SetProperty(object, key, value);
        return object;
    }

    ClassDesc* cd_;
};

struct ClassState {
    // Descriptors already dealt with, including those whose name turned out to be taken.
    std::unordered_set<ClassDesc*> registered;
    // Starts at -1, which no directory count equals, so the first SyncClasses scans even an empty
    // directory.
    int seenCount = -1;
    bool superclassesDone = false;
};

// The function-local static is built on first use, so callers do not depend on the initialization
// order of other sources.
ClassState& State()
{
    static ClassState s;
    return s;
}

void RegisterSuperclasses()
{
    static const SClass_ID ids[] = {BASENODE_CLASS_ID,     GEN_DERIVOB_CLASS_ID,   BONE_CLASS_ID,
                                    0x20,                  0x30,                   SHAPE_CLASS_ID,
                                    HELPER_CLASS_ID,       GEOMOBJECT_CLASS_ID,    PARAMETER_BLOCK2_CLASS_ID,
                                    REF_TARGET_CLASS_ID,   OSM_CLASS_ID,           WSM_CLASS_ID,
                                    CUST_ATTRIB_CLASS_ID,  CTRL_FLOAT_CLASS_ID,    CTRL_POINT2_CLASS_ID,
                                    CTRL_POINT3_CLASS_ID,  CTRL_MATRIX3_CLASS_ID,  CTRL_POSITION_CLASS_ID,
                                    CTRL_ROTATION_CLASS_ID, CTRL_SCALE_CLASS_ID,   CTRL_POINT4_CLASS_ID};
    Registry& reg = Registry::Instance();
    for (SClass_ID id : ids) {
        const std::wstring name = SuperClassNameOf(id);
        // Keeps a class that is already registered, and lets two ids that share a name register it
        // once.
        if (reg.Find(name))
            continue;
        std::wstring super = IsControllerSuperClass(id) ? L"MAXWrapper" : L"MAXWrapper";
        reg.AddClass(std::make_shared<ScriptClass>(name, super));
    }
    if (!reg.Find(L"MAXWrapper"))
        reg.AddClass(std::make_shared<ScriptClass>(L"MAXWrapper", L"Value"));
}

}  // namespace

// Cheap to call again and again: the superclasses are registered once, and the directory is walked
// only when its count differs from the last one seen. FromFPValue relies on this and calls it
// before looking a class up.
void SyncClasses()
{
    ClassState& s = State();
    ClassDirectory& dir = ClassDirectory::GetInstance();
    if (!s.superclassesDone) {
        s.superclassesDone = true;
        RegisterSuperclasses();
    }
    if (dir.Count() == s.seenCount)
        return;
    s.seenCount = dir.Count();
    Registry& reg = Registry::Instance();
    for (int i = 0; i < dir.Count(); ++i) {
        ClassDesc* cd = dir.GetClass(i);
        if (!cd || s.registered.count(cd))
            continue;
        const std::wstring name = ScriptClassName(cd);
        // A nameless class is not recorded as registered, so a later scan looks at it again.
        if (name.empty())
            continue;
        // Recorded before the name test below, so a descriptor that lost its name to another class
        // is not tried again on later scans.
        s.registered.insert(cd);
        // The first class of a name wins, as in the directory's lookup by script name; a name the engine (or
        // anyone else) already uses is left to it.
        if (reg.Find(name))
            continue;
        reg.AddClass(std::make_shared<HostScriptClass>(cd, name));
    }
}

namespace Impl {
void RegisterClassConstructors() { SyncClasses(); }
}  // namespace Impl

}  // namespace OrvaneSDK::ScriptBridge
