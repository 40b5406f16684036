// Shared pieces of the single-target constraint tests: a fresh scene per test, point nodes, matrix comparisons, a
// scene round trip, and an in-memory chunk reader for Load.
#pragma once

#include <orvane/control.h>
#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/iosave.h>
#include <orvane/math.h>
#include <orvane/node.h>
#include <orvane/paramblock.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace singletest {

// A fresh scene (undo buffer, modes, selection, dialogs) before and after each test.
class ConstraintTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    Interface* ip = nullptr;
};

// A point helper node under the scene root at pos.
INode* MakePointNode(const MCHAR* name, const Point3& pos = Point3(0.0f, 0.0f, 0.0f));
// Sets a node's world transform at time 0.
void PlaceNode(INode* node, const Matrix3& tm);
Matrix3 TransMatrixAt(const Point3& p);

// The controller evaluated relative to parent at t.
Matrix3 EvaluateTM(Control* c, const Matrix3& parent, TimeValue t = 0);

::testing::AssertionResult MatrixNear(const Matrix3& a, const Matrix3& b, float tol = 1e-4f);
::testing::AssertionResult PointNear(const Point3& a, const Point3& b, float tol = 1e-4f);
::testing::AssertionResult QuatNear(const Quat& a, const Quat& b, float tol = 1e-4f);

// Saves the scene, resets it, loads the bytes back and checks that saving again gives the same bytes.
void RoundTrip(Interface* ip);

// A reader over chunks held in memory (flat: every chunk holds data).
class MemoryLoad : public ILoad {
public:
    struct Chunk {
        USHORT id;
        std::vector<unsigned char> data;
    };
    explicit MemoryLoad(std::vector<Chunk> chunks) : chunks(std::move(chunks)) {}

    IOResult OpenChunk() override;
    USHORT CurChunkID() override { return current >= 0 ? chunks[static_cast<size_t>(current)].id : 0; }
    ULONG CurChunkLength() override;
    IOResult CloseChunk() override;
    IOResult Read(void* buf, ULONG nbytes, ULONG* nread) override;
    IOResult ReadWStringChunk(wchar_t*&) override { return IO_ERROR; }
    IOResult ReadWStringChunk(WStr&) override { return IO_ERROR; }
    IOResult ReadCStringChunk(char*&) override { return IO_ERROR; }
    IOResult ReadCStringChunk(std::string&) override { return IO_ERROR; }
    void RegisterPostLoadCallback(PostLoadCallback*) override {}
    void* GetAddr(int) override { return nullptr; }
    void RecordBackpatch(int, void**) override {}

private:
    std::vector<Chunk> chunks;
    int next = 0;
    int current = -1;
    size_t readPos = 0;
};

}  // namespace singletest
