// Script access to enabling and disabling layers on given nodes: EnableLayersOnNodes and DisableLayersOnNodes
// take a node or an array of nodes (undefined entries are skipped; anything else is a conversion error), so that
// scripts can layer tracks without the selection-based commands of the animation manager.
#include "animationmanager/layers/layerenable.h"

#include <orvane/scriptbridge.h>

namespace {

using namespace OrvaneSDK;

INodeTab NodesOf(const Script::Value& v)
{
    INodeTab nodes;
    auto add = [&](const Script::Value& item) {
        if (item.IsUndefined())
            return;
        if (!ScriptBridge::IsNodeValue(item))
            throw Script::RuntimeError(L"Not a node", item);
        if (INode* n = ScriptBridge::ToNode(item))
            nodes.Append(1, &n);
    };
    if (v.IsArray())
        for (const Script::Value& item : v.AsArray())
            add(item);
    else
        add(v);
    return nodes;
}

struct Registration {
    Registration()
    {
        ScriptBridge::RegisterPrimitive(L"EnableLayersOnNodes", [](Script::Engine&, Script::Args& args) {
            args.CheckCount(L"EnableLayersOnNodes", 1);
            INodeTab nodes = NodesOf(args[0]);
            EnableLayersOnNodes(nodes);
            return Script::Value::Ok();
        });
        ScriptBridge::RegisterPrimitive(L"DisableLayersOnNodes", [](Script::Engine&, Script::Args& args) {
            args.CheckCount(L"DisableLayersOnNodes", 1);
            INodeTab nodes = NodesOf(args[0]);
            DisableLayersOnNodes(nodes);
            return Script::Value::Ok();
        });
    }
} registration;

}  // namespace
