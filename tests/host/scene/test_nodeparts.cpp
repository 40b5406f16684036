// Which part of a node a change names for the node's dependents: a move is a transform change only, a change of
// its object keeps the object's parts.
#include "scene_fixture.h"

#include <orvane/polymesh.h>

using namespace scenetest;

namespace {

// Records the parts of the change messages a watched node sends.
class PartWatcher : public ReferenceMaker {
public:
    explicit PartWatcher(ReferenceTarget* t) { ReplaceReference(0, t); }
    ~PartWatcher() override { DeleteAllRefsFromMe(); }
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int) override { return target; }
    void SetReference(int, RefTargetHandle r) override { target = r; }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID& part, RefMessage msg, BOOL) override
    {
        if (msg == REFMSG_CHANGE)
            parts.push_back(part);
        return REF_SUCCEED;
    }
    void DeleteThis() override { delete this; }
    RefTargetHandle target = nullptr;
    std::vector<PartID> parts;
};

using NodePartsTest = SceneTest;

}  // namespace

TEST_F(NodePartsTest, AMoveIsATransformChangeAndAnObjectEditKeepsItsParts)
{
    auto* poly = new PolyObject;
    poly->mm.NewVert(Point3(1, 2, 3));
    INode* node = GetCOREInterface()->CreateObjectNode(poly);
    PartWatcher watcher(node);

    node->SetNodeTM(0, TransMatrix(Point3(5, 0, 0)));
    ASSERT_FALSE(watcher.parts.empty());
    for (PartID p : watcher.parts)
        EXPECT_EQ(p, PART_TM);

    watcher.parts.clear();
    poly->MeshChanged(PART_GEOM);
    ASSERT_EQ(watcher.parts.size(), 1u);
    EXPECT_EQ(watcher.parts[0], PART_GEOM);
}
