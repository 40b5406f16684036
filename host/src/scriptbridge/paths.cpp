// Script paths: the text that addresses an object from a script ($name, .controller, sub-animatables by name or
// number), and the $ paths the engine asks the host to resolve.
#include "bridge_internal.h"

#include <orvane/control.h>
#include <orvane/modifier.h>
#include <orvane/core.h>
#include <orvane/node.h>

#include <cwctype>
#include <set>

namespace OrvaneSDK::ScriptBridge {

using namespace Impl;

namespace {

// Names a script reaches through the owner's own properties (of its kind): a sub-animatable with one of these
// names is addressed by number.
bool IsKindPropertyName(Animatable* owner, const std::wstring& name)
{
    static const wchar_t* nodeNames[] = {L"name", L"pos", L"position", L"rotation", L"scale", L"transform",
                                         L"parent", L"children", L"controller", L"baseobject", L"modifiers",
                                         L"wirecolor", L"isselected", L"ishidden", L"isfrozen", L"boneenable",
                                         L"handle", L"inode"};
    if (dynamic_cast<INode*>(owner)) {
        for (const wchar_t* n : nodeNames)
            if (SameScriptName(name, n))
                return true;
        return false;
    }
    if (dynamic_cast<Control*>(owner))
        return SameScriptName(name, L"value") || SameScriptName(name, L"keys");
    if (dynamic_cast<Modifier*>(owner))
        return SameScriptName(name, L"name");
    return false;
}

// Whether owner.<name> reaches sub-animatable index (and nothing that the lookup tries before it).
bool NameReachesSub(Animatable* owner, int index, const std::wstring& name)
{
    if (name.empty() || IsKindPropertyName(owner, name) || name.find_first_of(L"\r\n") != std::wstring::npos)
        return false;
    for (FPInterface* fpi : GetObjectInterfaces(owner)) {
        FPInterfaceDesc* d = fpi->GetDesc();
        if (SameScriptName(d->internal_name, name) || d->FindProperty(name) || d->FindFunction(name))
            return false;
    }
    IParamBlock2* pb = nullptr;
    if (FindParam(owner, name, pb))
        return false;
    for (int i = 0; i < index; ++i)
        if (SameScriptName(ScriptSubAnimName(owner, i), name))
            return false;
    return true;
}

// ".name" when the name reaches the sub-animatable, else "[n]" (1-based).
std::wstring SubStep(Animatable* owner, int index)
{
    const WStr name = ScriptSubAnimName(owner, index);
    if (NameReachesSub(owner, index, name))
        return L"." + QuoteName(name);
    return L"[" + std::to_wstring(index + 1) + L"]";
}

// The path of an animatable seen as an object value: a controller below a sub-animatable path is reached with
// ".controller", anything else with ".object".
std::wstring ObjectStep(Animatable* anim) { return dynamic_cast<Control*>(anim) ? L".controller" : L".object"; }

std::wstring NodePath(INode* node)
{
    const std::wstring name = node->GetName();
    // $name finds the first node of that name (case-insensitively); a node that shares its name with an
    // earlier one is addressed by handle.
    // A line break cannot stand in a quoted name either.
    Value found = ResolvePath(Engine::Current(), name);
    if (ToNode(found) == node && name.find_first_of(L"\r\n") == std::wstring::npos)
        return L"$" + QuoteName(name);
    return L"(getNodeByHandle " + std::to_wstring(node->GetHandle()) + L")";
}

// Depth-first search below anim (whose path is path) for target.
bool Search(Animatable* anim, const std::wstring& path, Animatable* target, std::set<Animatable*>& seen, int depth,
            std::wstring& out)
{
    if (!anim || depth > 24 || !seen.insert(anim).second)
        return false;
    const int count = ScriptNumSubs(anim);
    for (int i = 0; i < count; ++i) {
        Animatable* sub = ScriptSubAnim(anim, i);
        if (!sub || dynamic_cast<INode*>(sub))
            continue;
        const std::wstring subPath = path + SubStep(anim, i);
        if (sub == target) {
            out = subPath + ObjectStep(sub);
            return true;
        }
        if (Search(sub, subPath + ObjectStep(sub), target, seen, depth + 1, out))
            return true;
    }
    return false;
}

bool Matches(const std::wstring& pattern, const std::wstring& text)
{
    // * and ? wildcards, case-insensitive.
    size_t p = 0, t = 0, star = std::wstring::npos, mark = 0;
    auto eq = [](wchar_t a, wchar_t b) { return std::towlower(static_cast<wint_t>(a)) == std::towlower(static_cast<wint_t>(b)); };
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == L'?' || (pattern[p] != L'*' && eq(pattern[p], text[t])))) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == L'*') {
            star = p++;
            mark = t;
        } else if (star != std::wstring::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == L'*')
        ++p;
    return p == pattern.size();
}

}  // namespace

