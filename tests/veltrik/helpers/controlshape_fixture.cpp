#include "controlshape_fixture.h"

#include <orvane/control.h>

#include <QString>

namespace cstest {
MNMesh MakeGrid(int n, float cell)
{
    MNMesh m;
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x)
            m.NewVert(Point3(x * cell, y * cell, 0.0f));
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const int a = y * (n + 1) + x;
            m.NewFace({a, a + 1, a + n + 2, a + n + 1});
        }
    return m;
}

void Fixture::SetUp()
{
    core()->SetHomeDir(WStr(home.path().toStdWString()));
    OrvaneSDK::ResetScene();
    theHold.Reset();
    theHold.ClearUndoBuffer();
    AnimateOff();
}

void Fixture::TearDown()
{
    AnimateOff();
    core()->SetCurEditObject(nullptr);
    theHold.Reset();
    theHold.ClearUndoBuffer();
    OrvaneSDK::ResetScene();
    OrvaneSDK::FlushDeferredDeletions();
}

ControlShape* Fixture::MakeShape(INode** node, const MCHAR* name)
{
    auto* s = new ControlShape(FALSE);
    INode* n = core()->CreateObjectNode(s);
    if (name)
        n->SetName(name);
    if (node)
        *node = n;
    return s;
}

INode* Fixture::MakeMeshNode(const MNMesh& mesh, const Point3& pos, const MCHAR* name)
{
    INode* n = core()->CreateObjectNode(new PolyObject(mesh));
    if (name)
        n->SetName(name);
    Matrix3 tm(1);
    tm.SetTrans(pos);
    n->SetNodeTM(0, tm);
    return n;
}

void Fixture::UseSelector(ControlShape* s, INode* meshNode, bool active)
{
    s->pblock->SetValue(cs_selector_node, 0, meshNode);
    s->pblock->SetValue(cs_selector_active, 0, active ? 1 : 0);
}

bool Fixture::RoundTrip(std::vector<std::uint8_t>* bytes, std::vector<std::uint8_t>* again)
{
    std::vector<std::uint8_t> first;
    MSTR error;
    if (!core()->SaveSceneToBytes(first, &error)) {
        ADD_FAILURE() << "save: " << QString::fromStdWString(error).toStdString();
        return false;
    }
    core()->ResetScene();
    if (!core()->LoadSceneFromBytes(first, &error)) {
        ADD_FAILURE() << "load: " << QString::fromStdWString(error).toStdString();
        return false;
    }
    if (bytes)
        *bytes = first;
    if (again && !core()->SaveSceneToBytes(*again, &error)) {
        ADD_FAILURE() << "save again: " << QString::fromStdWString(error).toStdString();
        return false;
    }
    return true;
}

}  // namespace cstest
