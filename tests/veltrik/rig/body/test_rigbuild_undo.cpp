// A rig build undone and redone: every node parameter of every block the scene reaches (the chains' joints and
// rotation spaces, the constraints' targets, the pickers' and kits' node tables, the attributes' links) names the
// same node after the build's undo and redo as after the build, for every rig type.
#include "rigsystem_fixture.h"

#include "nodehelpers.h"

#include <orvane/custattrib.h>

#include <map>
#include <set>
#include <sstream>
#include <tuple>
#include <vector>

using namespace rigsys;

namespace {

// One entry of a node parameter: its block, parameter and tab entry.
using EntryKey = std::tuple<IParamBlock2*, ParamID, int>;
struct Entry {
    std::string where;  // the node the block was reached from, the block owner's class, the parameter and entry
    std::string node;   // the node's name, "-" when empty
};

// Every node parameter entry of every block reachable from the scene's nodes through references (controllers and
// their sub-controllers, objects, modifiers, panels) and custom attributes; other nodes are reached as nodes.
std::map<EntryKey, Entry> SceneNodeEntries()
{
    std::map<EntryKey, Entry> entries;
    std::set<ReferenceTarget*> seen;
    INodeTab nodes;
    CollectAllSceneNodes(nodes);
    for (int i = 0; i < nodes.Count(); ++i) {
        const std::string from = N(nodes[i]->GetName());
        std::vector<ReferenceTarget*> todo{nodes[i]};
        while (!todo.empty()) {
            ReferenceTarget* t = todo.back();
            todo.pop_back();
            if (!t || !seen.insert(t).second)
                continue;
            if (auto* pb = dynamic_cast<IParamBlock2*>(t); pb && pb->GetDesc()) {
                WStr owner;
                if (ReferenceMaker* m = pb->GetOwner())
                    m->GetClassName(owner);
                for (int p = 0; p < pb->NumParams(); ++p) {
                    const ParamID id = pb->IndextoID(p);
                    const ParamDef& def = pb->GetParamDef(id);
                    if (def.BaseType() != TYPE_INODE)
                        continue;
                    const int count = def.IsTab() ? pb->Count(id) : 1;
                    for (int j = 0; j < count; ++j) {
                        INode* n = pb->GetINode(id, 0, j);
                        entries[{pb, id, j}] = {from + " " + N(owner) + "." + N(def.int_name) + "[" +
                                                    std::to_string(j) + "]",
                                                n ? N(n->GetName()) : "-"};
                    }
                }
            }
            for (int k = 0; k < t->NumRefs(); ++k)
                if (ReferenceTarget* r = t->GetReference(k); r && r->SuperClassID() != BASENODE_CLASS_ID)
                    todo.push_back(r);
            if (ICustAttribContainer* cc = t->GetCustAttribContainer())
                for (int c = 0; c < cc->GetNumCustAttribs(); ++c)
                    todo.push_back(cc->GetCustAttrib(c));
        }
    }
    return entries;
}

class RigBuildUndo : public Fixture, public ::testing::WithParamInterface<int> {};

TEST_P(RigBuildUndo, ARedoneBuildNamesTheNodesTheBuildNamed)
{
    RigSystem* rig = MakeRig();
    rig->SetType(GetParam());
    ASSERT_TRUE(rig->CreateRig());
    const auto built = SceneNodeEntries();
    int named = 0;
    for (const auto& [key, e] : built)
        named += e.node != "-";
    ASSERT_GT(named, 0) << "the build names no node in any block";

    ASSERT_TRUE(theHold.Undo());
    ASSERT_TRUE(theHold.Redo());
    const auto redone = SceneNodeEntries();
    std::ostringstream diff;
    int differ = 0;
    for (const auto& [key, e] : built) {
        const auto it = redone.find(key);
        const std::string now = it == redone.end() ? "(not reached)" : it->second.node;
        if (now != e.node && ++differ <= 12)
            diff << "\n  " << e.where << ": " << e.node << " built, " << now << " redone";
    }
    for (const auto& [key, e] : redone)
        if (!built.count(key) && ++differ <= 12)
            diff << "\n  " << e.where << ": not reached as built, " << e.node << " redone";
    EXPECT_EQ(differ, 0) << differ << " node entries differ:" << diff.str();
}

INSTANTIATE_TEST_SUITE_P(RigTypes, RigBuildUndo, ::testing::Range(0, static_cast<int>(RigType_Count)),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return N(GetRigTypeScriptName(info.param));
                         });

}  // namespace