WStr ScriptPathOf(Animatable* anim)
{
    if (!anim || IsDeletedAnim(anim))
        return WStr(L"undefined");
    INodeTab nodes;
    GetCOREInterface()->GetAllNodes(nodes, false);
    if (auto* n = dynamic_cast<INode*>(anim)) {
        if (!n->IsInScene() || n->IsRootNode())
            return WStr(L"undefined");
        return WStr(NodePath(n));
    }
    // The ways scripts usually take first: a node's transform controller, base object and modifiers.
    for (INode* n : nodes) {
        if (n->GetTMController() == anim)
            return WStr(NodePath(n) + L".controller");
        if (BaseObjectOf(n) == anim)
            return WStr(NodePath(n) + L".baseObject");
        const std::vector<Animatable*> mods = ModifiersOf(n);
        for (size_t i = 0; i < mods.size(); ++i)
            if (mods[i] == anim)
                return WStr(NodePath(n) + L".modifiers[" + std::to_wstring(i + 1) + L"]");
    }
    // Below them, depth first; a node's own path is worked out only for the node that leads to the object.
    std::set<Animatable*> seen;
    std::wstring out;
    for (INode* n : nodes) {
        if (Search(n->GetTMController(), L".controller", anim, seen, 0, out) ||
            Search(BaseObjectOf(n), L".baseObject", anim, seen, 0, out))
            return WStr(NodePath(n) + out);
        const std::vector<Animatable*> mods = ModifiersOf(n);
        for (size_t i = 0; i < mods.size(); ++i)
            if (Search(mods[i], L".modifiers[" + std::to_wstring(i + 1) + L"]", anim, seen, 0, out))
                return WStr(NodePath(n) + out);
        if (Search(n, L"", anim, seen, 0, out))
            return WStr(NodePath(n) + out);
    }
    return WStr(L"undefined");
}

WStr SubAnimScriptPath(Animatable* owner, int index)
{
    if (!owner || index < 0 || index >= ScriptNumSubs(owner))
        return WStr(L"undefined");
    const WStr base = ScriptPathOf(owner);
    if (base == L"undefined")
        return base;
    return WStr(base + SubStep(owner, index));
}

Value ResolvePath(Engine& engine, const std::wstring& path)
{
    Interface* ip = GetCOREInterface();
    if (path.empty()) {
        const int n = ip->GetSelNodeCount();
        if (n == 0)
            return Value::Undefined();
        if (n == 1)
            return FromNode(ip->GetSelNode(0));
        ArrayData items;
        for (int i = 0; i < n; ++i)
            items.push_back(FromNode(ip->GetSelNode(i)));
        return Value::Array(std::move(items));
    }
    const bool wild = path.find_first_of(L"*?") != std::wstring::npos;
    const bool hierarchy = path.find(L'/') != std::wstring::npos;
    std::vector<INode*> matches;
    if (hierarchy) {
        // a/b/c: each step among the children of the nodes the step before found.
        std::vector<INode*> level{ip->GetRootNode()};
        size_t start = 0;
        while (start <= path.size()) {
            size_t end = path.find(L'/', start);
            const std::wstring step = path.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
            std::vector<INode*> next;
            for (INode* parent : level)
                for (int i = 0; i < parent->NumberOfChildren(); ++i)
                    if (INode* c = parent->GetChildNode(i); c && Matches(step, c->GetName()))
                        next.push_back(c);
            level = std::move(next);
            if (end == std::wstring::npos)
                break;
            start = end + 1;
        }
        matches = std::move(level);
    } else {
        INodeTab all;
        ip->GetAllNodes(all, false);
        // A name written out exactly wins, also one holding * or ? (a quoted $'...' name).
        for (INode* n : all)
            if (path == n->GetName())
                return FromNode(n);
        for (INode* n : all)
            if (Matches(path, n->GetName()))
                matches.push_back(n);
    }
    if (!wild)
        return matches.empty() ? Value::Undefined() : FromNode(matches.front());
    ArrayData items;
    for (INode* n : matches)
        items.push_back(FromNode(n));
    return Value::Array(std::move(items));
}

}  // namespace OrvaneSDK::ScriptBridge
