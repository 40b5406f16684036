// Scene files: a keyed hierarchy saved, loaded and saved again byte for byte; damaged files refused.
#include "scene_fixture.h"

#include <orvane/hostfile.h>
#include <orvane/stdobjects.h>

#include <QFile>

using namespace scenetest;

namespace {

struct Log {
    std::vector<int> codes;
};
void Record(void* param, NotifyInfo* info) { static_cast<Log*>(param)->codes.push_back(info->intcode); }

class SceneFileTest : public SceneTest {
protected:
    // Root -> Hips (keyed) -> Spine -> Head, plus a hidden frozen Prop; selection, layers, a set, offsets.
    void BuildScene()
    {
        INode* hips = MakeNode(L"Hips");
        INode* spine = MakeNode(L"Spine");
        INode* head = MakeNode(L"Head");
        INode* prop = MakeNode(L"Prop");
        hips->AttachChild(spine, FALSE);
        spine->AttachChild(head, FALSE);
        {
            OrvaneSDK::AnimateScope animate(true);
            hips->SetNodeTM(0, TransMatrix(Point3(0, 0, 90)));
            hips->SetNodeTM(1600, RotateZMatrix(0.5f) * TransMatrix(Point3(10, 0, 95)));
            hips->SetNodeTM(3200, RotateZMatrix(1.0f) * TransMatrix(Point3(20, 5, 90)));
        }
        SetLocal(spine, TransMatrix(Point3(0, 0, 15)));
        SetLocal(head, RotateXMatrix(0.25f) * TransMatrix(Point3(0, 2, 30)));
        head->SetObjOffsetPos(Point3(0, 0, 4));
        head->SetObjOffsetRot(Quat(0.0f, 0.0f, 0.38268343f, 0.92387953f));
        head->SetObjOffsetScale(ScaleValue(Point3(-1, 1, 1)));
        head->SetWireColor(RGB(173, 185, 202));
        head->SetBoneNodeOnOff(TRUE, 0);
        head->SetBoneAutoAlign(FALSE);
        head->SetBoneScaleType(BONE_SCALETYPE_NONE);
        for (int t = 0; t < 3; ++t)
            for (int a = 0; a < 3; ++a)
                spine->SetTransformLock(t, a, TRUE);
        prop->Hide(TRUE);
        prop->Freeze(TRUE);
        prop->SetRenderable(FALSE);
        prop->SetUserPropString(MSTR(L"tag"), MSTR(L"r_arm_1"));
        static_cast<TestHelper*>(prop->GetObjectRef())->size = 7.5f;
        ip->SelectNode(head);
        ip->SelectNode(hips, 0);
        ILayerManager* lm = ip->GetLayerManager();
        ILayer* rig = lm->CreateLayer(MSTR(L"Rig"));
        ILayer* bones = lm->CreateLayer(MSTR(L"Rig Bones"));
        bones->SetParentLayer(rig);
        bones->AddToLayer(spine);
        bones->AddToLayer(head);
        // Two empty layers whose hidden and frozen flags differ, so that neither can be read for the other.
        lm->CreateLayer(MSTR(L"Hidden Only"))->Hide(true);
        lm->CreateLayer(MSTR(L"Frozen Only"))->Freeze(true);
        EXPECT_TRUE(ip->SetFrameRate(25));
        INodeTab set;
        set.Append(head);
        set.Append(hips);
        INamedSelectionSetManager::GetInstance()->AddNewNamedSelSet(set, MSTR(L"Body"));
        ip->SetTime(800, FALSE);
        ip->SetAnimRange(Interval(-160, 3200));
    }

    std::vector<std::uint8_t> Save()
    {
        std::vector<std::uint8_t> bytes;
        MSTR error;
        EXPECT_TRUE(ip->SaveSceneToBytes(bytes, &error)) << std::string(error.begin(), error.end());
        return bytes;
    }

