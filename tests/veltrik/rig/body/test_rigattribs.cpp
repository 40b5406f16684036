// The rig attributes: registry entries, defaults and stored ids, the message rule, cloning, placement on a node.
#include "rigsystem_fixture.h"

#include "registry.h"
#include "rig/body/rigattribs.h"
#include "rig/body/rigbuildkit.h"

#include <orvane/classdir.h>
#include <orvane/custattrib.h>
#include <orvane/derivedobj.h>
#include <orvane/stdobjects.h>

#include <algorithm>

using namespace rigsys;

namespace {

class RigAttribs : public Fixture {
protected:
    // Wraps a new point helper in a scene node. The name is set only once the node exists, so a
    // failed creation comes back as null for the caller to handle.
    INode* MakePointNode(const wchar_t* name)
    {
        INode* n = core()->CreateObjectNode(static_cast<Object*>(CreateInstance(HELPER_CLASS_ID, POINTHELP_CLASS_ID)));
        if (n)
            n->SetName(name);
        return n;
    }
};

// Records the messages an attribute sends to its dependents.
class Listener : public ReferenceMaker {
public:
    // ReplaceReference stores the target through SetReference below. The member's null initialiser
    // has already run by then, so it cannot overwrite the stored pointer.
    explicit Listener(ReferenceTarget* t) { ReplaceReference(0, t); }
    // The reference has to be dropped here, while this class's overrides can still be reached: in
    // a base destructor the virtual calls would no longer resolve to them.
    ~Listener() override { DeleteAllRefsFromMe(); }
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int) override { return target; }
    void SetReference(int, RefTargetHandle t) override { target = t; }
    // Keeps each message in order of arrival, repeats included, and ignores the interval and part
    // id, so a test can check both what came and what did not.
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage m, BOOL) override
    {
        messages.push_back(m);
        return REF_SUCCEED;
    }
    ReferenceTarget* target = nullptr;
    std::vector<RefMessage> messages;
};

TEST_F(RigAttribs, RegistryEntriesCreateTheClasses)
{
    // The index only labels a failed assertion; the lookup goes by class id. Two rows expect the
    // same display name, so the id is what tells those classes apart.
    const struct { int index; Class_ID id; const wchar_t* display; } entries[] = {
        {37, LIMBATTRIB_CLASS_ID, L"Limb Parameters"}, {38, CURVEATTRIB_CLASS_ID, L"Curve Parameters"},
        {39, HEADATTRIB_CLASS_ID, L"Head Parameters"}, {40, FOOTATTRIB_CLASS_ID, L"Foot Parameters"},
        {41, LINKATTRIB_CLASS_ID, L"Link Parameters"}, {52, ROOTATTRIB_CLASS_ID, L"Head Parameters"},
    };
    for (const auto& e : entries) {
        // The cast turns both a missing entry and an object of another type into null, so the
        // assertion below covers either case.
        auto* made = dynamic_cast<RigAttrib*>(CreateInstance(CUST_ATTRIB_CLASS_ID, e.id));
        ASSERT_NE(made, nullptr) << e.index;
        EXPECT_EQ(made->ClassID(), e.id);
        EXPECT_EQ(made->SuperClassID(), CUST_ATTRIB_CLASS_ID);
        EXPECT_EQ(std::wstring(made->GetName()), e.display);
        ASSERT_NE(made->pblock, nullptr);
        // The attribute must expose its one block under id 0 and answer null for the next id, not
        // fall back to the same block.
        EXPECT_EQ(made->GetParamBlockByID(0), made->pblock);
        EXPECT_EQ(made->GetParamBlockByID(1), nullptr);
        made->DeleteThis();
    }
}

