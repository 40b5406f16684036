// The motion-file importer: the file is read by Assimp from memory, after its format was recognised from its first
// bytes, and copied into a MotionData; nodes are made from that with the host's stock objects and controllers.
#include <orvane/importer.h>

#include <orvane/control.h>
#include <orvane/core.h>
#include <orvane/decomp.h>
#include <orvane/ids.h>
#include <orvane/hostfile.h>
#include <orvane/interval.h>
#include <orvane/stdctrl.h>
#include <orvane/stdobjects.h>

#include "importnodes.h"

#include <assimp/Importer.hpp>
#include <assimp/MemoryIOWrapper.h>
#include <assimp/scene.h>

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>

namespace OrvaneSDK {

namespace {

// Set and cleared by ImportMotionFile alone; callers of ReadMotionFile and ParseMotion get the
// text through their own error argument.
std::wstring lastError;

// The error pointer may be null when the caller does not want the text.
bool Fail(std::wstring* error, const std::wstring& text)
{
    if (error)
        *error = text;
    return false;
}

// The Assimp format hint of the bytes, or nullptr when they are none of the formats read here.
const char* DetectFormat(const unsigned char* p, std::size_t n)
{
    // Binary glTF starts with these four bytes exactly, so it is tested before a byte-order mark
    // and white space are skipped for the text formats.
    if (n >= 4 && std::memcmp(p, "glTF", 4) == 0)
        return "glb";
    std::size_t i = 0;
    if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
        i = 3;  // UTF-8 byte-order mark
    while (i < n && (p[i] == ' ' || p[i] == '\t' || p[i] == '\r' || p[i] == '\n'))
        ++i;
    // Only the first 4096 bytes after the white space are searched, which keeps the test cheap on
    // large files; a marker word further on is not seen. Below, rfind(text, 0) == 0 means "starts
    // with".
    const std::string head(reinterpret_cast<const char*>(p + i), std::min<std::size_t>(n - i, 4096));
    if (head.rfind("HIERARCHY", 0) == 0)
        return "bvh";
    if (head.rfind("<", 0) == 0 && head.find("COLLADA") != std::string::npos)
        return "dae";
    if (head.rfind("{", 0) == 0 && head.find("\"asset\"") != std::string::npos)
        return "gltf";
    return nullptr;
}

Point3 ToPoint(const aiVector3D& v) { return Point3(v.x, v.y, v.z); }

// Assimp matrices act on column vectors; the host's on row vectors: the host's rows are Assimp's columns.
Matrix3 ToMatrix(const aiMatrix4x4& m)
{
    return Matrix3(Point3(m.a1, m.b1, m.c1), Point3(m.a2, m.b2, m.c2), Point3(m.a3, m.b3, m.c3),
                   Point3(m.a4, m.b4, m.c4));
}

// Goes through a matrix, transposed as in ToMatrix, instead of copying x, y, z and w, so that the
// host's own Quat constructor settles which way its quaternions turn.
Quat ToQuat(const aiQuaternion& q)
{
    const aiMatrix3x3 r = q.GetMatrix();
    Matrix3 m(Point3(r.a1, r.b1, r.c1), Point3(r.a2, r.b2, r.c2), Point3(r.a3, r.b3, r.c3), Point3(0, 0, 0));
    return Quat(m);
}

bool Finite(const aiVector3D& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool Finite(const aiQuaternion& q)
{
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

// Serves vector and quaternion keys alike through the Finite overloads. With n = 0 the pointer is
// not touched, so it may be null.
template <class Key>
bool KeysFinite(const Key* keys, unsigned n)
{
    for (unsigned i = 0; i < n; ++i)
        if (!std::isfinite(keys[i].mTime) || !Finite(keys[i].mValue))
            return false;
    return true;
}

// The value of a key track at time t: the key at t, linear (spherical) between keys, held before and after.
aiVector3D Sample(const aiVectorKey* k, unsigned n, double t, const aiVector3D& rest)
{
    // A part without keys takes the value from the node's own transform, which the caller passes
    // as rest.
    if (n == 0)
        return rest;
    if (t <= k[0].mTime)
        return k[0].mValue;
    // Finds the first key at or after t, so the keys must be in ascending time. With keys 0 at
    // tick 0 and 8 at tick 10, t = 2.5 gives u = 0.25 and the value 2.
    for (unsigned i = 1; i < n; ++i)
        if (t <= k[i].mTime) {
            const double span = k[i].mTime - k[i - 1].mTime;
            const float u = span > 0 ? static_cast<float>((t - k[i - 1].mTime) / span) : 1.0f;
            return k[i - 1].mValue + (k[i].mValue - k[i - 1].mValue) * u;
        }
    return k[n - 1].mValue;
}

aiQuaternion Sample(const aiQuatKey* k, unsigned n, double t, const aiQuaternion& rest)
{
    if (n == 0)
        return rest;
    if (t <= k[0].mTime)
        return k[0].mValue;
    for (unsigned i = 1; i < n; ++i)
        if (t <= k[i].mTime) {
            const double span = k[i].mTime - k[i - 1].mTime;
            const float u = span > 0 ? static_cast<float>((t - k[i - 1].mTime) / span) : 1.0f;
            aiQuaternion out;
            // Interpolate turns along the arc between the two keys; normalizing removes rounding
            // drift, since GetMatrix in ToQuat expects a unit quaternion.
            aiQuaternion::Interpolate(out, k[i - 1].mValue, k[i].mValue, u);
            return out.Normalize();
        }
    return k[n - 1].mValue;
}

// The motion formats read here are Y-up (Assimp brings Collada files to Y-up too); the host's world is Z-up. The
// top bones are turned a quarter turn about X: (x, y, z) becomes (x, -z, y). Their children stay in their frames.
void ToZUp(MotionBone& b)
{
    // The rows are the images of the axes: Y goes to (0, 0, 1) and Z to (0, -1, 0), so the point
    // (1, 2, 3) becomes (1, -3, 2).
    const Matrix3 yToZ(Point3(1, 0, 0), Point3(0, 0, 1), Point3(0, -1, 0), Point3(0, 0, 0));
    // With row vectors the right-hand factor acts last, so the bone's own transform comes first
    // and then the turn, which moves its translation as well.
    b.rest = b.rest * yToZ;
    for (MotionKey& k : b.keys) {
        // The rotation is turned as a matrix so that it follows the same order of multiplication
        // as the rest pose. The scale stays as it is, because it acts in the bone's own axes
        // before the rotation.
        Matrix3 r;
        k.rotation.MakeMatrix(r);
        r = r * yToZ;
        k.rotation = Quat(r).Normalize();
        k.position = k.position * yToZ;
    }
}

// The key tracks of one bone, each with its own animation's ticks per second.
struct Track {
    // These pointers lead into the scene that the Assimp importer owns, so a Track must not
    // outlive the importer in ParseMotion.
    const aiVectorKey* pos = nullptr;
    unsigned numPos = 0;
    double posRate = 25.0;
    const aiQuatKey* rot = nullptr;
    unsigned numRot = 0;
    double rotRate = 25.0;
    const aiVectorKey* scl = nullptr;
    unsigned numScl = 0;
    double sclRate = 25.0;
};

// Node names and channel names both pass through this conversion, so they can be compared as map
// keys.
std::wstring Wide(const char* s) { return QString::fromUtf8(s).toStdWString(); }

// Whether a node of the file is left out: a BVH end site (it marks where the last bone ends; it is no joint), or,
// without skin, a node that only carries meshes (no children, not animated).
bool LeftOut(const aiNode* node, bool bvh, bool skin, const std::map<std::wstring, Track>& tracks)
{
    // A node with children stays whatever else it is, since its children need it as their parent.
    if (node->mNumChildren != 0)
        return false;
    // Assimp's BVH reader gives end sites names with this prefix; in other formats such a name is
    // an ordinary joint and is kept.
    const std::string name(node->mName.C_Str());
    if (bvh && name.rfind("EndSite_", 0) == 0)
        return true;
    return !skin && node->mNumMeshes > 0 && tracks.find(Wide(name.c_str())) == tracks.end();
}

void CollectBones(const aiNode* node, int parent, bool bvh, bool skin, const std::map<std::wstring, Track>& tracks,
                  MotionData& out, int depth)
{
    // Reaching the bone limit stops the walk, and ParseMotion then refuses the file. The depth
    // limit bounds the recursion, and nodes below it are left out.
    if (!node || out.bones.size() >= kMaxMotionBones || depth > 1024)
        return;
    if (LeftOut(node, bvh, skin, tracks))
        return;
    MotionBone b;
    b.name = Wide(node->mName.C_Str());
    b.parent = parent;
    b.rest = ToMatrix(node->mTransformation);
    // A bone is added before its children, so a parent's index is always lower than its child's.
    // CreateMissingNodes relies on this order.
    out.bones.push_back(std::move(b));
    // An index is passed down, not a reference, because adding children can reallocate the vector.
    const int self = static_cast<int>(out.bones.size()) - 1;
    for (unsigned i = 0; i < node->mNumChildren; ++i)
        CollectBones(node->mChildren[i], self, bvh, skin, tracks, out, depth + 1);
}

// Assimp reads from memory under a made-up file name, which its messages give: they name the user's file instead.
std::wstring NameTheFile(const std::string& message, const std::wstring& fileName)
{
    QString text = QString::fromUtf8(message.c_str());
    const QString magic = QStringLiteral(AI_MEMORYIO_MAGIC_FILENAME);
    const QString name = QString::fromStdWString(fileName);
    // The search goes on behind the inserted name, so a user's file name that itself contains the
    // made-up name cannot cause an endless loop.
    for (int at = text.indexOf(magic); at >= 0; at = text.indexOf(magic, at + name.size())) {
        int end = at + magic.size();
        // The made-up name carries the format hint as its extension.
        if (end < text.size() && text[end] == '.')
            for (++end; end < text.size() && text[end].isLetterOrNumber();)
                ++end;
        text.replace(at, end - at, name);
    }
    return text.trimmed().toStdWString();
}

}  // namespace

// One object for the whole process: the script functions write it and ImportMotionFile reads it.
// ReadMotionFile and ParseMotion see only the options they are given.
MotionImportSettings& GetMotionImportSettings()
{
    static MotionImportSettings settings;
    return settings;
}

bool ParseMotion(const void* data, std::size_t size, MotionData& out, std::wstring* error,
                 const MotionReadOptions& options)
{
    // Cleared first, and again on the later failures that follow filling it, so out is empty
    // whenever the result is false.
    out = MotionData();
    if (!data || size == 0)
        return Fail(error, L"The motion file is empty.");
    if (size > kMaxMotionFileSize)
        return Fail(error, L"The motion file is too large.");
    const char* format = DetectFormat(static_cast<const unsigned char*>(data), size);
    if (!format)
        return Fail(error, L"The file is no BVH, glTF 2.0 or Collada motion file.");

    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFileFromMemory(data, size, 0, format);
    // The flags argument 0 above asks for no post-processing, so the node tree stays as the
    // format's reader built it. The importer owns the scene, so nothing may point into it after
    // this function returns.
    if (!scene || !scene->mRootNode) {
        const std::wstring name = options.fileName.empty() ? std::wstring(L"the motion file") : options.fileName;
        return Fail(error, L"The motion file is damaged: " + NameTheFile(importer.GetErrorString(), name));
    }
    const bool bvh = std::strcmp(format, "bvh") == 0;

    // The tracks of the first animation, or of every one (later layers replace earlier tracks).
    std::map<std::wstring, Track> tracks;
    // Without baking, at most one animation is read; a file with no animations gives 0 layers and
    // still yields a skeleton at rest.
    const unsigned layers = !scene->mAnimations ? 0
                            : options.bakeAnimationLayers ? scene->mNumAnimations
                                                          : std::min(scene->mNumAnimations, 1u);
    for (unsigned a = 0; a < layers; ++a) {
        const aiAnimation* anim = scene->mAnimations[a];
        if (!anim)
            continue;
        // A missing rate is taken as 25 ticks per second, so a key at tick 50 falls at 2 seconds.
        const double rate = anim->mTicksPerSecond > 0 ? anim->mTicksPerSecond : 25.0;
        for (unsigned i = 0; i < anim->mNumChannels && anim->mChannels; ++i) {
            const aiNodeAnim* c = anim->mChannels[i];
            // One bad key refuses the whole file: a NaN time would break the ordering that
            // std::sort and Sample need.
            if (!c || !KeysFinite(c->mPositionKeys, c->mNumPositionKeys) ||
                !KeysFinite(c->mRotationKeys, c->mNumRotationKeys) ||
                !KeysFinite(c->mScalingKeys, c->mNumScalingKeys)) {
                return Fail(error, L"The motion file holds keys that are not numbers.");
            }
            // The entry is made even for a channel without keys, so LeftOut counts that node as
            // animated. Each part is replaced by itself: a later layer with only rotation keys
            // leaves the earlier layer's positions in place.
            Track& t = tracks[Wide(c->mNodeName.C_Str())];
            if (c->mNumPositionKeys > 0) {
                t.pos = c->mPositionKeys;
                t.numPos = c->mNumPositionKeys;
                t.posRate = rate;
            }
            if (c->mNumRotationKeys > 0) {
                t.rot = c->mRotationKeys;
                t.numRot = c->mNumRotationKeys;
                t.rotRate = rate;
            }
            if (c->mNumScalingKeys > 0) {
                t.scl = c->mScalingKeys;
                t.numScl = c->mNumScalingKeys;
                t.sclRate = rate;
            }
        }
    }

    CollectBones(scene->mRootNode, -1, bvh, options.skin, tracks, out, 0);
    // CollectBones stops at the limit, so a full list cannot be told from a cut one, and a count
    // equal to the limit is refused too.
    if (out.bones.empty() || out.bones.size() >= kMaxMotionBones) {
        out = MotionData();
        return Fail(error, L"The motion file holds no skeleton, or one too large.");
    }

    // Tells whether start and end hold a first key's time yet. Without it, a motion from 1 to 2
    // seconds would be reported as starting at 0.
    bool any = false;
    // Times beyond about 12 hours at 4800 ticks per second do not fit a TimeValue and are refused.
    const double maxSeconds = 2.0e8 / TIME_TICKSPERSEC;
    // Builds each bone's keys at the union of its three parts' key times; a bone without a track
    // keeps its rest pose and no keys.
    for (MotionBone& b : out.bones) {
        auto it = tracks.find(b.name);
        if (it == tracks.end())
            continue;
        const Track& c = it->second;
        // Seconds are the common unit, because the parts can come from animations with different
        // rates: tick 25 at rate 25 and tick 30 at rate 30 are both 1 second and become one entry.
        // The sort must come before unique, which only removes neighbours.
        std::vector<double> times;  // seconds
        for (unsigned i = 0; i < c.numPos; ++i) times.push_back(c.pos[i].mTime / c.posRate);
        for (unsigned i = 0; i < c.numRot; ++i) times.push_back(c.rot[i].mTime / c.rotRate);
        for (unsigned i = 0; i < c.numScl; ++i) times.push_back(c.scl[i].mTime / c.sclRate);
        std::sort(times.begin(), times.end());
        times.erase(std::unique(times.begin(), times.end()), times.end());
        aiVector3D restPos, restScale;
        aiQuaternion restRot;
        // Supplies the values for the parts that have no keys of their own. The node is found
        // again by name, since a MotionBone holds no link to it.
        if (const aiNode* n = scene->mRootNode->FindNode(QString::fromStdWString(b.name).toUtf8().constData()))
            n->mTransformation.Decompose(restScale, restRot, restPos);
        for (double seconds : times) {
            // The negated test also refuses a NaN, and it runs before the rounding so that lround
            // never sees a huge value.
            if (!(std::fabs(seconds) < maxSeconds)) {
                out = MotionData();
                return Fail(error, L"The motion file holds a key time out of range.");
            }
            MotionKey k;
            k.time = static_cast<TimeValue>(std::lround(seconds * TIME_TICKSPERSEC));
            // Times closer than a tick can round to the same one: 0.5 and 0.50001 seconds both
            // give 2400 at 4800 ticks per second. The first is kept, so key times strictly
            // increase.
            if (!b.keys.empty() && b.keys.back().time == k.time)
                continue;
            // Multiplying by the part's own rate turns the seconds back into that track's ticks,
            // the unit of its key times.
            k.position = ToPoint(Sample(c.pos, c.numPos, seconds * c.posRate, restPos));
            k.rotation = ToQuat(Sample(c.rot, c.numRot, seconds * c.rotRate, restRot));
            k.scale = ToPoint(Sample(c.scl, c.numScl, seconds * c.sclRate, restScale));
            if (!any) {
                out.start = out.end = k.time;
                any = true;
            }
            out.start = std::min(out.start, k.time);
            out.end = std::max(out.end, k.time);
            b.keys.push_back(k);
        }
    }
    // Runs once the keys are complete, because ToZUp turns the rest pose and the keys together.
    // Bones with a parent are stored relative to it and so follow the turn.
    for (MotionBone& b : out.bones)
        if (b.parent < 0)
            ToZUp(b);
    return true;
}

bool ReadMotionFile(const std::wstring& path, MotionData& out, std::wstring* error, const MotionReadOptions& options)
{
    out = MotionData();
    std::wstring why;
    std::uint64_t size = 0;
    if (!OrvaneSDK::CheckPlainFile(path, why, &size))
        return Fail(error, L"The motion file cannot be read: " + why);
    // Checked before the file is loaded, so an oversized file is never read into memory;
    // ParseMotion checks the bytes actually read.
    if (size > static_cast<std::uint64_t>(kMaxMotionFileSize))
        return Fail(error, L"The motion file is too large: " + path);
    std::vector<std::uint8_t> bytes;
    if (!OrvaneSDK::ReadWholeFile(path, bytes, why))
        return Fail(error, L"The motion file cannot be read: " + why);
    // A copy that adds the path, which ParseMotion puts into Assimp's messages.
    MotionReadOptions named = options;
    named.fileName = path;
    if (!ParseMotion(bytes.data(), bytes.size(), out, error, named)) {
        // The path is added only when the message does not name the file already, as one passed
        // through NameTheFile usually does.
        if (error && error->find(path) == std::wstring::npos)
            *error += L" (" + path + L")";
        return false;
    }
    return true;
}

namespace {

// Walks down through the sub-controllers, because a compound controller such as the Euler rotation
// keeps its keys in its parts. The depth limit bounds the recursion.
void DropKeys(Animatable* a, int depth = 0)
{
    if (!a || depth > 8)
        return;
    a->DeleteKeys(TRACK_DOALL);
    for (int i = 0; i < a->NumSubs(); ++i)
        DropKeys(a->SubAnim(i), depth + 1);
}

}  // namespace

bool SetMotionBone(INode* node, const MotionBone& b)
{
    Interface* ip = GetCOREInterface();
    if (!ip || !node)
        return false;
    auto* prs = static_cast<Control*>(ip->CreateInstance(CTRL_MATRIX3_CLASS_ID, PRS_CONTROL_CLASS_ID));
    auto* pos = static_cast<Control*>(ip->CreateInstance(CTRL_POSITION_CLASS_ID, IPOS_CONTROL_CLASS_ID));
    auto* rot = static_cast<Control*>(ip->CreateInstance(CTRL_ROTATION_CLASS_ID, EULER_XYZ_CLASS_ID));
    auto* scl = static_cast<Control*>(ip->CreateInstance(CTRL_SCALE_CLASS_ID, BEZIER_SCALE_CLASS_ID));
    // The node has not been touched yet, so a failure leaves its old controller in place; the
    // controllers that were made belong to nobody and are deleted here.
    if (!prs || !pos || !rot || !scl) {
        for (Control* c : {prs, pos, rot, scl})
            if (c)
                c->DeleteThis();
        return false;
    }
    node->SetTMController(prs);
    prs->SetPositionController(pos);
    prs->SetRotationController(rot);
    prs->SetScaleController(scl);
    // The controllers take the node's placement (and any keys of its old controller) when they are assigned: the
    // keys go, and the file's values and keys come after.
    DropKeys(prs);
    // Splits the rest matrix into translation, rotation and scale. The factor f is -1 for a
    // mirrored matrix, and multiplying it into the scale keeps the mirroring: scale (2, 2, 2)
    // becomes (-2, -2, -2).
    AffineParts ap;
    decomp_affine(b.rest, &ap);
    Point3 p = ap.t;
    Quat q = ap.q;
    ScaleValue s(ap.k * ap.f, ap.u);
    // A part whose keys all hold one value is set without keys (most joints of a capture only turn).
    bool movePos = false, moveRot = false, moveScl = false;
    // Each key is compared with the first, so a single key, or a track that stays constant, sets
    // none of the flags.
    for (const MotionKey& k : b.keys) {
        movePos |= !(k.position == b.keys.front().position);
        moveRot |= !(k.rotation == b.keys.front().rotation);
        moveScl |= !(k.scale == b.keys.front().scale);
    }
    // With keys, the first one replaces the rest value, so a part that does not move still gets
    // the file's keyed value.
    if (!b.keys.empty()) {
        p = b.keys.front().position;
        q = b.keys.front().rotation;
        s = ScaleValue(b.keys.front().scale);
    }
    {
        // Animation is switched off so that these base values are set without making keys at time
        // 0. The block ends this scope before the next one switches it on.
        OrvaneSDK::AnimateScope off(false);
        pos->SetValue(0, &p, 1, CTRL_ABSOLUTE);
        rot->SetValue(0, &q, 1, CTRL_ABSOLUTE);
        scl->SetValue(0, &s, 1, CTRL_ABSOLUTE);
    }
    OrvaneSDK::AnimateScope on(true);
    for (const MotionKey& k : b.keys) {
        Point3 kp = k.position;
        Quat kq = k.rotation;
        ScaleValue ks(k.scale);
        if (movePos)
            pos->SetValue(k.time, &kp, 1, CTRL_ABSOLUTE);
        if (moveRot)
            rot->SetValue(k.time, &kq, 1, CTRL_ABSOLUTE);
        if (moveScl)
            scl->SetValue(k.time, &ks, 1, CTRL_ABSOLUTE);
    }
    return true;
}

namespace {

// Makes the nodes of the bones that have none in nodes (null entries), parented to their bone's parent's node.
bool CreateMissingNodes(const MotionData& motion, std::vector<INode*>& nodes, INodeTab& created)
{
    Interface* ip = GetCOREInterface();
    if (!ip)
        return false;
    // Holds only the nodes made by this call, so undoing a failure never deletes a node that the
    // caller put into nodes.
    std::vector<INode*> made;
    auto dropAll = [&] {
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            ip->DeleteNode(*it, FALSE);
    };
    for (std::size_t i = 0; i < motion.bones.size(); ++i) {
        if (nodes[i])
            continue;
        INode* node = NewPointNode(ip);
        if (!node) {
            dropAll();
            return false;
        }
        node->SetName(motion.bones[i].name.c_str());
        // Recorded before its controllers are set, so that dropAll removes this node too if that
        // step fails.
        made.push_back(node);
        if (!SetMotionBone(node, motion.bones[i])) {
            dropAll();
            return false;
        }
        nodes[i] = node;
    }
    // A second pass, when each entry of nodes is filled. Only nodes made here are attached; one
    // that was merged keeps the parent it has, though it may receive new children.
    for (std::size_t i = 0; i < motion.bones.size(); ++i) {
        const int parent = motion.bones[i].parent;
        if (parent >= 0 && parent < static_cast<int>(i) &&
            std::find(made.begin(), made.end(), nodes[i]) != made.end())
            nodes[parent]->AttachChild(nodes[i], 0);
    }
    // Appended only after everything succeeded, so a failure leaves created as it was. Merged
    // nodes are not in it.
    for (INode* n : made)
        created.Append(n);
    return true;
}

}  // namespace

bool CreateMotionNodes(const MotionData& motion, INodeTab& created)
{
    // With nothing but null entries, each bone gets a new node, and created receives them in bone
    // order.
    std::vector<INode*> nodes(motion.bones.size(), nullptr);
    return CreateMissingNodes(motion, nodes, created);
}

const std::wstring& GetLastMotionImportError() { return lastError; }

bool ImportMotionFile(const std::wstring& path, INodeTab& created)
{
    const MotionImportSettings& settings = GetMotionImportSettings();
    MotionReadOptions options;
    options.skin = settings.skin;
    options.bakeAnimationLayers = settings.bakeAnimationLayers;
    MotionData motion;
    if (!ReadMotionFile(path, motion, &lastError, options))
        return false;
    // A null entry means that the bone still needs a node; in create mode they all stay null.
    std::vector<INode*> nodes(motion.bones.size(), nullptr);
    if (settings.mode == MotionImportSettings::Mode::Merge) {
        Interface* ip = GetCOREInterface();
        // A node taken by an earlier bone is not used twice: of two bones with the same name, the
        // second gets a new node. A bone whose controllers could not be set also falls through to
        // a new node.
        for (std::size_t i = 0; ip && i < motion.bones.size(); ++i)
            if (INode* n = ip->GetINodeByName(motion.bones[i].name.c_str()))
                if (std::find(nodes.begin(), nodes.end(), n) == nodes.end() && SetMotionBone(n, motion.bones[i]))
                    nodes[i] = n;
    }
    if (!CreateMissingNodes(motion, nodes, created)) {
        lastError = L"The motion's nodes could not be created.";
        return false;
    }
    lastError.clear();
    return true;
}

}  // namespace OrvaneSDK