    std::wstring Path(const wchar_t* name) const { return home.path().toStdWString() + L"/" + name; }
};

TEST_F(SceneFileTest, KeyedHierarchyRoundTripsByteForByte)
{
    BuildScene();
    const Matrix3 headAt1200 = ip->GetINodeByName(L"Head")->GetNodeTM(1200);
    const Matrix3 headObj = ip->GetINodeByName(L"Head")->GetObjectTM(2000);
    const std::wstring path = Path(L"scene.orv");
    Log log;
    RegisterNotification(&Record, &log, NOTIFY_ALL_CODES);
    ASSERT_TRUE(ip->SaveScene(WStr(path)));
    ip->ResetScene();
    EXPECT_EQ(ip->GetINodeByName(L"Head"), nullptr);
    MSTR error;
    ASSERT_TRUE(ip->LoadScene(WStr(path), &error)) << std::string(error.begin(), error.end());
    UnRegisterNotification(&Record, &log);
    EXPECT_EQ(log.codes, (std::vector<int>{NOTIFY_FILE_PRE_SAVE, NOTIFY_FILE_POST_SAVE, NOTIFY_SYSTEM_PRE_RESET,
                                           NOTIFY_SYSTEM_POST_RESET, NOTIFY_FILE_PRE_OPEN, NOTIFY_FILE_POST_OPEN}));
    EXPECT_EQ(std::wstring(ip->GetCurFilePath()), path);

    INode* hips = ip->GetINodeByName(L"Hips");
    INode* spine = ip->GetINodeByName(L"Spine");
    INode* head = ip->GetINodeByName(L"Head");
    INode* prop = ip->GetINodeByName(L"Prop");
    ASSERT_TRUE(hips && spine && head && prop);
    EXPECT_EQ(hips->GetParentNode(), ip->GetRootNode());
    EXPECT_EQ(spine->GetParentNode(), hips);
    EXPECT_EQ(head->GetParentNode(), spine);
    EXPECT_EQ(ip->GetRootNode()->GetChildNode(0), hips);
    EXPECT_EQ(ip->GetRootNode()->GetChildNode(1), prop);
    EXPECT_TRUE(MatrixNear(head->GetNodeTM(1200), headAt1200));
    EXPECT_TRUE(MatrixNear(head->GetObjectTM(2000), headObj));
    EXPECT_EQ(ip->GetINodeByHandle(head->GetHandle()), head);
    EXPECT_EQ(head->GetWireColor(), RGB(173, 185, 202));
    EXPECT_TRUE(head->GetBoneNodeOnOff());
    EXPECT_FALSE(head->GetBoneAutoAlign());
    EXPECT_TRUE(spine->GetTransformLock(INODE_LOCKSCL, INODE_LOCK_Z));
    EXPECT_TRUE(prop->IsHidden() && prop->IsFrozen() && !prop->Renderable());
    MSTR tag;
    EXPECT_TRUE(prop->GetUserPropString(MSTR(L"TAG"), tag));
    EXPECT_EQ(tag, MSTR(L"r_arm_1"));
    EXPECT_EQ(static_cast<TestHelper*>(prop->GetObjectRef())->size, 7.5f);
    ASSERT_EQ(ip->GetSelNodeCount(), 2);
    EXPECT_EQ(ip->GetSelNode(0), head);
    EXPECT_TRUE(head->Selected());
    EXPECT_EQ(ip->GetLayerManager()->GetLayerCount(), 5);
    ILayer* hiddenOnly = ip->GetLayerManager()->GetLayer(MSTR(L"Hidden Only"));
    ILayer* frozenOnly = ip->GetLayerManager()->GetLayer(MSTR(L"Frozen Only"));
    ASSERT_TRUE(hiddenOnly && frozenOnly);
    EXPECT_TRUE(hiddenOnly->IsHidden());
    EXPECT_FALSE(hiddenOnly->IsFrozen());
    EXPECT_FALSE(frozenOnly->IsHidden());
    EXPECT_TRUE(frozenOnly->IsFrozen());
    EXPECT_EQ(ip->GetFrameRate(), 25);
    ILayer* bones = ip->GetLayerManager()->GetLayer(MSTR(L"Rig Bones"));
    ASSERT_NE(bones, nullptr);
    EXPECT_EQ(bones->GetParentLayer(), ip->GetLayerManager()->GetLayer(MSTR(L"Rig")));
    EXPECT_EQ(head->GetLayer(), bones);
    EXPECT_EQ(prop->GetLayer(), ip->GetLayerManager()->GetRootLayer());
    EXPECT_EQ(INamedSelectionSetManager::GetInstance()->GetNamedSelSetItem(0, 1), hips);
    EXPECT_EQ(ip->GetTime(), 800);
    EXPECT_EQ(ip->GetAnimRange(), Interval(-160, 3200));
    EXPECT_FALSE(theHold.CanUndo());

    // Saving the loaded scene gives the same bytes.
    QFile f(QString::fromStdWString(path));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray first = f.readAll();
    const std::vector<std::uint8_t> again = Save();
    ASSERT_EQ(static_cast<size_t>(first.size()), again.size());
    EXPECT_TRUE(std::equal(again.begin(), again.end(), reinterpret_cast<const std::uint8_t*>(first.constData())));

    // New nodes get handles above the loaded ones.
    INode* fresh = MakeNode(L"Fresh");
    EXPECT_GT(fresh->GetHandle(), head->GetHandle());
}

TEST_F(SceneFileTest, DamagedFilesAreRefusedAndTheOpenSceneStays)
{
    BuildScene();
    const std::vector<std::uint8_t> good = Save();
    ip->ResetScene();
    INode* keep = MakeNode(L"Keep");
    keep->SetNodeTM(0, TransMatrix(Point3(1, 2, 3)));
    const std::vector<std::uint8_t> before = Save();

    // Truncations and flipped bytes at a spread of places (the checksum catches most; the reader the rest).
    std::vector<std::vector<std::uint8_t>> bad;
    bad.push_back({});
    bad.push_back(std::vector<std::uint8_t>(good.begin(), good.begin() + 20));
    bad.push_back(std::vector<std::uint8_t>(good.begin(), good.end() - 1));
    for (size_t at : {size_t(0), size_t(9), good.size() / 3, good.size() / 2, good.size() - 3}) {
        auto b = good;
        b[at] ^= 0x5A;
        bad.push_back(b);
    }
    for (const auto& b : bad) {
        MSTR error;
        EXPECT_FALSE(ip->LoadSceneFromBytes(b, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(ip->GetINodeByName(L"Keep"), keep);
        EXPECT_EQ(Save(), before);
    }

    // A missing file: refused, with the failure broadcast.
    Log log;
    RegisterNotification(&Record, &log, NOTIFY_FILE_OPEN_FAILED);
    EXPECT_FALSE(ip->LoadScene(WStr(Path(L"missing.orv"))));
    UnRegisterNotification(&Record, &log);
    EXPECT_EQ(log.codes.size(), 1u);
    EXPECT_TRUE(MatrixNear(keep->GetNodeTM(0), TransMatrix(Point3(1, 2, 3))));

    // The good bytes still load.
    EXPECT_TRUE(ip->LoadSceneFromBytes(good));
    EXPECT_NE(ip->GetINodeByName(L"Head"), nullptr);
    EXPECT_EQ(ip->GetINodeByName(L"Keep"), nullptr);
}

// The writer checks the tree its reader checks: lists and parent links that disagree (a parent reference changed
// past the scene, as a careless plug-in could) fail the save with the reason, and the file on disk stays whole.
TEST_F(SceneFileTest, ATreeTheReaderWouldRefuseIsNotWritten)
{
    INode* a = MakeNode(L"A");
    INode* b = MakeNode(L"B");
    INode* c = MakeNode(L"C");
    a->AttachChild(c, FALSE);
    const WStr path(Path(L"tree.orv"));
    ASSERT_TRUE(ip->SaveScene(path));
    QFile file(QString::fromStdWString(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    ASSERT_EQ(c->ReplaceReference(NODE_PARENT_REF, b), REF_SUCCEED);  // A still lists C; B does not
    Log log;
    RegisterNotification(&Record, &log, NOTIFY_FILE_SAVE_FAILED);
    MSTR error;
    EXPECT_FALSE(ip->SaveScene(path, &error));
    UnRegisterNotification(&Record, &log);
    EXPECT_EQ(std::wstring(error), L"cannot save the scene: the node \"C\" is listed as a child of a node that is not "
                                   L"its parent");
    EXPECT_EQ(log.codes.size(), 1u);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    file.close();
    std::vector<std::uint8_t> bytes;
    EXPECT_FALSE(ip->SaveSceneToBytes(bytes, &error));
    EXPECT_TRUE(bytes.empty());

    ASSERT_EQ(c->ReplaceReference(NODE_PARENT_REF, a), REF_SUCCEED);
    EXPECT_TRUE(ip->SaveSceneToBytes(bytes, &error));
}

// An object that still reaches a node taken out of the scene (here an object watching a node without a reference,
// which nobody tells of the deletion) would write a node the reader finds outside the node tree: the writer refuses,
// naming the node and the node of the scene that holds it, and the old file stays whole.
TEST_F(SceneFileTest, ADeletedNodeStillReachedIsNotWritten)
{
    class Watcher : public PointHelpObject, public IIndirectReferenceMaker {
    public:
        void* GetInterface(ULONG id) override
        {
            if (id == INDIRECT_REFERENCE_MAKER_INTERFACE)
                return static_cast<IIndirectReferenceMaker*>(this);
            return PointHelpObject::GetInterface(id);
        }
        int NumIndirectRefs() override { return 1; }
        RefTargetHandle GetIndirectReference(int) override { return watched; }
        RefTargetHandle watched = nullptr;
    };
    auto* watcher = new Watcher();
    INode* w = ip->CreateObjectNode(watcher);
    w->SetName(L"Watch");
    INode* gone = MakeNode(L"Gone");
    const WStr path(Path(L"watch.orv"));
    ASSERT_TRUE(ip->SaveScene(path));
    QFile file(QString::fromStdWString(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    OrvaneSDK::KeepAliveRef keep(gone);
    watcher->watched = gone;
    ip->DeleteNode(gone);
    MSTR error;
    EXPECT_FALSE(ip->SaveScene(path, &error));
    EXPECT_NE(std::wstring(error).find(L"refers to the deleted node \"Gone\""), std::wstring::npos)
        << std::wstring(error);
    // The holder by the name the scene knows: the node whose object watches.
    EXPECT_NE(std::wstring(error).find(L"the node \"Watch\""), std::wstring::npos) << std::wstring(error);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    file.close();

    watcher->watched = nullptr;
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(ip->SaveSceneToBytes(bytes, &error)) << std::wstring(error);

    // A node made and named in one step, the step undone: the undo puts back the name it was made with before it
    // takes the node out, and the refusal names it as the scene knew it.
    theHold.Begin();
    INode* made = ip->CreateObjectNode(new TestHelper());
    made->SetName(L"Chain");
    theHold.Accept(L"Make");
    OrvaneSDK::KeepAliveRef keepMade(made);
    watcher->watched = made;
    ASSERT_TRUE(ip->Undo());
    EXPECT_FALSE(ip->SaveSceneToBytes(bytes, &error));
    EXPECT_NE(std::wstring(error).find(L"refers to the deleted node \"Chain\""), std::wstring::npos)
        << std::wstring(error);
    watcher->watched = nullptr;
    ip->DeleteNode(w);

    // The same node, still watched by an object that outlives a reset of the scene and joins the next one: it is
    // still named as the scene knew it.
    auto* kept = new Watcher();
    OrvaneSDK::KeepAliveRef keepKept(kept);
    kept->watched = made;
    ip->ResetScene();
    ip->CreateObjectNode(kept)->SetName(L"Watch");
    EXPECT_FALSE(ip->SaveSceneToBytes(bytes, &error));
    EXPECT_NE(std::wstring(error).find(L"refers to the deleted node \"Chain\""), std::wstring::npos)
        << std::wstring(error);
    kept->watched = nullptr;
}

// A scene file is looked at by its header first: one whose length is not the one its header gives, or that is no
// scene file at all, is refused before the rest is read (a 3 GiB file is not read into memory to find that out).
// So is a scene larger than the host reads, even when its header agrees with its size.
TEST_F(SceneFileTest, AFileOfAnotherLengthThanItsHeaderGivesIsRefusedUnread)
{
    MakeNode(L"Keep");
    const std::vector<std::uint8_t> good = Save();
    const std::uint64_t big = 3ull << 30;
    const std::wstring expects = L" bytes long but its header expects " + std::to_wstring(good.size()) +
                                 L" (it is truncated or damaged)";
    // The good header with a body length that agrees with a file of the given size.
    auto agreeing = [&good](std::uint64_t size) {
        std::vector<std::uint8_t> head(good.begin(), good.begin() + 32);
        for (int i = 0; i < 8; ++i)
            head[16 + static_cast<size_t>(i)] = static_cast<std::uint8_t>((size - 32) >> (8 * i));
        return head;
    };
    const std::wstring path = Path(L"sized.orv");
    auto tooLarge = [&path](std::uint64_t size) {
        return L"cannot load the scene from " + path + L": the file is " + std::to_wstring(size) +
               L" bytes long, more than the 2147483648 bytes this reader takes";
    };
    ASSERT_EQ(OrvaneSDK::kMaxSceneFileBytes, 2147483648u);
    struct Case {
        std::vector<std::uint8_t> start;
        std::uint64_t size;  // the file grows to it with zeros (sparse) or is cut to it
        std::wstring said;
    };
    const Case cases[] = {
        {good, big, L"cannot load the scene: the file is " + std::to_wstring(big) + expects},
        {good, good.size() - 1, L"cannot load the scene: the file is " + std::to_wstring(good.size() - 1) + expects},
        {{}, big, L"cannot load the scene: this is not a scene file"},
        {agreeing(big), big, tooLarge(big)},
        {agreeing(OrvaneSDK::kMaxSceneFileBytes + 1), OrvaneSDK::kMaxSceneFileBytes + 1,
         tooLarge(OrvaneSDK::kMaxSceneFileBytes + 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.said.begin(), c.said.end()));
        QFile f(QString::fromStdWString(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(reinterpret_cast<const char*>(c.start.data()), static_cast<qint64>(c.start.size()));
        ASSERT_TRUE(f.resize(static_cast<qint64>(c.size)));
        f.close();
        MSTR error;
        EXPECT_FALSE(ip->LoadScene(WStr(path), &error));
        EXPECT_EQ(std::wstring(error), c.said);
        EXPECT_NE(ip->GetINodeByName(L"Keep"), nullptr);
    }
    QFile::remove(QString::fromStdWString(path));
}

TEST_F(SceneFileTest, TheScenesOwnTransformControllerKeysAndRoundTrips)
{
    // The controller new nodes get while no default transform controller class is registered.
    auto* own = dynamic_cast<Control*>(
        ip->CreateInstance(CTRL_MATRIX3_CLASS_ID, Class_ID(0x4F52564B, 0x544D4331)));
    ASSERT_NE(own, nullptr);
    INode* parent = MakeNode(L"Parent");
    INode* n = MakeNode(L"Own");
    ASSERT_TRUE(n->SetTMController(own));
    parent->SetNodeTM(0, TransMatrix(Point3(0, 0, 10)));
    parent->AttachChild(n, TRUE);
    {
        OrvaneSDK::AnimateScope animate(true);
        n->SetNodeTM(0, TransMatrix(Point3(1, 0, 0)));
        n->SetNodeTM(960, RotateYMatrix(0.7f) * TransMatrix(Point3(3, 0, 0)));
    }
    EXPECT_EQ(own->NumKeys(), 2);
    EXPECT_NEAR(n->GetNodeTM(480).GetTrans().x, 2.0f, 1e-4f);
    // Outside animate mode, off the keys: every key moves by the change.
    n->SetNodeTM(480, TransMatrix(Point3(2, 5, 0)) * Matrix3());
    EXPECT_NEAR(n->GetNodeTM(0).GetTrans().y, 5.0f, 1e-4f);
    EXPECT_NEAR(n->GetNodeTM(960).GetTrans().y, 5.0f, 1e-4f);
    // Keeping the transform through a relink adjusts every key.
    const Matrix3 at960 = n->GetNodeTM(960);
    ip->GetRootNode()->AttachChild(n, TRUE);
    EXPECT_TRUE(MatrixNear(n->GetNodeTM(960), at960));

    const Matrix3 at300 = n->GetNodeTM(300);
    const std::vector<std::uint8_t> bytes = Save();
    ip->ResetScene();
    ASSERT_TRUE(ip->LoadSceneFromBytes(bytes));
    INode* back = ip->GetINodeByName(L"Own");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetTMController()->ClassID(), Class_ID(0x4F52564B, 0x544D4331));
    EXPECT_TRUE(MatrixNear(back->GetNodeTM(300), at300));
    EXPECT_EQ(Save(), bytes);
}

}  // namespace

#include <orvane/scenefile.h>

namespace {

// The host section written by hand: a well-formed file (valid checksum) whose scene data is inconsistent.
class DamagedHostSectionTest : public SceneFileTest {
protected:
    using Writer = std::function<void(ISave&, INode* a, INode* b)>;

    std::vector<std::uint8_t> FileWith(const Writer& write)
    {
        INode* a = ip->GetINodeByName(L"A");
        INode* b = ip->GetINodeByName(L"B");
        std::vector<ReferenceTarget*> roots{ip->GetRootNode(), a, b, ip->GetTrackViewRootNode()};
        std::vector<std::uint8_t> bytes;
        std::wstring error;
        EXPECT_TRUE(OrvaneSDK::SaveSceneToBytes(
            roots, bytes, error, [&](ISave& s, std::wstring&) {
                write(s, a, b);
                return true;
            }));
        return bytes;
    }
    static void Ints(ISave& s, USHORT id, std::vector<std::int32_t> v)
    {
        ULONG n = 0;
        s.BeginChunk(id);
        if (!v.empty())
            s.Write(v.data(), static_cast<ULONG>(v.size() * 4), &n);
        s.EndChunk();
    }
    static std::int32_t Id(ISave& s, void* p) { return s.GetRefID(p); }
    static void Tree(ISave& s, INode* a, INode* b)
    {
        Ints(s, 0x5310, {2, Id(s, a), Id(s, a->GetParentNode()), Id(s, b), Id(s, a)});
    }
    static void TrackView(ISave& s)
    {
        Ints(s, 0x5350, {Id(s, GetCOREInterface()->GetTrackViewRootNode())});
    }
};

TEST_F(DamagedHostSectionTest, InconsistentSceneDataIsRefusedWhole)
{
    INode* a = MakeNode(L"A");
    INode* b = MakeNode(L"B");
    a->AttachChild(b, FALSE);

    // The good form loads.
    const auto good = FileWith([](ISave& s, INode* a, INode* b) {
        Tree(s, a, b);
        TrackView(s);
    });
    ip->ResetScene();
    ASSERT_TRUE(ip->LoadSceneFromBytes(good));
    ASSERT_NE(ip->GetINodeByName(L"B"), nullptr);
    EXPECT_EQ(ip->GetINodeByName(L"B")->GetParentNode(), ip->GetINodeByName(L"A"));

    struct Case {
        const char* what;
        Writer write;
    };
    const std::vector<Case> cases = {
        {"no tree", [](ISave& s, INode*, INode*) { TrackView(s); }},
        {"no track-view root", [](ISave& s, INode* a, INode* b) { Tree(s, a, b); }},
        {"a node twice",
         [](ISave& s, INode* a, INode* b) {
             Ints(s, 0x5310, {3, Id(s, a), Id(s, a->GetParentNode()), Id(s, b), Id(s, a), Id(s, b), Id(s, a)});
             TrackView(s);
         }},
        {"a node left out",
         [](ISave& s, INode* a, INode*) {
             Ints(s, 0x5310, {1, Id(s, a), Id(s, a->GetParentNode())});
             TrackView(s);
         }},
        {"parent that does not match the link",
         [](ISave& s, INode* a, INode* b) {
             Ints(s, 0x5310, {2, Id(s, a), Id(s, a->GetParentNode()), Id(s, b), Id(s, a->GetParentNode())});
             TrackView(s);
         }},
        {"child before its parent",
         [](ISave& s, INode* a, INode* b) {
             Ints(s, 0x5310, {2, Id(s, b), Id(s, a), Id(s, a), Id(s, a->GetParentNode())});
             TrackView(s);
         }},
        {"count that does not fit",
         [](ISave& s, INode* a, INode* b) {
             Ints(s, 0x5310, {5, Id(s, a), Id(s, a->GetParentNode())});
             TrackView(s);
         }},
        {"selection naming the root",
         [](ISave& s, INode* a, INode* b) {
             Tree(s, a, b);
             Ints(s, 0x5320, {1, Id(s, a->GetParentNode())});
             TrackView(s);
         }},
        {"selection out of the table",
         [](ISave& s, INode* a, INode* b) {
             Tree(s, a, b);
             Ints(s, 0x5320, {1, 9999});
             TrackView(s);
         }},
        {"track-view root that is a node",
         [](ISave& s, INode* a, INode* b) {
             Tree(s, a, b);
             Ints(s, 0x5350, {Id(s, a)});
         }},
        {"bad frame rate",
         [](ISave& s, INode* a, INode* b) {
             Ints(s, 0x5300, {0, 0, 100, 7});
             Tree(s, a, b);
             TrackView(s);
         }},
    };
    for (const Case& c : cases) {
        // The open scene: the good one loaded above; each damaged file must leave it alone.
        const auto before = Save();
        const auto bytes = FileWith(c.write);
        MSTR error;
        EXPECT_FALSE(ip->LoadSceneFromBytes(bytes, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_EQ(Save(), before) << c.what;
    }
}

}  // namespace
