/*
 * Stores constraint values in fixed little-endian chunks, averages weighted target matrices, and
 * passes work on to an optional sub-controller. Saving turns a value into a byte array before it
 * opens a chunk; loading checks the chunk length and the bytes before it touches the caller's
 * variable. A blend takes each matrix apart, keeps running sums for position and scale and a
 * running slerp for the rotations, and divides by the total weight only when an average is asked
 * for. The sub-controller helpers accept a null controller, so callers need not test for one, and
 * changes to the reference are announced to the owner's dependents.
 */
#include "controllers/constraintcommon.h"

#include "gimbalproxy.h"
#include "maths.h"
#include "qtutils.h"

#include <orvane/classdesc.h>
#include <orvane/core.h>
#include <orvane/node.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace Veltrik::Constraints {

namespace {

// Shifting out one byte at a time fixes the file order whatever the host's byte order: 0x01020304
// is stored as 04 03 02 01.
void PutU32(unsigned char* out, std::uint32_t v)
{
    out[0] = static_cast<unsigned char>(v & 0xFF);
    out[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
    out[2] = static_cast<unsigned char>((v >> 16) & 0xFF);
    out[3] = static_cast<unsigned char>((v >> 24) & 0xFF);
}

// Each byte is widened before its shift, so a top byte of 0x80 or more never shifts into the sign
// bit of an int.
std::uint32_t GetU32(const unsigned char* in)
{
    return static_cast<std::uint32_t>(in[0]) | (static_cast<std::uint32_t>(in[1]) << 8) |
           (static_cast<std::uint32_t>(in[2]) << 16) | (static_cast<std::uint32_t>(in[3]) << 24);
}

// The bit pattern is copied with memcpy, not converted, so GetFloat gets back exactly the same
// float, including NaN and infinity; refusing those is left to the FromBytes functions.
void PutFloat(unsigned char* out, float f)
{
    std::uint32_t v = 0;
    std::memcpy(&v, &f, sizeof v);
    PutU32(out, v);
}

float GetFloat(const unsigned char* in)
{
    const std::uint32_t v = GetU32(in);
    float f = 0.0f;
    std::memcpy(&f, &v, sizeof f);
    return f;
}

// Reads the whole open chunk, which must hold exactly size bytes.
IOResult ReadExactly(ILoad* iload, void* buf, ULONG size)
{
    // A chunk that is too long is refused just like one that is too short, so a changed layout
    // needs its own chunk id or its own reader.
    if (!iload || iload->CurChunkLength() != size)
        return IO_ERROR;
    ULONG read = 0;
    const IOResult res = iload->Read(buf, size, &read);
    if (res != IO_OK)
        return res;
    // A short read can still report IO_OK, so the count is compared too. The buffer may then be
    // partly filled, which is why the callers read into local arrays.
    return read == size ? IO_OK : IO_ERROR;
}

}  // namespace

// ---------------------------------------------------------------- byte layouts
void MatrixToBytes(const Matrix3& m, unsigned char out[52])
{
    // Element (r, c) lies at byte 4 * (3 * r + c): row 3, column 0 starts at byte 36, and the
    // twelve floats end at 48, where the flags follow.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            PutFloat(out + 4 * (3 * r + c), m[r][c]);
    PutU32(out + 48, m.GetIdentFlags());
}

// out is assigned only after all twelve floats have proved finite, so a refused matrix leaves the
// caller's value as it was.
bool MatrixFromBytes(const unsigned char in[52], Matrix3& out)
{
    Matrix3 m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) {
            const float f = GetFloat(in + 4 * (3 * r + c));
            if (!std::isfinite(f))
                return false;
            m[r][c] = f;
        }
    // The flags the values bear out, and of those only the ones the file claims.
    m.SetIdentFlags(0);
    m.ValidateFlags();
    const DWORD valid = m.GetIdentFlags();
    // The AND drops a flag the file claims but the values do not show, and leaves off one the
    // values show but the file does not claim.
    m.SetIdentFlags(valid & static_cast<DWORD>(GetU32(in + 48)));
    out = m;
    return true;
}

void ScaleValueToBytes(const ScaleValue& sv, unsigned char out[28])
{
    PutFloat(out + 0, sv.s.x);
    PutFloat(out + 4, sv.s.y);
    PutFloat(out + 8, sv.s.z);
    PutFloat(out + 12, sv.q.x);
    PutFloat(out + 16, sv.q.y);
    PutFloat(out + 20, sv.q.z);
    PutFloat(out + 24, sv.q.w);
}

