// What the rig-object tests share: a fresh scene per test, rig nodes, point lookups, scene round trips and
// comparisons (the Qt application comes from the shared test environment).
#pragma once

#include "rig/rigsystem.h"

#include <orvane/core.h>
#include <orvane/custattrib.h>
#include <orvane/derivedobj.h>
#include <orvane/modifier.h>
#include <orvane/hold.h>
#include <orvane/node.h>
#include <orvane/paramblock.h>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <string>
#include <vector>

namespace rigsys {

class Fixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    Interface* core() { return GetCOREInterface(); }
    // A new rig on a new node.
    RigSystem* MakeRig(INode** node = nullptr);
    // The index of a point by its full name (fails the test when missing).
    int Pt(RigSystem* rig, const std::wstring& name);
    // Saves the scene, resets, loads it back; false when a step failed.
    bool RoundTrip(std::vector<std::uint8_t>* bytes = nullptr, std::vector<std::uint8_t>* again = nullptr);
    // Opens and closes the rig in the modify panel (its rollouts, modes and sub-object level).
    void BeginEdit(RigSystem* rig);
    void EndEdit(RigSystem* rig);
    // The first rig object of the scene.
    RigSystem* FirstRig();

    QTemporaryDir home;
};

inline ::testing::AssertionResult Near(const Point3& a, const Point3& b, float eps = 1e-4f)
{
    for (int c = 0; c < 3; ++c)
        if (!(std::fabs(a[c] - b[c]) <= eps))
            return ::testing::AssertionFailure()
                   << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", " << b.y << ", " << b.z << ")";
    return ::testing::AssertionSuccess();
}

inline std::string N(const std::wstring& s) { return std::string(s.begin(), s.end()); }

// The first attribute of class T on the node's modifiers.
template <class T>
T* FindAttrib(INode* node)
{
    Object* obj = node ? node->GetObjectRef() : nullptr;
    auto* derived = obj && obj->SuperClassID() == GEN_DERIVOB_CLASS_ID ? dynamic_cast<IDerivedObject*>(obj) : nullptr;
    for (int m = 0; derived && m < derived->NumModifiers(); ++m) {
        ICustAttribContainer* cc = derived->GetModifier(m)->GetCustAttribContainer();
        for (int i = 0; cc && i < cc->GetNumCustAttribs(); ++i)
            if (auto* a = dynamic_cast<T*>(cc->GetCustAttrib(i)))
                return a;
    }
    return nullptr;
}

}  // namespace rigsys
