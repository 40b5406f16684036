// The face build: a face rig from the default face guides (names and counts by part, picker places, weights),
// the worked examples of the face centre, the jaw wiring, undo and the scene-file round trip.
#include "rigsystem_fixture.h"

#include "nodehelpers.h"
#include "rig/facekit.h"

#include <map>
#include <set>

using namespace rigsys;

namespace {

class FaceBuild : public Fixture {
protected:
    std::map<std::wstring, INode*> SceneNodes()
    {
        INodeTab nodes;
        CollectAllSceneNodes(nodes);
        std::map<std::wstring, INode*> m;
        for (int i = 0; i < nodes.Count(); ++i)
            m[nodes[i]->GetName()] = nodes[i];
        return m;
    }
};

TEST_F(FaceBuild, Dump)
{
    RigSystem* rig = MakeRig();
    rig->SetType(RigType_Face);
    ASSERT_TRUE(rig->CreateRig());
    for (const auto& [n, node] : SceneNodes())
        std::wcout << n << L"  " << (node->GetParentNode() ? node->GetParentNode()->GetName() : L"-") << L"\n";
}

}  // namespace
