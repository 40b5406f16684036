// The scene primitives of OrvaneScript (delete, addModifier, select, getSubAnim, saveScene, renderViewport ...)
// and the host's own core interfaces orvaneOps and hostUI.
#include "bridge_internal.h"

#include <orvane/core.h>
#include <orvane/derivedobj.h>
#include <orvane/hold.h>
#include <orvane/hostui.h>
#include <orvane/modifier.h>
#include <orvane/node.h>
#include <orvane/object.h>
#include <orvane/render.h>
#include <orvane/tracklimits.h>
#include <orvane/viewport.h>

namespace OrvaneSDK::ScriptBridge {

using namespace Impl;

namespace {

// Puts fn into the shared Registry under the name that scripts call. RegisterScenePrimitives uses
// it for functions, while its globals go to AddSystemGlobal directly.
void Prim(const wchar_t* name, PrimitiveFn fn) { Registry::Instance().AddPrimitive(name, std::move(fn)); }

// A live node argument, with the engine's errors for the rest.
INode* NodeArg(const Value& v, const std::wstring& fn)
{
    // Two different failures are kept apart: a value that is no node at all gets the "needs a
    // node" error, while a node value whose node is gone gets DeletedObjectError. Callers can
    // therefore use the returned pointer without a null test.
    if (!IsNodeValue(v))
        throw RuntimeError(fn + L" needs a node, got: ", v);
    INode* n = ToNode(v);
    if (!n)
        throw DeletedObjectError(v);
    return n;
}

// Accepts more than nodes: whatever ToAnimatable can turn into an Animatable, such as the
// modifiers passed to addModifier. It throws rather than return null.
Animatable* AnimArg(const Value& v, const std::wstring& fn)
{
    // Tested before the conversion, so that a deleted object is reported as deleted and not as a
    // value of the wrong type.
    if (v.IsObject() && v.AsObject()->IsDeleted())
        throw DeletedObjectError(v);
    Animatable* a = ToAnimatable(v);
    if (!a)
        throw RuntimeError(fn + L" needs a scene object, got: ", v);
    return a;
}

// Nodes of a node or an array (or tab) of nodes.
std::vector<INode*> NodesArg(Engine& engine, const Value& v, const std::wstring& fn)
{
    std::vector<INode*> out;
    std::vector<Value> items;
    // An array gives its elements, and another object may give its own through Items. A node value
    // is kept away from Items so that it counts as one node. Whatever is left, including an object
    // whose Items answers false, becomes a single item for NodeArg to accept or refuse.
    if (v.IsArray())
        items = v.AsArray();
    else if (v.IsObject() && !IsNodeValue(v) && v.AsObject()->Items(engine, items))
        ;
    else
        items.push_back(v);
    // The first bad item throws, so a caller gets either the complete list or none of it, and has
    // not yet touched the scene. An empty array gives an empty list.
    for (const Value& item : items)
        out.push_back(NodeArg(item, fn));
    return out;
}

// Turns the 1-based index of a script into the 0-based one of the host, checked against
// ScriptNumSubs of the same object. With 3 sub-animatables, 1 becomes 0, 3 becomes 2, and 0 or 4
// throws.
int SubIndexArg(Animatable* anim, const Value& v, const std::wstring& fn)
{
    if (!v.IsNumber())
        throw ConversionError(v, L"Integer");
    // The range is tested in 64 bits, before the cast to int, so that a huge number is refused
    // instead of wrapping into a valid index.
    std::int64_t i = v.ToInt64();
    const int count = ScriptNumSubs(anim);
    if (i < 1 || i > count)
        throw RuntimeError(fn + L": sub-animatable index out of range (1 to " + std::to_wstring(count) + L"): ", v);
    return static_cast<int>(i - 1);
}

// Guard for the commands that step through the undo history or replace the scene. They call it
// before they act, so a refusal leaves the scene as it was.
void NoOpenUndo(const std::wstring& fn)
{
    if (theHold.Holding())
        throw RuntimeError(fn + L" cannot run inside an undo context");
}

ViewType ViewArg(const Value& v)
{
    if (!v.IsName() && !v.IsString())
        throw ConversionError(v, L"Name");
    // Lower case first, so #Front, #front and "FRONT" all match. The comparisons below rely on
    // this and have to be written in lower case.
    const std::wstring k = LowerCase(v.AsString());
    if (k == L"front") return VIEW_FRONT;
    if (k == L"back") return VIEW_BACK;
    if (k == L"left") return VIEW_LEFT;
    if (k == L"right") return VIEW_RIGHT;
    if (k == L"top") return VIEW_TOP;
    if (k == L"bottom") return VIEW_BOTTOM;
    if (k == L"perspective" || k == L"persp") return VIEW_PERSP_USER;
    if (k == L"iso" || k == L"user") return VIEW_ISO_USER;
    throw RuntimeError(L"Unknown view (#front, #back, #left, #right, #top, #bottom, #perspective, #iso): ", v);
}

// Reads an optional pixel size. A missing keyword gives the fallback, which is not range-checked;
// a given one must be a number from 1 to 8192, and one outside that range throws instead of being
// clamped.
int SizeArg(const Args& a, const wchar_t* key, int fallback)
{
    const Value* v = a.Keyword(key);
    if (!v)
        return fallback;
    if (!v->IsNumber())
        throw ConversionError(*v, L"Integer");
    std::int64_t n = v->ToInt64();
    if (n < 1 || n > 8192)
        throw RuntimeError(std::wstring(key) + L" must be 1 to 8192, got: ", *v);
    return static_cast<int>(n);
}

void RegisterScenePrimitives()
{
    // copy of a node makes a new node: a clone of its object and controllers through the reference system, under the
    // same parent with the same transform and a unique name (Interface::CloneNode); the classes' clone rules apply
    // (a copied control helper chooses no polygons yet). Inside an undo context the copy is undone with the rest.
    // Every other value is copied as the engine copies it: an array into a new array, anything else as it is.
    Prim(L"copy", [](Engine&, Args& a) {
        a.CheckCount(L"copy", 1);
        // NodeArg is called only once the value is known to be a node, so here it can fail only
        // for a deleted one.
        if (IsNodeValue(a[0])) {
            INode* node = NodeArg(a[0], L"copy");
            // An empty string means that the node may be copied; otherwise the text is the reason
            // and goes into the error. Asking before CloneNode means that a refused node leaves no
            // partial copy behind.
            if (const std::wstring why = OrvaneSDK::NodeTrackLimitRefusal(node); !why.empty())
                throw RuntimeError(L"copy cannot copy this node (" + why + L"): ", a[0]);
            INode* made = GetCOREInterface()->CloneNode(node);
            if (!made)
                throw RuntimeError(L"copy cannot copy this node (its object or a controller cannot be copied): ", a[0]);
            return FromNode(made);
        }
        if (a[0].IsArray())
            return Value::Array(ArrayData(a[0].AsArray()));
        return a[0];
    });
    Prim(L"delete", [](Engine& e, Args& a) {
        a.CheckCount(L"delete", 1);
        // One set, so that a subtree that goes whole is deleted from its leaves up (Interface::DeleteNodes).
        INodeTab nodes;
        // NodesArg checks the whole argument before DeleteNodes runs, so one bad item in an array
        // means that nothing is deleted.
        for (INode* n : NodesArg(e, a[0], L"delete"))
            nodes.Append(1, &n);
        GetCOREInterface()->DeleteNodes(nodes, true, false);
        // What the deleted nodes held goes now, not when the statement ends (a loop may delete many).
        FlushDeferredDeletions();
        return Value::Ok();
    });
    Prim(L"addModifier", [](Engine&, Args& a) {
        a.CheckCount(L"addModifier", 2);
        INode* node = NodeArg(a[0], L"addModifier");
        // AnimArg lets any Animatable through, so the cast is what confirms a modifier. Both
        // arguments are checked before the node is changed.
        auto* mod = dynamic_cast<Modifier*>(AnimArg(a[1], L"addModifier"));
        if (!mod)
            throw ConversionError(a[1], L"Modifier");
        // Stays 0 when the script gives no before: keyword.
        int before = 0;
        if (const Value* b = a.Keyword(L"before")) {
            if (!b->IsNumber() || b->ToInt64() < 0)
                throw RuntimeError(L"addModifier before: needs a number of 0 or more, got: ", *b);
            // Capped in 64 bits so that the cast to int cannot overflow: 5000000000 becomes
            // 1000000, while 3 stays 3.
            before = static_cast<int>(std::min<std::int64_t>(b->ToInt64(), 1'000'000));
        }
        Object* obj = node->GetObjectRef();
        // Modifiers live in a derived object that sits between the node and its base object. If
        // the node already refers to one, it is reused; the test on obj comes first because the
        // node may have no object.
        auto* derived = obj && obj->SuperClassID() == GEN_DERIVOB_CLASS_ID ? dynamic_cast<IDerivedObject*>(obj) : nullptr;
        if (!derived) {
            // The new derived object wraps the node's current object and then takes its place as
            // the node's reference. The wrapping has to come first, while obj is still what the
            // node refers to.
            derived = CreateDerivedObject(obj);
            node->SetObjectRef(derived);
        }
        if (!derived->AddModifier(mod, nullptr, before))
            throw RuntimeError(L"addModifier: the modifier cannot be added to this node: ", a[1]);
        return Value::Ok();
    });
    Prim(L"deleteModifier", [](Engine&, Args& a) {
        a.CheckCount(L"deleteModifier", 2);
        INode* node = NodeArg(a[0], L"deleteModifier");
        std::vector<Animatable*> mods = ModifiersOf(node);
        // Both forms of the argument end up as a pointer. A position in the node's whole modifier
        // list need not be the position inside the derived object that holds the modifier, so the
        // number itself cannot be passed to DeleteModifier.
        Animatable* which = nullptr;
        if (a[1].IsNumber()) {
            std::int64_t i = a[1].ToInt64();
            // Compared as signed 64-bit numbers, so a negative index is caught and an empty list
            // refuses every index. With 2 modifiers, 2 picks mods[1] and 3 throws.
            if (i < 1 || i > static_cast<std::int64_t>(mods.size()))
                throw RuntimeError(L"deleteModifier: index out of range: ", a[1]);
            which = mods[static_cast<size_t>(i - 1)];
        } else {
            which = AnimArg(a[1], L"deleteModifier");
        }
        // Derived objects can be stacked, each referring to the next one down. The walk asks each
        // for the modifier and stops at the first object that is not derived, which is the base
        // object.
        for (Object* obj = node->GetObjectRef(); obj && obj->SuperClassID() == GEN_DERIVOB_CLASS_ID;) {
            auto* d = dynamic_cast<IDerivedObject*>(obj);
            if (!d)
                break;
            int at = d->FindModifier(dynamic_cast<Modifier*>(which));
            if (at >= 0) {
                d->DeleteModifier(at);
                // Returns at once: the list has just changed, and only the first match is removed.
                return Value::Ok();
            }
            obj = d->GetObjRef();
        }
        throw RuntimeError(L"deleteModifier: not a modifier of this node: ", a[1]);
    });
    Prim(L"select", [](Engine& e, Args& a) {
        a.CheckCount(L"select", 1);
        // The argument is resolved before the selection is cleared, so a wrong or deleted node
        // throws with the old selection still in place.
        std::vector<INode*> nodes = NodesArg(e, a[0], L"select");
        Interface* ip = GetCOREInterface();
        // This is what sets select apart from selectMore, which adds to the current selection. An
        // empty array given to select therefore just clears it.
        ip->ClearNodeSelection(FALSE);
        INodeTab tab;
        for (INode* n : nodes)
            tab.AppendNode(n);
        ip->SelectNodeTab(tab, TRUE, FALSE);
        return Value::Ok();
    });
    Prim(L"selectMore", [](Engine& e, Args& a) {
        a.CheckCount(L"selectMore", 1);
        INodeTab tab;
        for (INode* n : NodesArg(e, a[0], L"selectMore"))
            tab.AppendNode(n);
        GetCOREInterface()->SelectNodeTab(tab, TRUE, FALSE);
        return Value::Ok();
    });
    Prim(L"deselect", [](Engine& e, Args& a) {
        a.CheckCount(L"deselect", 1);
        INodeTab tab;
        for (INode* n : NodesArg(e, a[0], L"deselect"))
            tab.AppendNode(n);
        // The same call as in selectMore; the first FALSE makes it remove the nodes from the
        // selection instead of adding them.
        GetCOREInterface()->SelectNodeTab(tab, FALSE, FALSE);
        return Value::Ok();
    });
    Prim(L"clearSelection", [](Engine&, Args& a) {
        a.CheckCount(L"clearSelection", 0);
        GetCOREInterface()->ClearNodeSelection(FALSE);
        return Value::Ok();
    });
    // Registered with a getter only. The array is built anew at each read, so a script can loop
    // over it while it changes the selection and still sees the nodes that were selected when it
    // read it.
    Registry::Instance().AddSystemGlobal(L"selection", [](Engine&) {
        Interface* ip = GetCOREInterface();
        ArrayData items;
        for (int i = 0; i < ip->GetSelNodeCount(); ++i)
            items.push_back(FromNode(ip->GetSelNode(i)));
        return Value::Array(std::move(items));
    });
    Registry::Instance().AddSystemGlobal(L"rootNode", [](Engine&) {
        Interface* ip = GetCOREInterface();
        ArrayData items;
        // The value is an array of the root's direct children, not the root itself. Deeper nodes
        // are not in it, and without a root the array is empty.
        INode* root = ip->GetRootNode();
        for (int i = 0; root && i < root->NumberOfChildren(); ++i)
            items.push_back(FromNode(root->GetChildNode(i)));
        return Value::Array(std::move(items));
    });
    Registry::Instance().AddSystemGlobal(L"objects", [](Engine&) { return SceneNodes(); });
    Prim(L"getNodeByName", [](Engine& e, Args& a) {
        a.CheckCount(L"getNodeByName", 1);
        if (!a[0].IsString() && !a[0].IsName())
            throw ConversionError(a[0], L"String");
        const std::wstring name = a[0].AsString();
        // Exact name first, then any spelling of it; patterns are not expanded.
        INodeTab all;
        // The list is fetched once and searched twice. With nodes "box01" and "Box01" in that
        // order, asking for "Box01" finds the second in the exact pass, and asking for "BOX01"
        // finds the first in the pass that ignores case. No match gives undefined, not an error.
        GetCOREInterface()->GetAllNodes(all, false);
        for (INode* n : all)
            if (name == n->GetName())
                return FromNode(n);
        for (INode* n : all)
            if (EqualNoCase(name, n->GetName()))
                return FromNode(n);
        return Value::Undefined();
    });
    Prim(L"getNodeByHandle", [](Engine&, Args& a) {
        a.CheckCount(L"getNodeByHandle", 1);
        if (!a[0].IsNumber())
            throw ConversionError(a[0], L"Integer");
        std::int64_t h = a[0].ToInt64();
        // Handles are 32-bit and start at 1. Without the upper limit the cast to a 32-bit ULONG
        // would wrap, and 4294967297 would find the node with handle 1.
        if (h <= 0 || h > 0xFFFFFFFFLL)
            return Value::Undefined();
        return FromNode(GetCOREInterface()->GetINodeByHandle(static_cast<ULONG>(h)));
    });
    Prim(L"getSubAnim", [](Engine&, Args& a) {
        a.CheckCount(L"getSubAnim", 2);
        // The object is resolved first because SubIndexArg needs it to know the valid range.
        // getSubAnimName follows the same order.
        Animatable* anim = AnimArg(a[0], L"getSubAnim");
        return FromSubAnim(anim, SubIndexArg(anim, a[1], L"getSubAnim"));
    });
    Prim(L"getSubAnimName", [](Engine&, Args& a) {
        a.CheckCount(L"getSubAnimName", 2);
        Animatable* anim = AnimArg(a[0], L"getSubAnimName");
        return Value::Name(ScriptSubAnimName(anim, SubIndexArg(anim, a[1], L"getSubAnimName")));
    });
    Prim(L"numSubs", [](Engine&, Args& a) {
        a.CheckCount(L"numSubs", 1);
        return Value::Integer(ScriptNumSubs(AnimArg(a[0], L"numSubs")));
    });
    Prim(L"exprForObject", [](Engine&, Args& a) {
        a.CheckCount(L"exprForObject", 1);
        // Objects answer with the path a script can reach them by; plain values such as numbers
        // have none, so their printed form is used.
        if (a[0].IsObject())
            return Value::String(a[0].AsObject()->ScriptPath());
        return Value::String(a[0].PrintForm());
    });
    Prim(L"numKeys", [](Engine&, Args& a) {
        a.CheckCount(L"numKeys", 1);
        return Value::Integer(AnimArg(a[0], L"numKeys")->NumKeys());
    });

    // Undo and redo of the core interface. (In the grammar the word undo opens an undo context, so undo() needs
    // the parser's help; orvaneOps.undo() always works.)
    Prim(L"undo", [](Engine&, Args& a) {
        a.CheckCount(L"undo", 0);
        // Undo cannot run while an undo context is still recording. The result is false when the
        // host reports that it undid nothing, which a script can test; only an open context
        // throws.
        NoOpenUndo(L"undo");
        return Value::Bool(GetCOREInterface()->Undo() != FALSE);
    });
    Prim(L"redo", [](Engine&, Args& a) {
        a.CheckCount(L"redo", 0);
        NoOpenUndo(L"redo");
        return Value::Bool(GetCOREInterface()->Redo() != FALSE);
    });

    // Scene files.
    Prim(L"saveScene", [](Engine&, Args& a) {
        a.CheckCount(L"saveScene", 1);
        if (!a[0].IsString())
            throw ConversionError(a[0], L"String");
        MSTR error;
        // The host fills error when it fails, and its text goes in front of the file name. Scripts
        // see true or an exception, never false.
        if (!GetCOREInterface()->SaveScene(MSTR(a[0].AsString()), &error))
            throw RuntimeError(L"saveScene failed: " + error + L": ", a[0]);
        return Value::Bool(true);
    });
    Prim(L"loadScene", [](Engine&, Args& a) {
        a.CheckCount(L"loadScene", 1);
        if (!a[0].IsString())
            throw ConversionError(a[0], L"String");
        // Checked before the load starts, so inside an undo context the current scene stays
        // loaded.
        NoOpenUndo(L"loadScene");
        MSTR error;
        if (!GetCOREInterface()->LoadScene(MSTR(a[0].AsString()), &error))
            throw RuntimeError(L"loadScene failed: " + error + L": ", a[0]);
        return Value::Bool(true);
    });
    Prim(L"resetScene", [](Engine&, Args& a) {
        a.CheckCount(L"resetScene", 0);
        NoOpenUndo(L"resetScene");
        GetCOREInterface()->ResetScene();
        return Value::Ok();
    });

    // renderViewport "file.png" width:800 height:600 view:#front zoomExtents:true grid:false
    Prim(L"renderViewport", [](Engine& e, Args& a) {
        a.CheckCount(L"renderViewport", 1);
        if (!a[0].IsString())
            throw ConversionError(a[0], L"String");
        // The options are read and checked before the first drawing, so a bad size or view name
        // costs no rendering and writes no file.
        const int width = SizeArg(a, L"width", 640);
        const int height = SizeArg(a, L"height", 480);
        const ViewType view = a.Keyword(L"view") ? ViewArg(*a.Keyword(L"view")) : VIEW_PERSP_USER;
        const bool zoom = a.KeywordOr(L"zoomExtents", Value::Bool(true)).ToBool();
        RenderOptions options;
        options.drawGrid = a.KeywordOr(L"grid", Value::Bool(false)).ToBool();
        // Taken once from the engine and captured by value in draw, so both passes below show the
        // scene at the same time even if drawing is repeated.
        const TimeValue t = e.CurrentTime();
        ViewExp vpt(view, width, height);
        InstallSceneHooks(vpt);
        auto draw = [t](ViewExp& v) { DisplayScene(v, t); };
        // The first pass does two jobs: it gives an image and records the bounds of what was
        // drawn, which the zoom needs.
        QImage image = RedrawViewport(vpt, draw, options);
        // Zooming is possible only after a drawing has recorded bounds. The view is then fitted to
        // them and drawn again, and the second image replaces the first. In an empty scene nothing
        // is recorded and the first image is kept.
        if (zoom && !vpt.getGW()->getRecordedBounds().IsEmpty()) {
            vpt.ZoomExtentsRecording();
            image = RedrawViewport(vpt, draw, options);
        }
        std::wstring error;
        if (!WriteImagePNG(image, a[0].AsString(), &error))
            throw RuntimeError(L"renderViewport could not write the image: " + error + L": ", a[0]);
        return Value::Ok();
    });
}

// ---------------------------------------------------------------- orvaneOps and hostUI
constexpr Interface_ID ORVANE_OPS_INTERFACE(0x4F525601, 0x00000001);
// Both ids share their first half, so the second half has to differ for the two interfaces to be
// told apart.
constexpr Interface_ID HOST_UI_INTERFACE(0x4F525601, 0x00000002);

// Host commands as a script interface named orvaneOps. The constructor describes the functions and
// properties to the function publishing system, and _dispatch_fn carries out the calls by id.
class OrvaneOps : public FPStaticInterface {
public:
    // These ids tie each entry in the builder to its case in _dispatch_fn. An entry without a case
    // would be visible to scripts but answer FPS_NO_SUCH_FUNCTION.
    enum { fnGetNodeByHandle, fnUndo, fnRedo, fnCanUndo, fnCanRedo, fnUndoLabel };
    OrvaneOps()
        : FPStaticInterface(FPInterfaceBuilder(ORVANE_OPS_INTERFACE, L"orvaneOps", 0, nullptr, FP_CORE)
                                .Function(fnGetNodeByHandle, L"getNodeByHandle", TYPE_INODE)
                                .Param(L"handle", TYPE_INT)
                                .Function(fnUndo, L"undo", TYPE_bool)
                                .Function(fnRedo, L"redo", TYPE_bool)
                                .Property(L"canUndo", fnCanUndo, FP_NO_FUNCTION, TYPE_bool)
                                .Property(L"canRedo", fnCanRedo, FP_NO_FUNCTION, TYPE_bool)
                                .Property(L"undoLabel", fnUndoLabel, FP_NO_FUNCTION, TYPE_STRING))
    {
    }

protected:
    // Each case loads the result with the type that the builder declared for it, so the two have
    // to be changed together.
    FPStatus _dispatch_fn(FunctionID fid, TimeValue, FPValue& result, FPParams* p) override
    {
        Interface* ip = GetCOREInterface();
        switch (fid) {
        case fnGetNodeByHandle: {
            // The parameter is a signed int, so 0 and negative numbers are turned into a null node
            // here instead of wrapping into large handles in the cast.
            const int h = p->GetInt(0);
            result.Load(TYPE_INODE, h > 0 ? ip->GetINodeByHandle(static_cast<ULONG>(h)) : nullptr);
            return FPS_OK;
        }
        case fnUndo:
            // The same guard as in the global undo primitive, since this path reaches the same
            // Undo call without passing through it.
            NoOpenUndo(L"undo");
            result.Load(TYPE_bool, ip->Undo() != FALSE);
            return FPS_OK;
        case fnRedo:
            NoOpenUndo(L"redo");
            result.Load(TYPE_bool, ip->Redo() != FALSE);
            return FPS_OK;
        // The three properties only read the state of theHold, so they need no guard and can be
        // asked inside an undo context as well.
        case fnCanUndo: result.Load(TYPE_bool, theHold.CanUndo()); return FPS_OK;
        case fnCanRedo: result.Load(TYPE_bool, theHold.CanRedo()); return FPS_OK;
        case fnUndoLabel: result.Load(TYPE_STRING, theHold.UndoLabel()); return FPS_OK;
        default: return FPS_NO_SUCH_FUNCTION;
        }
    }
};

// Lets a script prepare answers for host dialogs and read back the messages shown. All state is in
// the HostUI object from GetHostUI; this class only translates between it and script values.
class HostUIInterface : public FPStaticInterface {
public:
    enum { fnQueueAnswer, fnClear, fnMessages, fnPending, fnTitles };
    HostUIInterface()
        : FPStaticInterface(FPInterfaceBuilder(HOST_UI_INTERFACE, L"hostUI", 0, nullptr, FP_CORE)
                                .Function(fnQueueAnswer, L"queueAnswer", TYPE_VOID)
                                .Param(L"answer", TYPE_VALUE)
                                .Function(fnClear, L"clear", TYPE_VOID)
                                .Property(L"messages", fnMessages, FP_NO_FUNCTION, TYPE_STRING_TAB)
                                .Property(L"messageTitles", fnTitles, FP_NO_FUNCTION, TYPE_STRING_TAB)
                                .Property(L"pending", fnPending, FP_NO_FUNCTION, TYPE_INT))
    {
    }

protected:
    FPStatus _dispatch_fn(FunctionID fid, TimeValue, FPValue& result, FPParams* p) override
    {
        HostUI& ui = GetHostUI();
        switch (fid) {
        case fnQueueAnswer: {
            // A missing script value becomes undefined, which fits no case in Answer and so ends
            // in its ConversionError. Answer runs before QueueAnswer, so a bad value queues
            // nothing.
            const Value* v = (*p)[0].GetScriptValue();
            ui.QueueAnswer(Answer(v ? *v : Value::Undefined()));
            return FPS_OK;
        }
        case fnClear: ui.Reset(); return FPS_OK;
        // Both properties walk the same records in the same order, so entry i of messages belongs
        // to entry i of messageTitles.
        case fnMessages:
        case fnTitles: {
            std::vector<std::wstring> texts;
            for (const UIRecord& r : ui.Messages())
                texts.push_back(fid == fnMessages ? r.text : r.title);
            result.Load(TYPE_STRING_TAB, texts);
            return FPS_OK;
        }
        case fnPending: result.Load(TYPE_INT, static_cast<int>(ui.PendingAnswers())); return FPS_OK;
        default: return FPS_NO_SUCH_FUNCTION;
        }
    }

private:
    // #yes, #no, #ok, #abort, #retry, #ignore: that button; #cancel: cancel (fits every dialog); a string: a text
    // or a file path; a number; a colour.
    static UIAnswer Answer(const Value& v)
    {
        // A name always means a button or cancel, and a string always means text, so "yes" in
        // quotes is queued as text and not as the Yes button.
        if (v.IsName()) {
            if (EqualNoCase(v.AsString(), L"cancel"))
                return UIAnswer::Cancel();
            // Zero stands for an unknown name. #cancel is taken out above, because it is queued as
            // a general cancel and not as one button.
            int id = HostUI::ButtonFromName(LowerCase(v.AsString()));
            if (!id)
                throw RuntimeError(L"hostUI.queueAnswer: unknown button (#ok, #cancel, #yes, #no, #abort, #retry, "
                                   L"#ignore): ",
                                   v);
            return UIAnswer::Button(id);
        }
        if (v.IsString())
            return UIAnswer::Text(v.AsString());
        if (v.IsNumber())
            return UIAnswer::Number(v.ToDouble());
        if (v.kind() == Kind::Color) {
            // Clamps a component to 0 to 255 and rounds it by adding 0.5 before the cast cuts the
            // fraction: 127.5 gives 128, -3 gives 0 and 300 gives 255.
            auto byte = [&](int i) {
                double c = v.Component(i);
                return static_cast<DWORD>(c < 0 ? 0 : (c > 255 ? 255 : c + 0.5));
            };
            // The first component goes into the lowest byte, the COLORREF order. Components 255,
            // 128, 0 give 0x0080FF.
            return UIAnswer::Color(byte(0) | (byte(1) << 8) | (byte(2) << 16));
        }
        throw ConversionError(v, L"answer (a button name, string, number or color)");
    }
};

}  // namespace

namespace Impl {

// Registers the scene and track primitives and builds the two interfaces.
void RegisterPrimitives()
{
    RegisterScenePrimitives();
    RegisterTrackPrimitives();
    // Function statics, so the interfaces are built when this function first runs and not during
    // static initialization. They live until the program ends, and a second call does not build
    // them again.
    static OrvaneOps ops;
    static HostUIInterface hostUI;
}

}  // namespace Impl

// Entry point for adding a primitive from outside this file. A null or empty name, or an empty
// function, is ignored without an error, so the Registry never receives one from here.
void RegisterPrimitive(const MCHAR* name, PrimitiveFn fn)
{
    if (name && *name && fn)
        Registry::Instance().AddPrimitive(name, std::move(fn));
}

}  // namespace OrvaneSDK::ScriptBridge
