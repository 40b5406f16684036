// Cloning through remap directories, and the class directory.
#include "kernel_fixture.h"

#include <algorithm>

using namespace kt;

// Checks that cloning keeps the shape of a reference graph and that classes are found by
// superclass and class id together. A remap directory records each original with its copy, so
// shared targets meet again in one clone, and Backpatch later moves registered pointers onto
// copies. The clone tests hold their roots alive, release them at the end and compare the live
// count with the baseline. The class tests rely on the descriptors the fixture has registered.
class Cloning : public KernelTest {};

// A shared target is cloned once; a pointer patched through the remap follows a target cloned later in the same
// operation; post-patch procedures run last, in order.
TEST_F(Cloning, SharedTargetsAreClonedOnceAndPatchesFollow)
{
    Thing* node = Root();
    auto* shared = new Thing();
    shared->value = 7;
    auto* left = new Thing();
    auto* right = new Thing();
    node->ReplaceReference(0, left);
    node->ReplaceReference(1, right);
    // Both branches lead to the same object, a diamond that a naive copy would split into two.
    left->ReplaceReference(0, shared);
    right->ReplaceReference(0, shared);
    auto* attrib = new Attrib();
    attrib->weight = 0.25f;
    left->AllocCustAttribContainer();
    left->GetCustAttribContainer()->AppendCustAttrib(attrib);

    std::vector<int> order;
    struct PatchProc : PostPatchProc {
        PatchProc(std::vector<int>& o, int id) : order(o), id(id) {}
        int Proc(RemapDir&) override
        {
            order.push_back(id);
            return 1;
        }
        std::vector<int>& order;
        int id;
    };

    DefaultRemapDir remap;
    auto* copy = static_cast<Thing*>(remap.CloneRef(node));
    ASSERT_NE(copy, nullptr);
    // Nothing refers to the copied root, so the test has to hold it itself.
    copy->IncKeepAlive();
    auto* copyLeft = static_cast<Thing*>(copy->GetReference(0));
    auto* copyRight = static_cast<Thing*>(copy->GetReference(1));
    EXPECT_NE(copyLeft, left);
    EXPECT_EQ(copyLeft->GetReference(0), copyRight->GetReference(0)) << "one clone of the shared target";
    EXPECT_EQ(static_cast<Thing*>(copyLeft->GetReference(0))->value, 7);
    EXPECT_EQ(remap.FindMapping(shared), copyLeft->GetReference(0));
    ASSERT_NE(copyLeft->GetCustAttribContainer(), nullptr);
    ASSERT_EQ(copyLeft->GetCustAttribContainer()->GetNumCustAttribs(), 1);
    EXPECT_EQ(static_cast<Attrib*>(copyLeft->GetCustAttribContainer()->GetCustAttrib(0))->weight, 0.25f);

    // A watcher cloned alone keeps watching the original; patched, it follows a clone made after it.
    auto* watcher = new Watcher();
    watcher->IncKeepAlive();
    auto* watched = Root();
    watcher->Watch(watched);
    // A fresh directory, without the mappings of the first operation.
    DefaultRemapDir remap2;
    auto* watcherCopy = new Watcher();
    watcherCopy->IncKeepAlive();
    watcherCopy->Watch(watcher->Watched());
    // Only registers the pointer: watched has no clone yet, so the watcher copy still sees the
    // original until Backpatch runs.
    remap2.PatchPointer(watcherCopy->monitor->GetRefPtr(), watched);
    remap2.AddPostPatchProc(new PatchProc(order, 1), true);
    remap2.AddPostPatchProc(new PatchProc(order, 2), true);
    EXPECT_EQ(watcherCopy->Watched(), watched);
    auto* watchedCopy = static_cast<Thing*>(remap2.CloneRef(watched));
    watchedCopy->IncKeepAlive();
    remap2.Backpatch();
    EXPECT_EQ(watcherCopy->Watched(), watchedCopy);
    // The one dependent is the copy's monitor; keeping an object alive does not count as a
    // dependent.
    EXPECT_EQ(watchedCopy->NumDependents(), 1) << "the patch went through the reference bookkeeping";
    EXPECT_FALSE(watched->HasDependents() && watched->GetDependent(0) == watcherCopy->monitor);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));

    // Every hold is released before the single flush, so the count can return to the baseline
    // whatever the order of deletion.
    for (ReferenceTarget* t : std::initializer_list<ReferenceTarget*>{node, copy, watcher, watched, watcherCopy, watchedCopy})
        t->DecKeepAlive();
    Flush();
    EXPECT_EQ(Alive(), baseline);
}

