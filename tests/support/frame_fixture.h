// A small owner with one parameter block of the types the frame's helpers deal with, and a temporary folder.
#pragma once

#include "block_owner.h"

#include <orvane/classdesc.h>
#include <orvane/hold.h>
#include <orvane/paramblock.h>
#include <orvane/ref.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace frametest {

enum : ParamID {
    p_zero = 0,     // float
    p_int = 1,
    p_bool = 2,
    p_index = 3,
    p_angle = 4,
    p_amount = 5,   // float
    p_pcnt = 6,
    p_world = 7,
    p_color = 8,
    p_point = 9,
    p_name = 10,    // string
    p_matrix = 11,
    p_weights = 12, // float tab
    p_start = 13,   // time
    p_tint = 14,    // colour with alpha
    p_file = 15,    // file name
};

inline constexpr Class_ID kOwnerID{0x7E570001, 0x1};
inline constexpr Class_ID kTargetID{0x7E570002, 0x2};

class Owner : public blocktest::BlockOwner {
public:
    Owner();
    Class_ID ClassID() override { return kOwnerID; }
};

// A plain target that sends messages on request.
class Target : public ReferenceTarget {
public:
    Class_ID ClassID() override { return kTargetID; }
    SClass_ID SuperClassID() override { return REF_TARGET_CLASS_ID; }
    void Send(RefMessage msg, PartID part = PART_ALL) { NotifyDependents(FOREVER, part, msg); }
};

// An owner (and its block) kept alive for one test.
class WithBlock : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    Owner* owner = nullptr;
    IParamBlock2* pb = nullptr;
};

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return dir; }
    std::wstring File(const std::string& name) const { return (dir / name).wstring(); }

private:
    std::filesystem::path dir;
};

}  // namespace frametest
