// The rig object: descriptors, presets of the rig types, creation in the viewport, cloning, reset and build
// entry, and its scene chunks with the version rule.
#include "chunk_fixture.h"
#include "rigsystem_fixture.h"

#include "registry.h"

#include <orvane/classdesc.h>
#include <orvane/hostui.h>
#include <orvane/modes.h>
#include <orvane/viewport.h>

#include <cstdlib>
#include <set>

using namespace rigsys;
using namespace chunktest;

namespace {

// These tests work on the rig object itself, without its rollups: how the host identifies and
// creates it, what a type change writes, and what survives cloning, reset, saving and loading.
// Most start from MakeRig, change the parameter block, points or extras directly, and compare the
// result. The chunk tests take two routes: some build or inspect single chunks by hand to pin the
// layout, and the last one sends a whole scene through a save and load. Loading ends in one of two
// ways, and the tests cover both: a file with a version is taken as it is, while one without waits
// for its parameter block and is then laid out again.
class RigObject : public Fixture {};

TEST_F(RigObject, DescriptorsAndIdentity)
{
    ClassDesc2* helper = GetRigDesc();
    ClassDesc2* system = GetRigSystemDesc();
    EXPECT_EQ(helper->SuperClassID(), HELPER_CLASS_ID);
    EXPECT_EQ(system->SuperClassID(), SYSTEM_CLASS_ID);
    EXPECT_EQ(helper->ClassID(), RIG_CLASS_ID);
    EXPECT_EQ(system->ClassID(), RIGSYSTEM_CLASS_ID);
    EXPECT_FALSE(helper->IsPublic());
    EXPECT_TRUE(system->IsPublic());
    // The public system descriptor creates an object that reports the helper's class ids, so the
    // two descriptors share one object class. It belongs to no node, so the test deletes it
    // itself.
    auto* rig = static_cast<RigSystem*>(system->Create(FALSE));
    EXPECT_EQ(rig->ClassID(), RIG_CLASS_ID);
    EXPECT_EQ(rig->SuperClassID(), HELPER_CLASS_ID);
    // The indexes 5, 3 and 9 are arbitrary: the block has to come back whatever number is asked
    // for.
    EXPECT_EQ(rig->SubAnim(5), rig->pblock);
    EXPECT_EQ(rig->GetReference(3), rig->pblock);
    EXPECT_EQ(rig->GetParamBlockByID(9), rig->pblock);
    EXPECT_EQ(rig->SubAnimName(4), WStr(L"Parameters"));
    EXPECT_EQ(rig->pblock->NumParams(), 81);
    // The cast gives the address of the IRigSystem base, which can differ from that of the whole
    // object.
    EXPECT_EQ(rig->GetInterface(RIGSYSTEM_INTERFACE), static_cast<IRigSystem*>(rig));
    rig->DeleteThis();
}

TEST_F(RigObject, TypePresets)
{
    RigSystem* rig = MakeRig();
    rig->SetType(RigType_Insect);
    const ParamID ids[7] = {rig_arm_pairs, rig_leg_pairs, rig_tails, rig_ponytails, rig_fangs, rig_fingers,
                            rig_finger_bones};
    // The columns follow the order of ids. The types are applied one after another to the same
    // rig, so a preset also has to overwrite what the last one left: going from Insect to Arms
    // takes the leg pairs from 3 to 1 and the ponytails from 2 to 0.
    const int insect[7] = {0, 3, 1, 2, 1, 5, 3}, arms[7] = {1, 1, 0, 0, 0, 5, 3}, quad[7] = {1, 1, 1, 0, 0, 1, 1};
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ(rig->GetParamInt(ids[k]), insect[k]) << k;
    rig->SetType(RigType_Arms);
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ(rig->GetParamInt(ids[k]), arms[k]) << k;
    rig->SetType(RigType_Quadruped);
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ(rig->GetParamInt(ids[k]), quad[k]) << k;
}

TEST_F(RigObject, CreationInTheViewport)
{
    INode* node = nullptr;
    RigSystem* rig = MakeRig(&node);
    ViewExp vpt(VIEW_TOP, 400, 400);
    CreateMouseCallBack* cb = rig->GetCreateMouseCallBack();
    Matrix3 mat(1);
    // The colour comes from the C random generator, so a fixed seed makes the run repeatable.
    std::srand(7);
    // The first point starts the drag and the second ends it.
    EXPECT_EQ(cb->proc(&vpt, MOUSE_POINT, 0, 0, IPoint2(200, 200), mat), CREATE_CONTINUE);
    EXPECT_EQ(cb->proc(&vpt, MOUSE_POINT, 1, 0, IPoint2(200, 200), mat), CREATE_STOP);
    // A click and release in one place: size 0, and every guide still finite.
    EXPECT_FLOAT_EQ(rig->GetHelperSize(), 0.0f);
    for (int i = 0; i < rig->GetNumPoints(); ++i)
        EXPECT_TRUE(std::isfinite(rig->GetScaledPointPos(i).x));
    // The wire colour is a fully saturated hue: one channel at 255, one at 0.
    const DWORD c = node->GetWireColor();
    // Red is in the low byte, then green, then blue, so pure red is 0x0000FF.
    const int r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
    EXPECT_EQ(std::max({r, g, b}), 255);
    EXPECT_EQ(std::min({r, g, b}), 0);
    EXPECT_EQ(cb->proc(&vpt, MOUSE_ABORT, 1, 0, IPoint2(), mat), CREATE_ABORT);
    // Hues spread over the whole circle: new rigs do not all come out red.
    std::set<DWORD> colours;
    for (unsigned seed = 1; seed <= 12; ++seed) {
        std::srand(seed);
        cb->proc(&vpt, MOUSE_POINT, 0, 0, IPoint2(200, 200), mat);
        colours.insert(node->GetWireColor());
    }
    // The set drops repeated colours, so at least 7 of the 12 seeds must give different ones; a
    // few may coincide.
    EXPECT_GT(colours.size(), 6u);
    // A closed or missing viewport raises the assertion and ends the creation, leaving the size as it was.
    OrvaneSDK::HostUI& ui = OrvaneSDK::GetHostUI();
    ui.Reset();
    ViewExp closed(VIEW_TOP, 400, 400);
    closed.Invalidate();
    // A size of 50 is a marker: had either call gone on to measure a drag, it would have been
    // replaced.
    rig->pblock->SetValue(rig_helper_size, 0, 50.0f);
    EXPECT_EQ(cb->proc(&closed, MOUSE_MOVE, 1, 0, IPoint2(300, 200), mat), CREATE_STOP);
    EXPECT_EQ(cb->proc(nullptr, MOUSE_POINT, 1, 0, IPoint2(300, 200), mat), CREATE_STOP);
    EXPECT_FLOAT_EQ(rig->GetHelperSize(), 50.0f);
    const auto messages = ui.Messages();
    ASSERT_EQ(messages.size(), 2u);
    for (const auto& m : messages) {
        EXPECT_EQ(m.text, L"Invalid viewport!");
        EXPECT_EQ(m.title, L"Assertion Failed");
    }
}

TEST_F(RigObject, CloneIsIndependent)
{
    INode* node = nullptr;
    RigSystem* rig = MakeRig(&node);
    rig->AddExtra(L"fin", L"spine_2", -1, 2, 2, false);
    rig->points[Pt(rig, L"r_hand")].pos = Point3(-1, 0, 1);
    // The node stands for one built by the original. The clone has to start with an empty table,
    // or both rigs would claim the same node.
    rig->pblock->Append(rig_nodes, 1, &node);
    DefaultRemapDir remap;
    auto* clone = static_cast<RigSystem*>(rig->Clone(remap));
    EXPECT_EQ(clone->GetNumPoints(), rig->GetNumPoints());
    EXPECT_EQ(clone->GetExtraName(0), L"fin");
    EXPECT_TRUE(Near(clone->ResolvePointPos(clone->FindPointByName(L"r_hand")), Point3(-1, 0, 1)));
    EXPECT_EQ(clone->pblock->Count(rig_nodes), 0);
    EXPECT_NE(clone->pblock, rig->pblock);
    // Changing the clone shows that the points were copied and are not shared.
    clone->points[0].pos = Point3(5, 5, 5);
    EXPECT_FALSE(Near(rig->points[0].pos, Point3(5, 5, 5)));
    clone->DeleteThis();
}

TEST_F(RigObject, ResetAndBuildEntry)
{
    RigSystem* rig = MakeRig();
    // Not built: reset does nothing and makes no undo step.
    rig->ResetRig();
    EXPECT_EQ(theHold.NumUndoEntries(), 0);
    EXPECT_EQ(rig->GetParamInt(rig_active), 1);
    // A built rig: reset deletes exactly the recorded nodes, once each.
    INode* a = core()->CreateObjectNode(new RigSystem(FALSE));
    INode* keep = core()->CreateObjectNode(new RigSystem(FALSE));
    rig->pblock->Append(rig_nodes, 1, &a);
    // The same node is recorded twice on purpose, so the reset has to cope with duplicates. The
    // other node is never recorded and has to survive.
    rig->pblock->Append(rig_nodes, 1, &a);
    // Setting the flag to 0 marks the rig as built; without it the reset would return early, as
    // above.
    rig->pblock->SetValue(rig_active, 0, 0);
    rig->ResetRig();
    EXPECT_EQ(rig->GetParamInt(rig_active), 1);
    EXPECT_EQ(rig->pblock->Count(rig_nodes), 0);
    // The reset's undo step carries the same label as a build.
    EXPECT_EQ(theHold.UndoLabel(), L"Create Rig");
    EXPECT_EQ(core()->GetINodeByName(keep->GetName()), keep);
}

TEST_F(RigObject, ChunkLayout)
{
    RigSystem* rig = MakeRig();
    rig->SetType(RigType_Head);
    rig->AddExtra(L"fin", L"head", -1, 3, 4, true);
    // The version chunk comes first, then one chunk per point in table order, then the extras. The
    // Head type starts with neck_1, head and head_end, so chunks[2] is point 1.
    const std::vector<Chunk> chunks = SaveChunks(rig);
    ASSERT_GE(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].id, 0x0002);
    int version = 0;
    std::memcpy(&version, chunks[0].data.data(), 4);
    EXPECT_EQ(version, 20001);
    const Chunk& pt = chunks[2];  // "head", after "neck_1"
    ASSERT_EQ(pt.children.size(), 5u);
    EXPECT_EQ(pt.children[1].id, 0x0001);
    ASSERT_EQ(pt.children[1].data.size(), 40u);
    // The record is ten 4-byte words: flags, three for the position, blend, selected, parent,
    // mirror, child and reference. The floats land here as raw bits, so only the integer words are
    // compared.
    int words[10];
    std::memcpy(words, pt.children[1].data.data(), 40);
    EXPECT_EQ(words[6], 0);   // parent: neck_1
    EXPECT_EQ(words[7], -1);  // mirror before child
    EXPECT_EQ(words[8], 2);   // child: head_end
    const Chunk& ex = chunks.back();
    EXPECT_EQ(ex.id, 0x0001);
    ASSERT_EQ(ex.children.size(), 4u);
    ASSERT_EQ(ex.children[2].data.size(), 16u);
    std::memcpy(words, ex.children[2].data.data(), 16);
    EXPECT_EQ(words[0], 3);  // numControls before side
    // The side passed as -1 is stored as RigSide_Center.
    EXPECT_EQ(words[1], RigSide_Center);

