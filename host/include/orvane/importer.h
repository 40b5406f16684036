// The host's importer of motion files: a skeleton with its animation, read from a BVH, glTF 2.0 (text or binary)
// or Collada file, the format found by the content (never by the name).
//
// ParseMotion reads bytes into a plain MotionData (no scene needed): one bone per joint of the file in parent-first
// order, with its rest transform and its keys. Every count is bounded by what the bytes can hold; a damaged or
// truncated file, a file of another format, or one without any joint is refused with a one-line error and an empty
// result. CreateMotionNodes makes one scene node per bone (a point helper, named and parented as in the file) whose
// transform controller is position XYZ / Euler XYZ / Bezier scale, keyed at every key of the file (times in host
// ticks); a part whose keys all hold one value gets that value without keys, and a bone without keys keeps its rest
// transform. Rotations and positions are the file's local values as they
// stand: no axis or unit conversion. The core interface's ImportFromFile uses ImportMotionFile when the host
// program installed no importer of its own.
#pragma once

#include <orvane/matrix3.h>
#include <orvane/node.h>
#include <orvane/point.h>
#include <orvane/quat.h>

#include <cstddef>
#include <string>
#include <vector>

namespace OrvaneSDK {

struct MotionKey {
    TimeValue time = 0;  // host ticks
    Point3 position;
    Quat rotation;       // in the host's sense (Quat::MakeMatrix gives the local rotation matrix)
    Point3 scale{1.0f, 1.0f, 1.0f};
};

struct MotionBone {
    std::wstring name;
    int parent = -1;            // index of an earlier bone, or -1
    Matrix3 rest;               // local transform (host rows: X, Y, Z axes, translation)
    std::vector<MotionKey> keys;  // sorted by time
};

struct MotionData {
    std::vector<MotionBone> bones;
    TimeValue start = 0, end = 0;  // the animation's range in ticks (both 0 without keys)
};

// The largest file the importer reads, and the most bones it accepts.
inline constexpr std::size_t kMaxMotionFileSize = 256u << 20;
inline constexpr std::size_t kMaxMotionBones = 4096;

// False with *error set (and out empty) for bytes that are not one well-formed motion file.
bool ParseMotion(const void* data, std::size_t size, MotionData& out, std::wstring* error = nullptr);
// The whole file through ParseMotion; a file that cannot be read is refused the same way.
bool ReadMotionFile(const std::wstring& path, MotionData& out, std::wstring* error = nullptr);
// Creates the nodes of motion in the scene (appended to created, parent-first). False, creating nothing, without a
// core interface or when a controller class is missing.
bool CreateMotionNodes(const MotionData& motion, INodeTab& created);
// ReadMotionFile, then CreateMotionNodes. The error of the last call that failed stays readable through
// GetLastMotionImportError ("" after a success).
bool ImportMotionFile(const std::wstring& path, INodeTab& created);
const std::wstring& GetLastMotionImportError();

}  // namespace OrvaneSDK
