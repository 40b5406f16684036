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

}  // namespace scenetest