TEST_F(RigAttribs, DefaultsAndStoredIds)
{
    CurveAttrib curve;
    EXPECT_FLOAT_EQ(curve.pblock->GetFloat(ca_manual_stretch, 0), 1.0f);
    EXPECT_FLOAT_EQ(curve.pblock->GetFloat(ca_auto_stretch, 0), 1.0f);
    EXPECT_FLOAT_EQ(curve.pblock->GetFloat(ca_squash, 0), 0.0f);
    EXPECT_FLOAT_EQ(curve.pblock->GetFloat(ca_slide_joints, 0), 1.0f);
    LimbAttrib limb;
    EXPECT_FLOAT_EQ(limb.pblock->GetFloat(la_auto_stretch, 0), 0.0f);
    EXPECT_EQ(limb.pblock->GetInt(la_squash_active, 0), 1);
    EXPECT_EQ(limb.GetIKFKChain(), nullptr);
    FootAttrib foot;
    EXPECT_NEAR(foot.pblock->GetFloat(fa_foot_break, 0), 0.7853982f, 1e-6f);
    RootAttrib root;
    EXPECT_EQ(root.pblock->GetInt(ra_use_ground, 0), 1);
    EXPECT_FLOAT_EQ(root.pblock->GetFloat(ra_follow_vertical, 0), 1.0f);
    // The stored ids as declared: the links run downwards.
    LinkAttrib link;
    IParamBlock2* pb = link.pblock;
    ASSERT_NE(pb, nullptr);
    EXPECT_EQ(std::wstring(pb->GetDesc()->GetParamDef(lk_link1).int_name), L"link1");
    EXPECT_EQ(std::wstring(pb->GetDesc()->GetParamDef(lk_link4).int_name), L"link4");
    // Literal numbers pin the ids themselves: renumbering the enum would fail here even if every
    // parameter kept its name.
    EXPECT_EQ(lk_link1, 4);
    EXPECT_EQ(lk_link1_name, 8);
    // Looked up by the raw number 4, not by an enum name, so this also fails if another parameter
    // takes that id.
    EXPECT_EQ(std::wstring(root.pblock->GetDesc()->GetParamDef(4).int_name), L"follow_vertical");
}

TEST_F(RigAttribs, ChangesReachDependentsAsAttributeChanges)
{
    auto* foot = new FootAttrib(FALSE);
    // Must be attached before the value is set, or the change would go unrecorded.
    Listener listener(foot);
    foot->pblock->SetValue(fa_foot_roll, 0, 0.5f);
    // Without this check the loop below would pass on an empty list.
    ASSERT_FALSE(listener.messages.empty());
    for (RefMessage m : listener.messages)
        EXPECT_NE(m, REFMSG_CHANGE);
    // One match is enough; other messages may come with it, as long as none is a plain
    // REFMSG_CHANGE.
    EXPECT_NE(std::find(listener.messages.begin(), listener.messages.end(), REFMSG_OVS_CUSTATTRIB_CHANGE),
              listener.messages.end());
}

TEST_F(RigAttribs, ClonesHaveTheirOwnBlock)
{
    INode* node = MakePointNode(L"target");
    auto* link = new LinkAttrib(FALSE);
    link->pblock->SetValue(lk_link_node, 0, node);
    link->pblock->SetValue(lk_link2_name, 0, L"Hand");
    DefaultRemapDir remap;
    auto* copy = dynamic_cast<LinkAttrib*>(link->Clone(remap));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->pblock, link->pblock);
    // The clone gets its own block but still points at the same scene node: cloning the attribute
    // does not duplicate the node it refers to.
    EXPECT_EQ(copy->pblock->GetINode(lk_link_node, 0), node);
    EXPECT_EQ(std::wstring(copy->pblock->GetStr(lk_link2_name, 0)), L"Hand");
    // Writing to the copy and reading the original shows that the values are separate, which
    // differing block pointers alone would not prove.
    copy->pblock->SetValue(lk_link2_name, 0, L"Head");
    EXPECT_EQ(std::wstring(link->pblock->GetStr(lk_link2_name, 0)), L"Hand");
    copy->DeleteThis();
    link->DeleteThis();
}

TEST_F(RigAttribs, AttributesJoinTheTopModifier)
{
    using namespace Veltrik::RigBuilders;
    // An empty stack gets an attribute holder; a second attribute joins it.
    INode* node = MakePointNode(L"ctrl");
    auto* a = new HeadAttrib(FALSE);
    auto* b = new CurveAttrib(FALSE);
    AddCustAttribToNode(node, a);
    AddCustAttribToNode(node, b);
    auto* derived = dynamic_cast<IDerivedObject*>(node->GetObjectRef());
    ASSERT_NE(derived, nullptr);
    // Two attributes but one modifier: a holder made for each call would give 2 here.
    ASSERT_EQ(derived->NumModifiers(), 1);
    EXPECT_EQ(derived->GetModifier(0)->ClassID(), ATTRIB_HOLDER_CLASS_ID);
    ICustAttribContainer* cc = derived->GetModifier(0)->GetCustAttribContainer();
    ASSERT_NE(cc, nullptr);
    EXPECT_EQ(cc->GetNumCustAttribs(), 2);
    // The attribute added first keeps slot 0, so the second is appended after it.
    EXPECT_EQ(cc->GetCustAttrib(0), a);
    // Nothing for a null node or attribute, and the curve attribute needs a chain.
    AddCustAttribToNode(nullptr, a);
    // The node is valid here, so the null result comes from the missing chain alone.
    EXPECT_EQ(AddCurveAttrib(node, nullptr), nullptr);
}

}  // namespace
