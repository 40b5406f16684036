// Shared set-up of the frame helper tests: a fresh scene per test, a helper object that watches nodes weakly, and
// matrix checks.
#pragma once

#include "extra/weakrefowner.h"

#include <orvane/classdir.h>
#include <orvane/core.h>
#include <orvane/custattrib.h>
#include <orvane/hold.h>
#include <orvane/node.h>
#include <orvane/object.h>
#include <orvane/paramblock.h>

#include <gtest/gtest.h>

#include <QString>
#include <QTemporaryDir>

#include <cmath>
#include <vector>

namespace framescene {

// ---------------------------------------------------------------- a weak owner
// A helper object with three weakly held node parameters: "nodes" (a tab of 3 at first), "pair" (a tab of 2) and
// "single" (one node), in that order, and a few values for the key helpers. It records what reaches
// OnWeakRefMessage.
enum : ParamID {
    wp_nodes = 0,
    wp_pair = 1,
    wp_single = 2,
    wp_amount = 3,   // float, animatable, 0.5
    wp_tint = 4,     // colour, animatable, red
    wp_offset = 5,   // point3, animatable, (1, 2, 3)
    wp_weights = 6,  // float tab of 2, animatable, 1.0
    wp_count = 7,    // int, animatable, 4
    wp_plain = 8,    // float, not animatable, 2.0
};
inline constexpr Class_ID kWatcherID(0x7E5700B1, 0x00000001);
inline constexpr Class_ID kExtrasID(0x7E5700B2, 0x00000002);

struct WeakCall {
    RefMessage message;
    PartID part;
    bool propagate;
    RefTargetHandle target;
};

class Watcher : public HelperObject, public WeakRefOwner {
public:
    explicit Watcher(bool loading = false);
    ~Watcher() override;

    // ---- WeakRefOwner
    int NumWeakParams() override { return 3; }
    IParamBlock2* GetWeakParamBlock(int i) override { return i >= 0 && i < 3 ? pblock : nullptr; }
    ParamID GetWeakParamId(int i) override { return static_cast<ParamID>(i); }
    RefResult OnWeakRefMessage(const Interval& iv, RefTargetHandle target, PartID& part, RefMessage message,
                               bool propagate) override;
    int EnumWeakDependents(DependentEnumProc* dep) override { return DoEnumDependents(dep); }

    // ---- Animatable / ReferenceTarget
    void* GetInterface(ULONG id) override;
    void DeleteThis() override { delete this; }
    void GetClassName(WStr& s) override { s = L"Watcher"; }
    Class_ID ClassID() override { return kWatcherID; }
    const MCHAR* GetObjectName() override { return L"Watcher"; }
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int) override { return pblock; }
    void SetReference(int, RefTargetHandle t) override { pblock = static_cast<IParamBlock2*>(t); }
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int) override { return pblock; }
    int NumSubs() override { return 1; }
    Animatable* SubAnim(int) override { return pblock; }
    WStr SubAnimName(int) override { return L"Parameters"; }
    RefTargetHandle Clone(RemapDir& remap) override;

    IParamBlock2* pblock = nullptr;
    std::vector<WeakCall> calls;
    // When set, a REFMSG_CHANGE that reaches the hook makes this node send one too.
    INode* echo = nullptr;
};

ClassDesc2* WatcherDesc();

// A custom attribute with one animatable float "extra" (default 7) in block 0.
class Extras : public CustAttrib {
public:
    Extras();
    ~Extras() override { DeleteAllRefsFromMe(); }
    void DeleteThis() override { delete this; }
    Class_ID ClassID() override { return kExtrasID; }
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int) override { return pblock; }
    void SetReference(int, RefTargetHandle t) override { pblock = static_cast<IParamBlock2*>(t); }
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int) override { return pblock; }
    int NumSubs() override { return 1; }
    Animatable* SubAnim(int) override { return pblock; }
    WStr SubAnimName(int) override { return L"Extras"; }

    IParamBlock2* pblock = nullptr;
};
// Gives anim a new Extras attribute and answers it.
Extras* AddExtras(Animatable* anim);

// ---------------------------------------------------------------- the scene
class FrameSceneTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A node without object (or with obj), named as given.
    INode* MakeNode(const wchar_t* name, Object* obj = nullptr);
    // A node whose object is a new Watcher.
    Watcher* MakeWatcher(const wchar_t* name, INode** node = nullptr);

    QTemporaryDir home;
    Interface* ip = nullptr;
};

// A host text for test messages.
inline std::string Narrow(const std::wstring& s) { return QString::fromStdWString(s).toStdString(); }

inline ::testing::AssertionResult MatrixNear(const Matrix3& a, const Matrix3& b, float eps = 1e-4f)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            if (std::fabs(a[r][c] - b[r][c]) > eps)
                return ::testing::AssertionFailure()
                       << "row " << r << " column " << c << ": " << a[r][c] << " vs " << b[r][c];
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult PointNear(const Point3& a, const Point3& b, float eps = 1e-4f)
{
    for (int c = 0; c < 3; ++c)
        if (std::fabs(a[c] - b[c]) > eps)
            return ::testing::AssertionFailure()
                   << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", " << b.y << ", " << b.z << ")";
    return ::testing::AssertionSuccess();
}

}  // namespace framescene
