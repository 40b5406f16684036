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
// program installed no importer of its own; it follows the importer's settings, which scripts set with
// ZorvexImporterSetParam "Mode" "create" (also "Skin" and "BakeAnimationLayers"; ZorvexImporterGetParam reads
// them back). Messages about a file name the file, never Assimp's in-memory stand-in for it.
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

// How a file is read. skin: also the nodes that carry the file's meshes (the importer makes no geometry: they
// come in as plain nodes); without it only the skeleton is read. bakeAnimationLayers: every animation of the file
// is a layer of one motion, baked into one set of keys (a later layer's track of a bone's position, rotation or
// scale replaces an earlier one's); without it only the first animation is read. fileName: the name the
// messages give the bytes (empty: "the motion file").
struct MotionReadOptions {
    bool skin = true;
    bool bakeAnimationLayers = false;
    std::wstring fileName;
};

// The importer's settings, process-wide, as ImportMotionFile uses them. Mode: Create makes a node for every bone;
// Merge puts a bone's motion on the scene's node of the same name (its transform controller replaced by a fresh
// position XYZ / Euler XYZ / Bezier scale one) and makes nodes only for the other bones.
struct MotionImportSettings {
    enum class Mode { Create, Merge };
    Mode mode = Mode::Create;
    bool skin = true;
    bool bakeAnimationLayers = false;
};
MotionImportSettings& GetMotionImportSettings();

// The largest file the importer reads, and the most bones it accepts.
inline constexpr std::size_t kMaxMotionFileSize = 256u << 20;
inline constexpr std::size_t kMaxMotionBones = 4096;

// False with *error set (and out empty) for bytes that are not one well-formed motion file.
bool ParseMotion(const void* data, std::size_t size, MotionData& out, std::wstring* error = nullptr,
                 const MotionReadOptions& options = {});
// The whole file through ParseMotion (options.fileName is path); a file that cannot be read is refused the same way.
bool ReadMotionFile(const std::wstring& path, MotionData& out, std::wstring* error = nullptr,
                    const MotionReadOptions& options = {});
// Creates the nodes of motion in the scene (appended to created, parent-first). False, creating nothing, without a
// core interface or when a controller class is missing.
bool CreateMotionNodes(const MotionData& motion, INodeTab& created);
// Gives node a fresh position XYZ / Euler XYZ / Bezier scale transform controller holding bone's transform (its
// first key's, else its rest) and its keys, as local values under the node's parent. The bone's name and parent
// are not used. False, node unchanged, without a core interface or a controller class.
bool SetMotionBone(INode* node, const MotionBone& bone);
// ReadMotionFile with the settings, then CreateMotionNodes (Merge: SetMotionBone on the scene's nodes of the
// bones' names, CreateMotionNodes for the rest). created gets the nodes made. The error of the last call that
// failed stays readable through GetLastMotionImportError ("" after a success).
bool ImportMotionFile(const std::wstring& path, INodeTab& created);
const std::wstring& GetLastMotionImportError();

}  // namespace OrvaneSDK
