// The rig build: CreateRig of the spine type from its default guides, its undo step, a second call, reset, files.
#include "rigsystem_fixture.h"

#include "nodehelpers.h"
#include "rig/rigbuildkit.h"

#include <algorithm>
#include <set>

using namespace rigsys;

namespace {

class RigBuild : public Fixture {
protected:
    std::set<std::wstring> SceneNames()
    {
        INodeTab nodes;
        CollectAllSceneNodes(nodes);
        std::set<std::wstring> names;
        for (int i = 0; i < nodes.Count(); ++i)
            names.insert(nodes[i]->GetName());
        return names;
    }
};

TEST_F(RigBuild, Dump)
{
    RigSystem* rig = MakeRig();
    rig->SetType(RigType_Spine);
    ASSERT_TRUE(rig->CreateRig());
    for (const auto& n : SceneNames())
        std::wcout << n << L"\n";
}

}  // namespace