// The order must match ScaleValueToBytes: three factors, then the quaternion as x, y, z, w. The
// quaternion is taken as stored, without normalizing, and out changes only when all seven numbers
// are finite.
bool ScaleValueFromBytes(const unsigned char in[28], ScaleValue& out)
{
    float f[7];
    for (int i = 0; i < 7; ++i) {
        f[i] = GetFloat(in + 4 * i);
        if (!std::isfinite(f[i]))
            return false;
    }
    out.s = Point3(f[0], f[1], f[2]);
    out.q = Quat(f[3], f[4], f[5], f[6]);
    return true;
}

// ---------------------------------------------------------------- chunks
IOResult WriteBytesChunk(ISave* isave, USHORT id, const void* data, ULONG size)
{
    if (!isave)
        return IO_ERROR;
    ULONG written = 0;
    isave->BeginChunk(id);
    const IOResult res = isave->Write(data, size, &written);
    // The chunk is closed before the result is looked at, so a failed write still leaves
    // BeginChunk and EndChunk paired.
    isave->EndChunk();
    if (res != IO_OK)
        return res;
    return written == size ? IO_OK : IO_ERROR;
}

// A value the readers would refuse (a number that is not finite) is not written: the save fails instead.
IOResult WriteMatrixChunk(ISave* isave, USHORT id, const Matrix3& m)
{
    unsigned char bytes[52];
    MatrixToBytes(m, bytes);
    // The trial read runs before any chunk is begun, so a refused matrix adds nothing to the file.
    Matrix3 check;
    if (!MatrixFromBytes(bytes, check))
        return IO_ERROR;
    return WriteBytesChunk(isave, id, bytes, sizeof bytes);
}

IOResult WriteScaleValueChunk(ISave* isave, USHORT id, const ScaleValue& sv)
{
    unsigned char bytes[28];
    ScaleValueToBytes(sv, bytes);
    ScaleValue check;
    if (!ScaleValueFromBytes(bytes, check))
        return IO_ERROR;
    return WriteBytesChunk(isave, id, bytes, sizeof bytes);
}

// Negative values go through the unsigned cast as two's complement: -1 is stored as FF FF FF FF,
// and ReadInt casts it back to -1.
IOResult WriteIntChunk(ISave* isave, USHORT id, int value)
{
    unsigned char bytes[4];
    PutU32(bytes, static_cast<std::uint32_t>(value));
    return WriteBytesChunk(isave, id, bytes, sizeof bytes);
}

IOResult WriteByteChunk(ISave* isave, USHORT id, unsigned char value)
{
    return WriteBytesChunk(isave, id, &value, 1);
}

IOResult SaveLockByte(ISave* isave, USHORT id, bool locked)
{
    return WriteByteChunk(isave, id, locked ? 1 : 0);
}

// Any nonzero byte counts as locked, and a failed read leaves locked unchanged, so the caller's
// default survives.
IOResult ReadLockByte(ILoad* iload, bool& locked)
{
    unsigned char b = 0;
    const IOResult res = ReadByte(iload, b);
    if (res == IO_OK)
        locked = b != 0;
    return res;
}

IOResult SaveLockInt(ISave* isave, USHORT id, bool locked) { return WriteIntChunk(isave, id, locked ? 1 : 0); }

IOResult ReadLockInt(ILoad* iload, bool& locked)
{
    int v = 0;
    const IOResult res = ReadInt(iload, v);
    if (res == IO_OK)
        locked = v != 0;
    return res;
}

// Walks all remaining chunks at this level until IO_END, which counts as success. Chunks with
// another id are closed unread; if id occurs twice the last one wins, and if it is absent locked
// keeps its value. With onlyZeroOrOne set, a byte of 2 or more fails the load.
IOResult LoadLockByteOnly(ILoad* iload, USHORT id, bool& locked, bool onlyZeroOrOne)
{
    IOResult res = IO_OK;
    while ((res = iload->OpenChunk()) == IO_OK) {
        if (iload->CurChunkID() == id) {
            unsigned char b = 0;
            res = ReadByte(iload, b);
            if (res != IO_OK)
                return res;
            if (onlyZeroOrOne && b > 1)
                return IO_ERROR;
            locked = b != 0;
        }
        res = iload->CloseChunk();
        if (res != IO_OK)
            return res;
    }
    return res == IO_END ? IO_OK : res;
}

IOResult ReadMatrix(ILoad* iload, Matrix3& out)
{
    unsigned char bytes[52];
    const IOResult res = ReadExactly(iload, bytes, sizeof bytes);
    if (res != IO_OK)
        return res;
    return MatrixFromBytes(bytes, out) ? IO_OK : IO_ERROR;
}

