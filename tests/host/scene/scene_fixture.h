// Shared set-up of the scene tests: a fresh scene per test, a small helper object class, matrix checks.
#pragma once

#include <orvane/classdir.h>
#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/iosave.h>
#include <orvane/object.h>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace scenetest {

inline constexpr float kPi = 3.14159265358979f;

// A helper object with one saved value, so that nodes have something to point at in files.
inline constexpr Class_ID TEST_HELPER_CLASS_ID(0x51A7E001, 0x00000001);

class TestHelper : public HelperObject {
public:
    float size = 1.0f;
    void DeleteThis() override { delete this; }
    void GetClassName(WStr& s) override { s = L"TestHelper"; }
    Class_ID ClassID() override { return TEST_HELPER_CLASS_ID; }
    const MCHAR* GetObjectName() override { return L"Helper"; }
    IOResult Save(ISave* isave) override
    {
        ULONG nw = 0;
        isave->BeginChunk(0x0001);
        isave->Write(&size, sizeof(size), &nw);
        isave->EndChunk();
        return IO_OK;
    }
    IOResult Load(ILoad* iload) override
    {
        ULONG nr = 0;
        while (iload->OpenChunk() == IO_OK) {
            if (iload->CurChunkID() == 0x0001 && iload->Read(&size, sizeof(size), &nr) != IO_OK)
                return IO_ERROR;
            iload->CloseChunk();
        }
        return IO_OK;
    }
};

class TestHelperDesc : public ClassDesc2 {
public:
    int IsPublic() override { return 0; }
    Animatable* Create(BOOL) override { return new TestHelper(); }
    const MCHAR* ClassName() override { return L"TestHelper"; }
    SClass_ID SuperClassID() override { return HELPER_CLASS_ID; }
    Class_ID ClassID() override { return TEST_HELPER_CLASS_ID; }
    const MCHAR* Category() override { return L""; }
};

inline TestHelperDesc* HelperDesc()
{
    static TestHelperDesc desc;
    ClassDirectory::GetInstance().AddClass(&desc);
    return &desc;
}

class SceneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HelperDesc();
        ip = GetCOREInterface();
        ip->SetHomeDir(WStr(home.path().toStdWString()));
        ip->ResetScene();
    }
    void TearDown() override { ip->ResetScene(); }

    // A node with a helper object, named as given, under the root.
    INode* MakeNode(const wchar_t* name)
    {
        INode* n = ip->CreateObjectNode(new TestHelper());
        if (n)
            n->SetName(name);
        return n;
    }

    // Sets the transform relative to the parent (the controller's own value).
    static void SetLocal(INode* n, const Matrix3& local, TimeValue t = 0)
    {
        SetXFormPacket p(local, Matrix3());
        n->GetTMController()->SetValue(t, &p, 1, CTRL_RELATIVE);
    }

    QTemporaryDir home;
    Interface* ip = nullptr;
};

inline ::testing::AssertionResult MatrixNear(const Matrix3& a, const Matrix3& b, float eps = 1e-4f)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            if (std::fabs(a[r][c] - b[r][c]) > eps)
                return ::testing::AssertionFailure()
                       << "row " << r << " column " << c << ": " << a[r][c] << " vs " << b[r][c];
    return ::testing::AssertionSuccess();
}

inline Matrix3 Rows(Point3 r0, Point3 r1, Point3 r2, Point3 t) { return Matrix3(r0, r1, r2, t); }

// The scene's tree agrees with itself: each node the walk from the root meets is in the scene, names as its parent
// the node that lists it, and is met once; each of `known` (kept alive by the caller) is met exactly when it says it
// is in the scene and the handle finds it; the selection names nodes of the tree.
inline ::testing::AssertionResult TreeAgrees(Interface* ip, const std::vector<INode*>& known)
{
    std::unordered_set<INode*> met;
    std::vector<INode*> stack{ip->GetRootNode()};
    while (!stack.empty()) {
        INode* n = stack.back();
        stack.pop_back();
        for (int i = 0; i < n->NumberOfChildren(); ++i) {
            INode* c = n->GetChildNode(i);
            if (!met.insert(c).second)
                return ::testing::AssertionFailure() << "listed twice: " << std::wstring(c->GetName());
            if (!c->IsInScene())
                return ::testing::AssertionFailure() << "listed out of the scene: " << std::wstring(c->GetName());
            if (c->GetParentNode() != n)
                return ::testing::AssertionFailure() << "listed by a non-parent: " << std::wstring(c->GetName());
            stack.push_back(c);
        }
    }
    for (INode* n : known) {
        const bool in = n->IsInScene() != FALSE;
        if (in != (met.count(n) != 0))
            return ::testing::AssertionFailure() << (in ? "in the scene but not the tree: " : "in the tree only: ")
                                                 << std::wstring(n->GetName());
        if (in != (ip->GetINodeByHandle(n->GetHandle()) == n))
            return ::testing::AssertionFailure() << "its handle does not find " << std::wstring(n->GetName());
    }
    for (int i = 0; i < ip->GetSelNodeCount(); ++i)
        if (!met.count(ip->GetSelNode(i)))
            return ::testing::AssertionFailure() << "the selection names a node out of the tree";
    return ::testing::AssertionSuccess();
}

// The tree by handles: (node, parent) in pre-order, as a reload must give it back.
inline std::vector<std::pair<ULONG, ULONG>> TreeShape(Interface* ip)
{
    std::vector<std::pair<ULONG, ULONG>> shape;
    std::vector<INode*> stack{ip->GetRootNode()};
    while (!stack.empty()) {
        INode* n = stack.back();
        stack.pop_back();
        if (!n->IsRootNode())
            shape.emplace_back(n->GetHandle(), n->GetParentNode()->GetHandle());
        for (int i = n->NumberOfChildren() - 1; i >= 0; --i)
            stack.push_back(n->GetChildNode(i));
    }
    return shape;
}

// Saves after each step of a sequence, then loads every save (which ends the sequence's scene) and compares.
class SaveLog {
public:
    // The scene saves; what it saved is kept to load later.
    ::testing::AssertionResult Save(Interface* ip, const std::string& step)
    {
        std::vector<std::uint8_t> bytes;
        MSTR error;
        if (!ip->SaveSceneToBytes(bytes, &error))
            return ::testing::AssertionFailure() << step << ": the save failed: " << std::wstring(error);
        saves.push_back({step, std::move(bytes), TreeShape(ip)});
        return ::testing::AssertionSuccess();
    }
    // Each save loads and gives back its tree.
    ::testing::AssertionResult LoadAll(Interface* ip)
    {
        for (const auto& s : saves) {
            MSTR error;
            if (!ip->LoadSceneFromBytes(s.bytes, &error))
                return ::testing::AssertionFailure() << s.step << ": the load failed: " << std::wstring(error);
            if (TreeShape(ip) != s.shape)
                return ::testing::AssertionFailure() << s.step << ": the tree loaded differs from the tree saved";
        }
        saves.clear();
        return ::testing::AssertionSuccess();
    }

private:
    struct Saved {
        std::string step;
        std::vector<std::uint8_t> bytes;
        std::vector<std::pair<ULONG, ULONG>> shape;
    };
    std::vector<Saved> saves;
};


}  // namespace scenetest
