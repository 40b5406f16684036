/*
 * Puts a new control shape on a node of its own, and writes a shape's selector node and switch
 * into its parameter block.
 */
#include "controlshape_fixture.h"

namespace cstest {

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

void Fixture::UseSelector(ControlShape* s, INode* meshNode, bool active)
{
    s->pblock->SetValue(cs_selector_node, 0, meshNode);
    s->pblock->SetValue(cs_selector_active, 0, active ? 1 : 0);
}

}  // namespace cstest