IOResult ReadScaleValue(ILoad* iload, ScaleValue& out)
{
    unsigned char bytes[28];
    const IOResult res = ReadExactly(iload, bytes, sizeof bytes);
    if (res != IO_OK)
        return res;
    return ScaleValueFromBytes(bytes, out) ? IO_OK : IO_ERROR;
}

IOResult ReadInt(ILoad* iload, int& out)
{
    unsigned char bytes[4];
    const IOResult res = ReadExactly(iload, bytes, sizeof bytes);
    if (res != IO_OK)
        return res;
    out = static_cast<int>(GetU32(bytes));
    return IO_OK;
}

IOResult ReadByte(ILoad* iload, unsigned char& out)
{
    unsigned char b = 0;
    const IOResult res = ReadExactly(iload, &b, 1);
    if (res != IO_OK)
        return res;
    out = b;
    return IO_OK;
}

// ---------------------------------------------------------------- targets
Matrix3 TargetMatrix(INode* node, TimeValue t, Interval& valid, bool local)
{
    if (!node)
        return Matrix3();
    Matrix3 m = node->GetNodeTM(t, &valid);
    // A node's world matrix is its local one times its parent's, so multiplying by the parent's
    // inverse on the right leaves the local part: unrotated, with the node at x = 13 and the
    // parent at x = 10, it gives x = 3. Both reads take valid, because the result depends on both
    // nodes. A node without a parent keeps its world matrix.
    if (local) {
        if (INode* parent = node->GetParentNode())
            m = m * Inverse(parent->GetNodeTM(t, &valid));
    }
    return m;
}

// ---------------------------------------------------------------- the weighted blend
namespace {

// The parts of the last matrices decomposed, by their values: a target that several blends read at one time (a bone
// that two parent constraints and a transform constraint follow) is decomposed once. Answers are pure functions of
// the matrix, so the memo never goes stale; one per thread.
class DecompositionMemo {
public:
    void Decompose(const Matrix3& m, Point3& p, Quat& q, ScaleValue& k)
    {
        // The twelve floats fill exactly six 64-bit words. Keys are compared by bits, so 0.0 and
        // -0.0 count as different matrices, which costs a second decomposition but never gives a
        // wrong answer.
        float key[12];
        TMRowsToFloats(m, key);
        // Six 64-bit words mixed by multiplication: cheap next to any decomposition.
        std::uint64_t words[6];
        std::memcpy(words, key, sizeof words);
        std::uint64_t h = 0x9E3779B97F4A7C15ull;
        for (std::uint64_t w : words)
            h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        // Multiplication carries changes only toward higher bits, while the index below uses the
        // lowest six; the shift folds the high bits back down so that they count as well.
        h ^= h >> 29;
        Entry& e = entries[h % kSize];
        // Each hash has one slot. The full key is compared, so two matrices that share a slot
        // replace each other instead of getting each other's parts; used guards a slot whose key
        // was never filled.
        if (!e.used || std::memcmp(e.key, key, sizeof key) != 0) {
            if (!DecomposeTMSimple(m, e.p, e.q, e.k)) {
                DecomposeTM(m, e.p, e.q, e.k);
                // Equal factors leave the stretch axes free (the eigen solver picks them from rounding noise):
                // take the identity, as the shortcut does, so that blending them in turns no other target's
                // stretch.
                const float hi = std::max({e.k.s.x, e.k.s.y, e.k.s.z});
                const float lo = std::min({e.k.s.x, e.k.s.y, e.k.s.z});
                // The tolerance is relative to the largest factor: 2, 2, 2 takes the identity,
                // while 2, 2, 2.1 keeps its axes.
                if (hi - lo <= 1e-6f * hi)
                    e.k.q = Quat();
            }
            std::memcpy(e.key, key, sizeof key);
            e.used = true;
        }
        p = e.p;
        q = e.q;
        k = e.k;
    }

private:
    static constexpr std::uint32_t kSize = 64;
    struct Entry {
        float key[12];
        Point3 p;
        Quat q;
        ScaleValue k;
        bool used = false;
    };
    Entry entries[kSize];
};

}  // namespace

void TMBlend::Add(const Matrix3& m, float w)
{
    Point3 p;
    Quat q;
    ScaleValue k;
    static DecompositionMemo memo;
    memo.Decompose(m, p, q, k);
    AddParts(p, q, k, w);
}

