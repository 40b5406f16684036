// What the pose kit tests share: a fresh scene per test (home folder, holder, active kit and manager reset), a kit on
// a node, a small keyed chain of three named nodes, selection and transform snapshots, and pose-kit bytes.
#pragma once

#include "poses/posekit.h"
#include "poses/posekitholder.h"
#include "poses/posekitmanager.h"
#include "poses/posekitview.h"
#include "rig_fixture.h"
#include "veltrikinterface.h"

#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/node.h>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <string>
#include <vector>

namespace posetest {

struct Chain {
    INode* root = nullptr;  // "<prefix>Root"
    INode* mid = nullptr;   // "<prefix>Mid", child of root
    INode* tip = nullptr;   // "<prefix>Tip", child of mid
    std::vector<INode*> All() const { return {root, mid, tip}; }
};

class PoseKitTest : public rigtest::SceneTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A kit on a new node (named when a name is given).
    PoseKit* MakeKit(INode** node = nullptr, const MCHAR* name = nullptr);
    // Three nodes in a line along X, keyed at frames 0 and 10 with different rotations.
    Chain MakeChain(const std::wstring& prefix = L"");
    void Select(const std::vector<INode*>& nodes);
    // Moves and turns every node of the chain away from where it is (at the current time, no undo).
    void Disturb(const Chain& c);
    static std::vector<Matrix3> WorldTMs(const std::vector<INode*>& nodes, TimeValue t = 0);
    static void ExpectSameTMs(const std::vector<Matrix3>& a, const std::vector<Matrix3>& b, float tol = 1e-3f);
    // A pose with the given fields, appended without undo.
    static Pose* AddPlainPose(PoseKit* kit, const wchar_t* name, Color color = Color(0.2f, 0.4f, 0.6f),
                              std::vector<BYTE> thumb = {1, 2, 3}, std::vector<BYTE> buffer = {});
    std::wstring TempPath(const wchar_t* name) const;

    QTemporaryDir home;
};

}  // namespace posetest
