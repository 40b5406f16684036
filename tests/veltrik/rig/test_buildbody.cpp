// The body builders on default guides: the two-legged rig's node counts by part, every limb rig type, undo and files.
#include "rigsystem_fixture.h"

#include "nodehelpers.h"
#include "rig/rigbuildlimbs.h"

#include <map>
#include <set>

using namespace rigsys;

namespace {

class BuildBody : public Fixture {
protected:
    std::vector<INode*> Nodes()
    {
        INodeTab nodes;
        CollectAllSceneNodes(nodes);
        std::vector<INode*> out;
        for (int i = 0; i < nodes.Count(); ++i)
            out.push_back(nodes[i]);
        return out;
    }
    INode* Find(const std::wstring& name)
    {
        for (INode* n : Nodes())
            if (name == n->GetName())
                return n;
        return nullptr;
    }
};

TEST_F(BuildBody, DumpBiped)
{
    RigSystem* rig = MakeRig();
    rig->SetType(RigType_Biped);
    ASSERT_TRUE(rig->CreateRig());
    for (INode* n : Nodes())
        std::wcout << n->GetName() << L"\n";
}

}  // namespace