// A clone that is the object itself (some classes share themselves) is not owned twice.
TEST_F(Cloning, SelfClonesStayShared)
{
    struct Shared : Thing {
        // Returning this makes the copied node refer to the original, which then has two
        // dependents.
        RefTargetHandle Clone(RemapDir&) override { return this; }
    };
    Thing* node = Root();
    auto* shared = new Shared();
    node->ReplaceReference(0, shared);
    DefaultRemapDir remap;
    auto* copy = static_cast<Thing*>(remap.CloneRef(node));
    copy->IncKeepAlive();
    EXPECT_EQ(copy->GetReference(0), shared);
    EXPECT_EQ(shared->NumDependents(), 2);
    Drop(node);
    // The two left are copy and shared; shared survives the first node because copy still refers
    // to it.
    EXPECT_EQ(Alive(), baseline + 2);
    Drop(copy);
    EXPECT_EQ(Alive(), baseline);
}

class Classes : public KernelTest {};

TEST_F(Classes, CreatedBySuperclassAndClassIdTogether)
{
    ClassDirectory& dir = ClassDirectory::GetInstance();
    ClassDesc* thing = dir.FindClass(kThingSuper, kThingID);
    ClassDesc* twin = dir.FindClass(kFloatSuper, kTwinID);
    ASSERT_NE(thing, nullptr);
    ASSERT_NE(twin, nullptr);
    EXPECT_NE(thing, twin) << "one class id, two superclasses, two classes";

    Animatable* a = CreateInstance(kFloatSuper, kTwinID);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->SuperClassID(), kFloatSuper);
    // Never kept alive or referenced, so the test deletes the instance directly.
    a->DeleteThis();
    Animatable* b = CreateInstance(kThingSuper, kThingID);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->SuperClassID(), kThingSuper);
    b->DeleteThis();
    // A known class id under the wrong superclass gives null, just as an unknown id does below.
    EXPECT_EQ(CreateInstance(HELPER_CLASS_ID, kThingID), nullptr);
    EXPECT_EQ(CreateInstance(kThingSuper, Class_ID(1, 2)), nullptr);

    // The host's own classes are there from the start.
    EXPECT_NE(dir.FindClass(REF_TARGET_CLASS_ID, CUSTATTRIB_CONTAINER_CLASS_ID), nullptr);
    const auto floats = dir.ClassesOfSuperClass(kFloatSuper);
    // The twin is listed and the thing is not, although their class ids are equal.
    EXPECT_NE(std::find(floats.begin(), floats.end(), twin), floats.end());
    EXPECT_EQ(std::find(floats.begin(), floats.end(), thing), floats.end());
}

TEST_F(Classes, DuplicatesAreRefusedAndNamesFollowTheInternalName)
{
    // Has the same superclass and class id as the fixture's "Test Thing" but is another
    // descriptor, which is what makes it a clash.
    static SimpleDesc<Thing, kThingSuper, kThingID> clash(L"Clash");
    ClassDirectory& dir = ClassDirectory::GetInstance();
    // Taken first because the directory is shared, so problems may already be recorded.
    const size_t problems = dir.Problems().size();
    EXPECT_FALSE(dir.AddClass(&clash));
    ASSERT_EQ(dir.Problems().size(), problems + 1);
    EXPECT_NE(dir.Problems().back().find(L"Clash"), std::wstring::npos);
    EXPECT_TRUE(dir.AddClass(dir.FindClass(kThingSuper, kThingID))) << "the same descriptor again is fine";
    EXPECT_FALSE(dir.AddClass(nullptr));

    ClassDesc* thing = dir.FindClass(kThingSuper, kThingID);
    // The space in the internal name becomes an underscore, and the lookup below ignores case.
    EXPECT_EQ(OrvaneSDK::ScriptClassName(thing), L"Test_Thing");
    EXPECT_EQ(dir.FindClassByScriptName(L"test_thing"), thing);
    // The superclass narrows the search: the twin's name is found only under the float superclass.
    EXPECT_EQ(dir.FindClassByScriptName(L"Test_Twin", kThingSuper), nullptr);
    EXPECT_NE(dir.FindClassByScriptName(L"Test_Twin", kFloatSuper), nullptr);
}

TEST(ClassIds, CompareAndHash)
{
    EXPECT_EQ(Class_ID(1, 2), Class_ID(1, 2));
    EXPECT_NE(Class_ID(1, 2), Class_ID(2, 1));
    // The first part decides: 1 is below 2, so the larger second part, 9 against 0, does not
    // matter.
    EXPECT_LT(Class_ID(1, 9), Class_ID(2, 0));
    // A default id has all bits set in both parts, so it is not equal to Class_ID(0, 0).
    EXPECT_EQ(Class_ID(), Class_ID(0xFFFFFFFF, 0xFFFFFFFF));
    // The hash must depend on the order of the parts; a plain XOR would give 3 for both ids.
    EXPECT_NE(std::hash<Class_ID>()(Class_ID(1, 2)), std::hash<Class_ID>()(Class_ID(2, 1)));
    EXPECT_EQ(Interface_ID(0x444E7687, 0x722E6E36), Interface_ID(0x444E7687, 0x722E6E36));
    // The class ids match, so only the superclass sets these keys apart.
    EXPECT_NE((ClassKey{CTRL_FLOAT_CLASS_ID, Class_ID(1, 2)}), (ClassKey{CTRL_SCALE_CLASS_ID, Class_ID(1, 2)}));
}
