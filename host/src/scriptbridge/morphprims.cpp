// The morph primitives of OrvaneScript:
//   setMorphTarget node i target  makes target the mesh channel i (1-based) of the node's morph modifier blends to
//   shareMorphTracks from to      gives the morph modifier of node `to` the named channels of the one on `from`:
//                                 each named channel of `from` lends its name and percentage track (the same
//                                 controller, so both follow it); answers the number of channels shared
// A node without a morph modifier, or a channel out of range, is a script error.
#include "bridge_internal.h"

#include <orvane/control.h>
#include <orvane/derivedobj.h>
#include <orvane/morpher.h>
#include <orvane/node.h>

namespace OrvaneSDK::ScriptBridge {

namespace {

MorphModifier* MorpherArg(const Value& v, const std::wstring& fn)
{
    if (!IsNodeValue(v))
        throw RuntimeError(fn + L" needs a node, got: ", v);
    INode* n = ToNode(v);
    if (!n)
        throw DeletedObjectError(v);
    for (Object* obj = n->GetObjectRef(); auto* d = dynamic_cast<IDerivedObject*>(obj); obj = d->GetObjRef())
        for (int i = 0; i < d->NumModifiers(); ++i)
            if (auto* m = dynamic_cast<MorphModifier*>(d->GetModifier(i)))
                return m;
    throw RuntimeError(fn + L": the node has no morph modifier: ", v);
}

void RegisterMorphPrimitives()
{
    RegisterPrimitive(L"setMorphTarget", [](Engine&, Args& a) {
        a.CheckCount(L"setMorphTarget", 3);
        MorphModifier* m = MorpherArg(a[0], L"setMorphTarget");
        if (!a[1].IsNumber())
            throw ConversionError(a[1], L"Integer");
        const std::int64_t i = a[1].ToInt64();
        if (i < 1 || i > kMorphChannelCount)
            throw RuntimeError(L"setMorphTarget: channel out of range (1 to " + std::to_wstring(kMorphChannelCount) +
                                   L"): ",
                               a[1]);
        if (!IsNodeValue(a[2]))
            throw RuntimeError(L"setMorphTarget needs a target node, got: ", a[2]);
        INode* target = ToNode(a[2]);
        if (!target)
            throw DeletedObjectError(a[2]);
        m->GetChannel(static_cast<int>(i - 1))->SetTarget(target);
        return Value::Ok();
    });
    RegisterPrimitive(L"shareMorphTracks", [](Engine&, Args& a) {
        a.CheckCount(L"shareMorphTracks", 2);
        MorphModifier* from = MorpherArg(a[0], L"shareMorphTracks");
        MorphModifier* to = MorpherArg(a[1], L"shareMorphTracks");
        int shared = 0;
        for (int i = 0; from != to && i < kMorphChannelCount; ++i) {
            MorphChannel* src = from->GetChannel(i);
            if (!src || src->GetName().empty())
                continue;
            to->GetChannel(i)->SetName(src->GetName());
            if (src->GetTrack())
                to->GetChannel(i)->AssignController(src->GetTrack(), 0);
            ++shared;
        }
        return Value::Integer(shared);
    });
}

struct MorphPrimitives {
    MorphPrimitives() { RegisterMorphPrimitives(); }
};

MorphPrimitives registerAtLoad;

}  // namespace

}  // namespace OrvaneSDK::ScriptBridge
