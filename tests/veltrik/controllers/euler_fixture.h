// Shared set-up of the rig value-controller tests: a fresh scene, undo and animate mode reset around every test,
// helpers that create and evaluate controllers, a dependent that counts messages, and in-memory chunk I/O to look
// at (and damage) what a controller saves.
#pragma once

#include "chunk_fixture.h"

#include <orvane/classdir.h>
#include <orvane/control.h>
#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/iosave.h>
#include <orvane/node.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace eulertest {

inline constexpr TimeValue kFrame = 160;

class Fixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new instance of a class of the directory, kept alive until the end of the test.
    template <class T = Control>
    T* Make(SClass_ID sclass, const Class_ID& cid)
    {
        Animatable* a = ClassDirectory::GetInstance().CreateInstance(sclass, cid, FALSE);
        auto* t = dynamic_cast<T*>(a);
        EXPECT_NE(t, nullptr) << "class not registered";
        if (t)
            Keep(t);
        return t;
    }
    template <class T>
    T* Keep(T* t)
    {
        t->IncKeepAlive();
        kept.push_back(t);
        return t;
    }
    Control* BezFloat() { return Make(CTRL_FLOAT_CLASS_ID, BEZIER_FLOAT_CLASS_ID); }
    // A helper node in the scene at the origin.
    INode* MakeNode(const MCHAR* name = L"Point");

    std::vector<ReferenceTarget*> kept;
};

// ---- evaluation
float F(Control* c, TimeValue t, Interval* valid = nullptr);
Quat Q(Control* c, TimeValue t, Interval* valid = nullptr);
Matrix3 M(Control* c, TimeValue t, const Matrix3& parent = Matrix3(), Interval* valid = nullptr);
void SetF(Control* c, TimeValue t, float v, GetSetMethod m = CTRL_ABSOLUTE);
void KeyF(Control* c, TimeValue t, float v);  // in animate mode

bool SameRot(const Quat& a, const Quat& b, float eps = 1e-5f);
bool Near(const Point3& a, const Point3& b, float eps = 1e-4f);
bool NearM(const Matrix3& a, const Matrix3& b, float eps = 1e-4f);
Matrix3 Rot(int axis, float angle);

// ---- a dependent that counts the messages it hears
class Listener : public ReferenceMaker {
public:
    explicit Listener(ReferenceTarget* target);
    ~Listener() override;
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int) override { return target; }
    void SetReference(int, RefTargetHandle t) override { target = t; }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage message, BOOL) override;
    int Count(RefMessage msg) const;
    void Clear() { heard.clear(); }

private:
    RefTargetHandle target = nullptr;
    std::vector<RefMessage> heard;
};

// ---- chunks in memory (the shared in-memory chunk reader and writer)
using chunktest::Chunk;
using chunktest::LoadChunks;
using chunktest::SaveChunks;
const Chunk* FindChunk(const std::vector<Chunk>& chunks, USHORT id);
Chunk* FindChunk(std::vector<Chunk>& chunks, USHORT id);

// ---- scene files
// Saves the scene, loads the bytes and saves again; expects the same bytes.
void ExpectSceneRoundTrip();
// Recomputes the checksum of a scene file's body after a test changed its bytes.
void FixSceneChecksum(std::vector<std::uint8_t>& bytes);
// Replaces the first occurrence of `from` by `to` (same length) in the bytes; false when not found.
bool PatchBytes(std::vector<std::uint8_t>& bytes, const std::vector<std::uint8_t>& from,
                const std::vector<std::uint8_t>& to);

}  // namespace eulertest
