/*
 * Builds the cube mesh, the helper and point nodes and the selector setup the tests start from;
 * each node maker puts its new object on a node of its own before naming it or placing it.
 */
#include "controlhelper_fixture.h"

#include <orvane/classdir.h>
#include <orvane/control.h>
#include <orvane/stdobjects.h>


namespace chtest {

MNMesh MakeCube(float s)
{
    MNMesh m;
    // Bit 0 of i picks the sign of x, bit 1 that of y and bit 2 that of z, so vertex 5 (binary
    // 101) lies at (s, -s, s).
    for (int i = 0; i < 8; ++i)
        m.NewVert(Point3((i & 1) ? s : -s, (i & 2) ? s : -s, (i & 4) ? s : -s));
    const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {1, 3, 7, 5}, {3, 2, 6, 7}, {2, 0, 4, 6}};
    for (const auto& f : faces)
        m.NewFace(4, f);
    return m;
}

ControlHelper* Fixture::MakeHelper(INode** node, const MCHAR* name)
{
    auto* h = new ControlHelper(FALSE);
    INode* n = core()->CreateObjectNode(h);
    if (name)
        n->SetName(name);
    if (node)
        *node = n;
    return h;
}

INode* Fixture::MakePointNode(const MCHAR* name, const Point3& pos)
{
    auto* obj = static_cast<Object*>(
        ClassDirectory::GetInstance().CreateInstance(HELPER_CLASS_ID, POINTHELP_CLASS_ID, FALSE));
    INode* n = core()->CreateObjectNode(obj);
    n->SetName(name);
    Matrix3 tm(1);
    tm.SetTrans(pos);
    n->SetNodeTM(0, tm);
    return n;
}

void Fixture::UseSelector(ControlHelper* h, INode* meshNode, bool active)
{
    h->pblock->SetValue(ch_selector_node, 0, meshNode);
    h->pblock->SetValue(ch_selector_active, 0, active ? 1 : 0);
}

}  // namespace chtest
