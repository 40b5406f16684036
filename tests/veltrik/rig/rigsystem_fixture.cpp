/*
 * Gives each rig test an empty scene with a cleared undo buffer, and clears both again afterwards.
 * The home directory is the test's own temporary folder. Rigs and nodes are handed out as raw
 * pointers into the scene, so they must not be used after a reset or RoundTrip.
 */
#include "rigsystem_fixture.h"
#include "scene_round_trip.h"

#include "nodehelpers.h"


namespace rigsys {
void Fixture::SetUp()
{
    core()->SetHomeDir(WStr(home.path().toStdWString()));
    OrvaneSDK::ResetScene();
    theHold.Reset();
    theHold.ClearUndoBuffer();
}

void Fixture::TearDown()
{
    // The edit object is released first, in case a test stopped between BeginEdit and EndEdit.
    // Deferred deletions are flushed last, after the reset.
    core()->SetCurEditObject(nullptr);
    theHold.Reset();
    theHold.ClearUndoBuffer();
    OrvaneSDK::ResetScene();
    OrvaneSDK::FlushDeferredDeletions();
}

RigSystem* Fixture::MakeRig(INode** node)
{
    auto* rig = new RigSystem(FALSE);
    INode* n = core()->CreateObjectNode(rig);
    if (node)
        *node = n;
    return rig;
}

int Fixture::Pt(RigSystem* rig, const std::wstring& name)
{
    const int i = rig->FindPointByName(name);
    // Only records the failure, so the caller still receives the negative index.
    EXPECT_GE(i, 0) << "no point " << N(name);
    return i;
}

bool Fixture::RoundTrip(std::vector<std::uint8_t>* bytes, std::vector<std::uint8_t>* again)
{
    return testsupport::SceneRoundTrip(bytes, again);
}

void Fixture::BeginEdit(RigSystem* rig)
{
    core()->SetCurEditObject(rig);
    rig->BeginEditParams(GetCOREObjParam(), 0, nullptr);
}

void Fixture::EndEdit(RigSystem* rig)
{
    // Undoes BeginEdit in reverse order: the rig closes its parameters while it is still the edit
    // object.
    rig->EndEditParams(GetCOREObjParam(), 0, nullptr);
    core()->SetCurEditObject(nullptr);
}

RigSystem* Fixture::FirstRig()
{
    INodeTab nodes;
    CollectAllSceneNodes(nodes);
    for (int i = 0; i < nodes.Count(); ++i)
        if (auto* rig = dynamic_cast<RigSystem*>(GetNodeBaseObject(nodes[i])))
            return rig;
    return nullptr;
}

}  // namespace rigsys