// Rotations cannot be summed like positions, so each new one is slerped in by its share of the
// weight so far. From an empty blend, weights 1, 1, 2 give factors 1, 1/2, 2/4, which leaves final
// shares of 1/4, 1/4 and 1/2. With three or more rotations the order of the calls can change the
// result slightly.
void TMBlend::AddParts(const Point3& p, const Quat& q, const ScaleValue& k, float w)
{
    const double wd = w;
    // The weight is added before the factor is taken, since SlerpFactor expects a total that
    // already includes this matrix; that is what makes the first factor 1.
    weight += wd;
    const float s = SlerpFactor(wd, weight);
    for (int c = 0; c < 3; ++c) {
        position[c] += wd * p[c];
        scale[c] += wd * k.s[c];
    }
    // A share of the whole weight (the first weighted matrix) takes the rotation as it is, and the same rotation
    // blends into itself: no slerp needed for either.
    auto blendInto = [s](Quat& running, const Quat& next) {
        Quat n = next;
        if (!(std::fabs(n.LengthSquared() - 1.0f) <= 1e-6f))  // unit already (within rounding) as most come
            n.Normalize();
        // q and -q are the same rotation; taking the sign nearer to the running one makes the
        // slerp go the short way round.
        n.MakeClosest(running);
        if (s == 1.0f)
            running = n;
        else if (s != 0.0f && !(n == running))
            running = Slerp(running, n, s);  // unit length already; a factor outside 0 to 1 turns past either end
    };
    blendInto(rotation, q);
    blendInto(stretch, k.q);
}

// Weights 1 and 3 at x = 0 and x = 4 sum to 12, and 12 / 4 gives 3. A zero total weight is not
// tested here, so FiniteFloat receives the resulting NaN or infinity.
Point3 TMBlend::AveragePosition() const
{
    return Point3(FiniteFloat(position[0] / weight), FiniteFloat(position[1] / weight),
                  FiniteFloat(position[2] / weight));
}

Point3 TMBlend::AverageScale() const
{
    return Point3(FiniteFloat(scale[0] / weight), FiniteFloat(scale[1] / weight), FiniteFloat(scale[2] / weight));
}

// The share of w in the total W: 1 of 4 gives 0.25, and a weight of -1 after 3 gives -1 / 2 =
// -0.5, which turns away from the new rotation. Weights that nearly cancel make the quotient huge,
// hence the clamp.
float SlerpFactor(double w, double W)
{
    if (W == 0.0)
        return 0.0f;
    const double s = w / W;
    // NaN (infinity over infinity) has to be caught before the clamp, whose comparisons would let
    // it through.
    if (std::isnan(s))
        return 0.0f;
    return static_cast<float>(std::clamp(s, -TMBlend::kMaxSlerpFactor, TMBlend::kMaxSlerpFactor));
}

float FiniteFloat(double v) { return FiniteFloatOf(v); }

Point3 FinitePoint(const Point3& p) { return Point3(FiniteFloat(p.x), FiniteFloat(p.y), FiniteFloat(p.z)); }

Matrix3 FiniteTM(const Matrix3& m)
{
    // A finite matrix is returned as it is, with its flags; only one with a bad number has its
    // rows rebuilt.
    if (IsFinite(m))
        return m;
    Matrix3 r = m;
    for (int row = 0; row < 4; ++row)
        r.SetRow(row, FinitePoint(m.GetRow(row)));
    return r;
}

// Of the two quaternions for one rotation this picks the one on the identity's side, so q and -q
// give the same answer unless they are equally far from it.
Quat ClosestToIdentity(Quat q)
{
    q.MakeClosest(Quat());
    return Normalize(q);
}

// ---------------------------------------------------------------- relative offsets
float SafeRatio(float a, float b)
{
    // A ratio of 1 is the neutral answer wherever the division would mean nothing, including a
    // divisor smaller than 1e-6 in size.
    if (!std::isfinite(a) || !std::isfinite(b) || std::fabs(b) < 1e-6f)
        return 1.0f;
    // Two finite floats can still overflow: 1e38 / 1e-5 is infinite and also becomes 1.
    const float r = a / b;
    return std::isfinite(r) ? r : 1.0f;
}

// Each axis falls back on its own: (4, 0, 3) over (2, 5, 0) gives (2, 0, 1).
Point3 SafeRatio(const Point3& a, const Point3& b)
{
    return Point3(SafeRatio(a.x, b.x), SafeRatio(a.y, b.y), SafeRatio(a.z, b.z));
}

// ---------------------------------------------------------------- the Sub-Control
bool IsTransformController(Animatable* c)
{
    // The superclass test alone does not prove the type; the dynamic_cast does, and
    // AssignSubControl's static_cast relies on it.
    return c && c->SuperClassID() == CTRL_MATRIX3_CLASS_ID && dynamic_cast<Control*>(c) != nullptr;
}

