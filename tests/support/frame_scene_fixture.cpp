/*
 * Gives each frame helper test a reset scene with a temporary home folder, and supplies the
 * objects to put in it: a helper that watches nodes weakly and logs the messages about them, and a
 * custom attribute with one float. Each class has a descriptor that enters the class directory
 * once, on first use, and a block descriptor built on it. The constructors make the blocks, except
 * for a Watcher made for loading or cloning, which starts without one.
 */
#include "frame_scene_fixture.h"

#include <orvane/iosave.h>

namespace framescene {
namespace {

class WatcherClassDesc : public ClassDesc2 {
public:
    int IsPublic() override { return 0; }
    Animatable* Create(BOOL loading) override { return new Watcher(loading != FALSE); }
    const MCHAR* ClassName() override { return L"Watcher"; }
    SClass_ID SuperClassID() override { return HELPER_CLASS_ID; }
    Class_ID ClassID() override { return kWatcherID; }
    const MCHAR* Category() override { return L"Test"; }
};

ParamBlockDesc2& WatcherBlock()
{
    // The three node parameters must keep the ids 0 to 2, because GetWeakParamId answers its index
    // as the id: weak parameter 1 is wp_pair. Each of them also needs the weak owner's accessor.
    static ParamBlockDesc2 desc(
        PBBuilder(0, L"params", 0, WatcherDesc(), P_AUTO_CONSTRUCT)
            .RefNo(0)
            .Param(wp_nodes, L"nodes", TYPE_INODE_TAB, P_NO_REF | P_VARIABLE_SIZE).TabSizeVariable(3)
            .Accessor(GetWeakRefOwnerAccessor())
            .Param(wp_pair, L"pair", TYPE_INODE_TAB, P_NO_REF | P_VARIABLE_SIZE).TabSizeVariable(2)
            .Accessor(GetWeakRefOwnerAccessor())
            .Param(wp_single, L"single", TYPE_INODE, P_NO_REF).Accessor(GetWeakRefOwnerAccessor())
            .Param(wp_amount, L"amount", TYPE_FLOAT, P_ANIMATABLE).Default(0.5f)
            .Param(wp_tint, L"tint", TYPE_RGBA, P_ANIMATABLE).Default(Color(1.0f, 0.0f, 0.0f))
            .Param(wp_offset, L"offset", TYPE_POINT3, P_ANIMATABLE).Default(Point3(1.0f, 2.0f, 3.0f))
            .Param(wp_weights, L"weights", TYPE_FLOAT_TAB, P_ANIMATABLE | P_VARIABLE_SIZE).TabSizeVariable(2)
            .Default(1.0f)
            .Param(wp_count, L"count", TYPE_INT, P_ANIMATABLE).Default(4)
            .Param(wp_plain, L"plain", TYPE_FLOAT, 0).Default(2.0f));
    return desc;
}

class ExtrasClassDesc : public ClassDesc2 {
public:
    int IsPublic() override { return 0; }
    Animatable* Create(BOOL) override { return new Extras; }
    const MCHAR* ClassName() override { return L"Extras"; }
    SClass_ID SuperClassID() override { return CUST_ATTRIB_CLASS_ID; }
    Class_ID ClassID() override { return kExtrasID; }
    const MCHAR* Category() override { return L"Test"; }
};

ClassDesc2* ExtrasDesc()
{
    static ExtrasClassDesc desc;
    // The comma expression makes AddClass part of a static's initialisation, so it runs once
    // however often the descriptor is asked for.
    static bool registered = (ClassDirectory::GetInstance().AddClass(&desc), true);
    (void)registered;
    return &desc;
}

ParamBlockDesc2& ExtrasBlock()
{
    static ParamBlockDesc2 desc(PBBuilder(0, L"extras", 0, ExtrasDesc(), P_AUTO_CONSTRUCT)
                                    .RefNo(0)
                                    .Param(0, L"extra", TYPE_FLOAT, P_ANIMATABLE).Default(7.0f));
    return desc;
}

}  // namespace

ClassDesc2* WatcherDesc()
{
    static WatcherClassDesc desc;
    static bool registered = (ClassDirectory::GetInstance().AddClass(&desc), true);
    (void)registered;
    return &desc;
}

Watcher::Watcher(bool loading)
{
    WatcherBlock();
    // A loading Watcher gets no block of its own; Clone relies on this and sets the cloned block
    // as reference 0 itself.
    if (!loading)
        WatcherDesc()->MakeAutoParamBlocks(this);
}

Watcher::~Watcher() { DeleteAllRefsFromMe(); }

void* Watcher::GetInterface(ULONG id)
{
    // The weak owner's interface is tried first, and any other id falls through to the base class.
    if (void* w = WeakRefInterface(id))
        return w;
    return HelperObject::GetInterface(id);
}

RefResult Watcher::OnWeakRefMessage(const Interval&, RefTargetHandle target, PartID& part, RefMessage message,
                                    bool propagate)
{
    // Logged before the echo, so that messages the echo sets off come later in calls than the one
    // that caused them.
    calls.push_back({message, part, propagate, target});
    if (echo && message == REFMSG_CHANGE)
        echo->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    return REF_SUCCEED;
}

RefTargetHandle Watcher::Clone(RemapDir& remap)
{
    auto* w = new Watcher(true);
    w->ReplaceReference(0, remap.CloneRef(pblock));
    BaseClone(this, w, remap);
    // Comes after the block is in place, because the copy's GetWeakParamBlock answers its pblock,
    // which is null until then.
    CloneWeakRefs(w, remap);
    return w;
}

Extras::Extras()
{
    ExtrasBlock();
    ExtrasDesc()->MakeAutoParamBlocks(this);
}

Extras* AddExtras(Animatable* anim)
{
    // An existing container is kept, so calling this twice leaves two Extras on the same object.
    if (!anim->GetCustAttribContainer())
        anim->AllocCustAttribContainer();
    auto* ca = new Extras;
    anim->GetCustAttribContainer()->AppendCustAttrib(ca);
    return ca;
}

void FrameSceneTest::SetUp()
{
    // Registers the Watcher class before the test touches the scene.
    WatcherDesc();
    ip = GetCOREInterface();
    // The folder is a member of the fixture, so it still exists during TearDown and goes away with
    // the fixture.
    ip->SetHomeDir(WStr(home.path().toStdWString()));
    ip->ResetScene();
}

void FrameSceneTest::TearDown()
{
    theHold.Reset();
    ip->ResetScene();
    // Runs after the reset, so that deletions the reset put off are done before the next test
    // starts.
    OrvaneSDK::FlushDeferredDeletions();
}

INode* FrameSceneTest::MakeNode(const wchar_t* name, Object* obj)
{
    INode* n = ip->CreateObjectNode(obj);
    if (n)
        n->SetName(name);
    return n;
}

Watcher* FrameSceneTest::MakeWatcher(const wchar_t* name, INode** node)
{
    // Made with loading false, so the Watcher has its block before it becomes the node's object.
    auto* w = new Watcher;
    INode* n = MakeNode(name, w);
    if (node)
        *node = n;
    return w;
}

}  // namespace framescene