    RigSystem* back = MakeRig();
    ASSERT_EQ(LoadChunks(back, chunks), IO_OK);
    // The version chunk was present, so the points are kept as loaded and no new layout is due.
    EXPECT_FALSE(back->relayoutPending);
    ASSERT_EQ(back->GetNumPoints(), rig->GetNumPoints());
    for (int i = 0; i < rig->GetNumPoints(); ++i) {
        EXPECT_EQ(back->points[i].name, rig->points[i].name);
        EXPECT_EQ(back->points[i].child, rig->points[i].child);
        EXPECT_EQ(back->points[i].mirror, rig->points[i].mirror);
        EXPECT_EQ(back->points[i].kind, rig->points[i].kind);
    }
    EXPECT_EQ(back->extras[0].numBones, 4);
    EXPECT_EQ(back->extras[0].previousName, L"");
}

TEST_F(RigObject, DamagedAndOlderChunks)
{
    // Missing sub-chunks take their defaults; links outside the table are dropped.
    Chunk point;
    point.id = 0x0000;
    point.children.push_back(StringChunk(0x0000, L"p"));
    // The members mirror the 40-byte point record in file order, so they must not be reordered.
    // With one point in the table the only valid link is 0: parent 5000, mirror -7 and reference 1
    // all become -1, while child 0 stays.
    struct {
        DWORD flags;
        float pos[3];
        float blend;
        int selected, parent, mirror, child, reference;
    } d{0, {1, 2, 3}, 0, 0, 5000, -7, 0, 1};
    point.children.push_back(DataChunk(0x0001, d));
    Chunk extra;
    extra.id = 0x0001;
    extra.children.push_back(StringChunk(0x0000, L"x"));
    RigSystem* rig = MakeRig();
    // The version is given, so the defaults checked below come from the loader and not from a new
    // layout.
    ASSERT_EQ(LoadChunks(rig, {DataChunk<int>(0x0002, 20001), point, extra}), IO_OK);
    ASSERT_EQ(rig->GetNumPoints(), 1);
    EXPECT_EQ(rig->points[0].kind, 0);
    EXPECT_EQ(rig->points[0].parent, -1);
    EXPECT_EQ(rig->points[0].mirror, -1);
    EXPECT_EQ(rig->points[0].child, 0);
    EXPECT_EQ(rig->points[0].reference, -1);
    EXPECT_EQ(rig->extras[0].numControls, 0);
    EXPECT_EQ(rig->extras[0].side, RigSide_Center);
    EXPECT_EQ(rig->extras[0].flags, RE_RELAYOUT);
    EXPECT_EQ(rig->extras[0].numBones, 1);
    EXPECT_FALSE(rig->relayoutPending);
    // Without a version: laid out again once the block is set, positions carried over by name.
    Chunk hand;
    hand.id = 0x0000;
    hand.children.push_back(StringChunk(0x0000, L"r_hand"));
    d = {1, {-1, 0, 1}, 0, 0, -1, -1, -1, -1};
    hand.children.push_back(DataChunk(0x0001, d));
    RigSystem* old = MakeRig();
    // The block is kept so that it can be handed over after the chunks, the order in which this
    // load has to finish.
    IParamBlock2* pb = old->pblock;
    ASSERT_EQ(LoadChunks(old, {hand}), IO_OK);
    // The layout depends on the parameters, so it waits for SetReference to supply the block.
    EXPECT_TRUE(old->relayoutPending);
    old->SetReference(0, pb);
    EXPECT_FALSE(old->relayoutPending);
    // The file held a single point; the layout makes the full 112 and r_hand takes its saved
    // position.
    EXPECT_EQ(old->GetNumPoints(), 112);
    EXPECT_TRUE(Near(old->ResolvePointPos(Pt(old, L"r_hand")), Point3(-1, 0, 1)));
}

TEST_F(RigObject, SceneRoundTripGivesTheSameBytes)
{
    RigSystem* rig = MakeRig();
    rig->AddExtra(L"fin", L"spine_2", -1, 2, 3, true);
    rig->points[Pt(rig, L"r_hand")].pos = Point3(-1, 0, 1);
    std::vector<std::uint8_t> first, again;
    ASSERT_TRUE(RoundTrip(&first, &again));
    EXPECT_EQ(first, again);
    // The rig is looked up again after the load, and the old pointer is not used from here on.
    RigSystem* back = FirstRig();
    ASSERT_NE(back, nullptr);
    // The extra's 2 controls add 3 points and its 3 bones add 4, one more than the count in both
    // cases.
    EXPECT_EQ(back->GetNumPoints(), 112 + 3 + 4);
    EXPECT_TRUE(Near(back->ResolvePointPos(Pt(back, L"r_hand")), Point3(-1, 0, 1)));
    // The first extra has id 1000, so the selection came through the file too.
    EXPECT_EQ(back->selectedComponent, 1000);
}

}  // namespace
