// The mesh primitives of OrvaneScript:
//   getNumVerts node          the point count of the node's object as it is now (the result of its pipeline)
//   getVert node i            point i (1-based) of that object, in object space
//   setVert node i p          moves vertex i of the node's base object (an editable poly), undoable
//   importFile path           reads an OBJ file into a new editable-poly node and answers the node
//   exportFile path selectedOnly:false
//                             writes the meshes of the scene's nodes (or the selected ones) to an OBJ file
// A name argument such as #noPrompt after the path is accepted and has no effect (nothing here prompts).
#include "bridge_internal.h"

#include <orvane/core.h>
#include <orvane/mesh.h>
#include <orvane/node.h>
#include <orvane/object.h>

namespace OrvaneSDK::ScriptBridge {

namespace {

INode* MeshNodeArg(const Value& v, const std::wstring& fn)
{
    if (!IsNodeValue(v))
        throw RuntimeError(fn + L" needs a node, got: ", v);
    INode* n = ToNode(v);
    if (!n)
        throw DeletedObjectError(v);
    return n;
}

// The node's object as its pipeline gives it now; a script error when it has no points.
Object* EvaluatedPoints(Engine& e, INode* node, const Value& arg, const std::wstring& fn)
{
    Object* obj = node->EvalWorldState(e.CurrentTime()).obj;
    if (!obj || !obj->IsDeformable())
        throw RuntimeError(fn + L": the node's object has no vertices: ", arg);
    return obj;
}

int VertexIndexArg(const Value& v, int count, const std::wstring& fn)
{
    if (!v.IsNumber())
        throw ConversionError(v, L"Integer");
    const std::int64_t i = v.ToInt64();
    if (i < 1 || i > count)
        throw RuntimeError(fn + L": vertex index out of range (1 to " + std::to_wstring(count) + L"): ", v);
    return static_cast<int>(i - 1);
}

std::wstring PathArg(const Args& a, const std::wstring& fn)
{
    if (!a[0].IsString())
        throw ConversionError(a[0], L"String");
    if (a.count() > 1 && !a[1].IsName())
        throw RuntimeError(fn + L": unexpected argument: ", a[1]);
    return a[0].AsString();
}

void CollectNodes(INode* node, std::vector<INode*>& out)
{
    for (int i = 0; i < node->NumberOfChildren(); ++i) {
        INode* c = node->GetChildNode(i);
        out.push_back(c);
        CollectNodes(c, out);
    }
}

void RegisterMeshPrimitives()
{
    RegisterPrimitive(L"getNumVerts", [](Engine& e, Args& a) {
        a.CheckCount(L"getNumVerts", 1);
        INode* n = MeshNodeArg(a[0], L"getNumVerts");
        return Value::Integer(EvaluatedPoints(e, n, a[0], L"getNumVerts")->NumPoints());
    });
    RegisterPrimitive(L"getVert", [](Engine& e, Args& a) {
        a.CheckCount(L"getVert", 2);
        INode* n = MeshNodeArg(a[0], L"getVert");
        Object* obj = EvaluatedPoints(e, n, a[0], L"getVert");
        return Value::Point3(obj->GetPoint(VertexIndexArg(a[1], obj->NumPoints(), L"getVert")));
    });
    RegisterPrimitive(L"setVert", [](Engine&, Args& a) {
        a.CheckCount(L"setVert", 3);
        INode* n = MeshNodeArg(a[0], L"setVert");
        Object* ref = n->GetObjectRef();
        auto* poly = dynamic_cast<PolyObject*>(ref ? ref->FindBaseObject() : nullptr);
        if (!poly)
            throw RuntimeError(L"setVert: the node's base object is not an editable poly: ", a[0]);
        const int i = VertexIndexArg(a[1], poly->NumPoints(), L"setVert");
        if (!a[2].IsPoint3())
            throw ConversionError(a[2], L"Point3");
        SetPolyVertex(poly, i, a[2].ToPoint3());
        return Value::Ok();
    });
    RegisterPrimitive(L"importFile", [](Engine&, Args& a) {
        a.CheckCount(L"importFile", 1, 2);
        std::wstring error;
        INode* node = ImportObjFile(PathArg(a, L"importFile"), &error);
        if (!node)
            throw RuntimeError(L"importFile failed: " + error + L": ", a[0]);
        return FromNode(node);
    });
    RegisterPrimitive(L"exportFile", [](Engine& e, Args& a) {
        a.CheckCount(L"exportFile", 1, 2);
        const std::wstring path = PathArg(a, L"exportFile");
        Interface* ip = GetCOREInterface();
        std::vector<INode*> nodes;
        if (a.KeywordOr(L"selectedOnly", Value::Bool(false)).ToBool()) {
            for (int i = 0; i < ip->GetSelNodeCount(); ++i)
                nodes.push_back(ip->GetSelNode(i));
        } else {
            CollectNodes(ip->GetRootNode(), nodes);
        }
        std::wstring error;
        if (!ExportObjFile(path, nodes, e.CurrentTime(), &error))
            throw RuntimeError(L"exportFile failed: " + error + L": ", a[0]);
        return Value::Bool(true);
    });
}

struct MeshPrimitives {
    MeshPrimitives() { RegisterMeshPrimitives(); }
};

MeshPrimitives registerAtLoad;

}  // namespace

}  // namespace OrvaneSDK::ScriptBridge