// A null c skips the type test and is handed to ReplaceReference as it is. Dependents are notified
// only once the reference has really changed.
BOOL AssignSubControl(ReferenceTarget* owner, int refIndex, Animatable* c)
{
    if (!owner)
        return FALSE;
    if (c && !IsTransformController(c))
        return FALSE;
    if (owner->ReplaceReference(refIndex, static_cast<Control*>(c)) != REF_SUCCEED)
        return FALSE;
    owner->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    owner->NotifyDependents(FOREVER, PART_ALL, REFMSG_SUBANIM_STRUCTURE_CHANGED);
    return TRUE;
}

// m goes in as the frame the sub-controller works on and comes out with its value applied; without
// one, m and valid stay unchanged.
void EvaluateSubControl(Control* sub, TimeValue t, Matrix3& m, Interval& valid)
{
    if (sub)
        sub->GetValue(t, &m, valid, CTRL_RELATIVE);
}

Matrix3 SubControlLocalTM(Control* sub, TimeValue t, Interval& valid)
{
    Matrix3 m;
    EvaluateSubControl(sub, t, m, valid);
    return m;
}

void CopyIntoSubControl(ReferenceTarget* owner, int refIndex, Control* from)
{
    // Assigning the owner to its own reference would close a loop, so that case is skipped. A
    // controller of another kind is refused by AssignSubControl, but the change message below goes
    // out regardless; owner must not be null.
    if (from && from != owner)
        AssignSubControl(owner, refIndex, from);
    owner->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

// frameAt is called only when a gimbal proxy is requested, and at the current UI time, which is
// also the time handed to the proxy. The proxy is built on the controller from
// SubRotationController, which bypasses proxies.
Control* SubRotationOrGimbal(Control* sub, const std::function<Matrix3(TimeValue)>& frameAt)
{
    if (!sub)
        return nullptr;
    if (IsGimbalProxyRequested()) {
        const TimeValue t = Veltrik::CurrentUITime();
        const Matrix3 frame = frameAt(t);
        return GetGimbalRotationProxy(frame, SubRotationController(sub), false, t);
    }
    return sub->GetRotationController();
}

Control* SubPositionController(Control* sub) { return sub ? sub->GetPositionController() : nullptr; }
Control* SubRotationController(Control* sub) { return sub ? GetRotationControllerNoProxy(sub) : nullptr; }
Control* SubScaleController(Control* sub) { return sub ? sub->GetScaleController() : nullptr; }

BOOL SetSubPositionController(Control* sub, Control* c) { return sub ? sub->SetPositionController(c) : FALSE; }
BOOL SetSubRotationController(Control* sub, Control* c) { return sub ? sub->SetRotationController(c) : FALSE; }
BOOL SetSubScaleController(Control* sub, Control* c) { return sub ? sub->SetScaleController(c) : FALSE; }

// ip records whether the rollups are open. Both interface pointers are references: a null newIp is
// filled in for the caller too, and ip takes its value.
bool OpenMotionRollups(ClassDesc2* desc, ReferenceMaker* owner, IObjParam*& ip, IObjParam*& newIp, ULONG flags,
                       Animatable* prev)
{
    if (!(flags & BEGIN_EDIT_MOTION))
        return false;
    if (!newIp)
        newIp = GetCOREObjParam();
    // Rollups still open are ended through the owner first, before ip is overwritten and the old
    // interface lost.
    if (ip)
        owner->EndEditParams(ip, END_EDIT_REMOVEUI, nullptr);
    ip = newIp;
    desc->BeginEditParams(ip, owner, flags, prev);
    return true;
}

// A null ip means nothing is open, so a second close does nothing and answers false. The UI is
// removed whatever flags say, and ip is cleared only after the descriptor has finished.
bool CloseMotionRollups(ClassDesc2* desc, ReferenceMaker* owner, IObjParam*& ip, IObjParam*& endIp, ULONG flags,
                        Animatable* next)
{
    if (!ip)
        return false;
    if (!endIp)
        endIp = ip;
    desc->EndEditParams(endIp, owner, flags | END_EDIT_REMOVEUI, next);
    ip = nullptr;
    return true;
}

void SubBeginEditParams(Control* sub, IObjParam* ip, ULONG flags, Animatable* prev)
{
    if (sub)
        sub->BeginEditParams(ip, flags, prev);
}

// The flags are forwarded unchanged; unlike CloseMotionRollups, this does not add
// END_EDIT_REMOVEUI.
void SubEndEditParams(Control* sub, IObjParam* ip, ULONG flags, Animatable* next)
{
    if (sub)
        sub->EndEditParams(ip, flags, next);
}

}  // namespace Veltrik::Constraints
