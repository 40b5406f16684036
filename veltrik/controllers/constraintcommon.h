// What the constraint controllers share: scene-file chunks of matrices, scale values and flags, the matrix of
// a target node, the weighted blend of several matrices, safe ratios for relative offsets, and the handling of a
// Sub-Control (an owned transform controller that supplies a node's own animation on top of a frame the
// constraint computes).
//
// Nothing here keeps state; every function accepts null pointers where it says so.
#pragma once

#include <orvane/control.h>
#include <orvane/decomp.h>
#include <orvane/iosave.h>
#include <orvane/math.h>

#include <functional>

class ClassDesc2;
class INode;
class IObjParam;

namespace Veltrik::Constraints {

// ---------------------------------------------------------------- chunks
// Byte layouts (little-endian): a matrix is 52 bytes (rows 0-3 as x, y, z floats, then the 32-bit identity-flags
// word); a scale value 28 bytes (s.x, s.y, s.z, q.x, q.y, q.z, q.w); an int 4 bytes; a flag byte 1 byte. The matrix
// and scale writers answer IO_ERROR, writing nothing, for a value with a number that is not finite (the readers
// refuse it), so that the save fails rather than write a file that does not load.
IOResult WriteBytesChunk(ISave* isave, USHORT id, const void* data, ULONG size);
IOResult WriteMatrixChunk(ISave* isave, USHORT id, const Matrix3& m);
IOResult WriteScaleValueChunk(ISave* isave, USHORT id, const ScaleValue& sv);
IOResult WriteIntChunk(ISave* isave, USHORT id, int value);
IOResult WriteByteChunk(ISave* isave, USHORT id, unsigned char value);

// Readers of the chunk that is open: IO_ERROR (out unchanged) when the chunk does not hold exactly that many bytes
// or a number in it is not finite. A matrix keeps only those identity flags of the file that its values bear out,
// so a damaged flags word cannot make a matrix pass for the identity.
IOResult ReadMatrix(ILoad* iload, Matrix3& out);
IOResult ReadScaleValue(ILoad* iload, ScaleValue& out);
IOResult ReadInt(ILoad* iload, int& out);
IOResult ReadByte(ILoad* iload, unsigned char& out);

// The byte layouts alone (for tests and for classes with chunks of their own).
void MatrixToBytes(const Matrix3& m, unsigned char out[52]);
bool MatrixFromBytes(const unsigned char in[52], Matrix3& out);
void ScaleValueToBytes(const ScaleValue& sv, unsigned char out[28]);
bool ScaleValueFromBytes(const unsigned char in[28], ScaleValue& out);

// The same chunks chosen by the value's type (a matrix or a scale value).
inline IOResult WriteValueChunk(ISave* isave, USHORT id, const Matrix3& m) { return WriteMatrixChunk(isave, id, m); }
inline IOResult WriteValueChunk(ISave* isave, USHORT id, const ScaleValue& sv)
{
    return WriteScaleValueChunk(isave, id, sv);
}
inline IOResult ReadValue(ILoad* iload, Matrix3& out) { return ReadMatrix(iload, out); }
inline IOResult ReadValue(ILoad* iload, ScaleValue& out) { return ReadScaleValue(iload, out); }

// ---------------------------------------------------------------- captured values
// The file of a constraint that keeps a local and a world value, the blend captured for its relative offset, the
// number of targets recorded with it and the track lock (as an int), in the chunks below and in that order. Chunks
// of other ids are skipped on loading; what a file lacks stays as it was.
inline constexpr USHORT kCapturedLocalChunk = 0x1001;
inline constexpr USHORT kCapturedWorldChunk = 0x1002;
inline constexpr USHORT kCapturedBlendChunk = 0x1003;
inline constexpr USHORT kCapturedCountChunk = 0x1004;
inline constexpr USHORT kCapturedLockChunk = 0x2535;
// (The lock as an int; see the track lock below.)
IOResult SaveLockInt(ISave* isave, USHORT id, bool locked);
IOResult ReadLockInt(ILoad* iload, bool& locked);

template <class V>
IOResult SaveCapturedValues(ISave* isave, const V& local, const V& world, const V& captured, int count, bool locked)
{
    IOResult res = WriteValueChunk(isave, kCapturedLocalChunk, local);
    if (res == IO_OK)
        res = WriteValueChunk(isave, kCapturedWorldChunk, world);
    if (res == IO_OK)
        res = WriteValueChunk(isave, kCapturedBlendChunk, captured);
    if (res == IO_OK)
        res = WriteIntChunk(isave, kCapturedCountChunk, count);
    if (res == IO_OK)
        res = SaveLockInt(isave, kCapturedLockChunk, locked);
    return res;
}

template <class V>
IOResult LoadCapturedValues(ILoad* iload, V& local, V& world, V& captured, int& count, bool& locked)
{
    IOResult res = IO_OK;
    while ((res = iload->OpenChunk()) == IO_OK) {
        switch (iload->CurChunkID()) {
        case kCapturedLocalChunk:
            res = ReadValue(iload, local);
            break;
        case kCapturedWorldChunk:
            res = ReadValue(iload, world);
            break;
        case kCapturedBlendChunk:
            res = ReadValue(iload, captured);
            break;
        case kCapturedCountChunk:
            res = ReadInt(iload, count);
            break;
        case kCapturedLockChunk:
            res = ReadLockInt(iload, locked);
            break;
        default:
            break;
        }
        if (res != IO_OK)
            return res;
        res = iload->CloseChunk();
        if (res != IO_OK)
            return res;
    }
    return res == IO_END ? IO_OK : res;
}

// ---------------------------------------------------------------- targets
// The matrix of a target at t: identity for null (the World target); else the node's world matrix (narrowing
// valid), and with local set that matrix relative to the node's parent (times the inverse of the parent's world
// matrix at t).
Matrix3 TargetMatrix(INode* node, TimeValue t, Interval& valid, bool local);

// ---------------------------------------------------------------- the weighted blend
// Blends matrices by weight: positions and stretch factors as weighted averages, rotations and stretch rotations
// by a running slerp with factor w / W (each made the closest sign to the running value first), so every matrix
// gets its share of the weight sum. The first matrix with a non-zero weight sets the rotations. Weights are taken as
// given, negative ones included (only their ratios matter); the sums are kept in double, so weights and positions
// near the float limit do not overflow them, and a running sum of 0 gives the factor 0. A factor past
// +-kMaxSlerpFactor (a weight of some size over a running sum near 0) is held there: the turn stays a rotation.
struct TMBlend {
    static constexpr double kMaxSlerpFactor = 1.0e6;

    double position[3] = {0.0, 0.0, 0.0};  // sum of w p
    double scale[3] = {0.0, 0.0, 0.0};     // sum of w k
    double weight = 0.0;                   // W
    Quat rotation;                         // Q
    Quat stretch;                          // U

    // Decomposes m and adds it with weight w. A rotation with a positive scale is split without the polar
    // decomposition (DecomposeTMFast); a matrix with shear or a mirror goes through DecomposeTM. Each distinct
    // matrix value is decomposed once however many blends read it in a row (a per-thread memo by value).
    void Add(const Matrix3& m, float w);
    // As Add with the parts given.
    void AddParts(const Point3& p, const Quat& q, const ScaleValue& k, float w);
    // True when the weight sum is above 0: a sum of 0 or below blends nothing.
    bool HasWeight() const { return weight > 0.0; }
    // The averages, held to the finite floats (only meaningful while HasWeight()).
    Point3 AveragePosition() const;
    Point3 AverageScale() const;
};

// The running slerp factor w / W of a weight w added to make the sum W: 0 for a sum of 0, held at
// +-TMBlend::kMaxSlerpFactor.
float SlerpFactor(double w, double W);

// A double as a finite float: NaN as 0, beyond the floats at +-the largest float.
float FiniteFloat(double v);
Point3 FinitePoint(const Point3& p);
// Every component of m finite the same way (a result that overflowed stays a number).
Matrix3 FiniteTM(const Matrix3& m);

// The quaternion normalised and made the closest sign to the identity.
Quat ClosestToIdentity(Quat q);

// ---------------------------------------------------------------- relative offsets
// Component ratios a / b for relative offsets: an axis whose captured factor is (nearly) zero has no meaningful
// change, so its ratio is 1 and the stored factor stays as it is. Never divides by zero, never gives NaN.
float SafeRatio(float a, float b);
Point3 SafeRatio(const Point3& a, const Point3& b);

// ---------------------------------------------------------------- the track lock as a chunk
// One byte, 0 unlocked, 1 locked.
IOResult SaveLockByte(ISave* isave, USHORT id, bool locked);
// Reads the open lock chunk (one byte; any non-zero value is locked). IO_ERROR, locked unchanged, for any other size.
IOResult ReadLockByte(ILoad* iload, bool& locked);
// The same lock kept as a 4-byte int by the classes that write it so.
IOResult SaveLockInt(ISave* isave, USHORT id, bool locked);
IOResult ReadLockInt(ILoad* iload, bool& locked);
// Loads a controller whose only chunk is its lock byte (chunk id); chunks of other ids are skipped. With
// onlyZeroOrOne a byte other than 0 or 1 is refused (IO_ERROR).
IOResult LoadLockByteOnly(ILoad* iload, USHORT id, bool& locked, bool onlyZeroOrOne = false);

// ---------------------------------------------------------------- the Sub-Control
// True when c may become a Sub-Control: a transform controller (superclass CTRL_MATRIX3_CLASS_ID).
bool IsTransformController(Animatable* c);

// Makes c (a transform controller, or null to clear) the owner's reference refIndex; FALSE (nothing changed) for
// any other kind of animatable, or when the reference is refused (a dependency loop). Notifies the owner's
// dependents of the change and of the new sub-animatable structure.
BOOL AssignSubControl(ReferenceTarget* owner, int refIndex, Animatable* c);

// The Sub-Control's value at t applied onto m (its GetValue with the relative method): m becomes the
// Sub-Control's local transform on top of m. Nothing without a Sub-Control.
void EvaluateSubControl(Control* sub, TimeValue t, Matrix3& m, Interval& valid);
// The Sub-Control's local matrix at t (evaluated onto the identity); the identity without one.
Matrix3 SubControlLocalTM(Control* sub, TimeValue t, Interval& valid);

// The Copy of a constraint with a Sub-Control at refIndex: the previous controller itself becomes the Sub-Control
// (a controller of another kind is refused); the owner's dependents are told of the change either way.
void CopyIntoSubControl(ReferenceTarget* owner, int refIndex, Control* from);

// The owner's rotation controller: the Sub-Control's, or, while the gimbal proxy is requested, the proxy over it in
// the frame frameAt gives at the current time; null without a Sub-Control.
Control* SubRotationOrGimbal(Control* sub, const std::function<Matrix3(TimeValue)>& frameAt);

// The Sub-Control's position, rotation (never the gimbal proxy) and scale controllers; null without one.
Control* SubPositionController(Control* sub);
Control* SubRotationController(Control* sub);
Control* SubScaleController(Control* sub);
BOOL SetSubPositionController(Control* sub, Control* c);
BOOL SetSubRotationController(Control* sub, Control* c);
BOOL SetSubScaleController(Control* sub, Control* c);

// ---------------------------------------------------------------- the Motion panel
// For a constraint that keeps one panel pointer (ip): opening on the Motion panel shows desc's rollups for owner on
// newIp (the core panel when null), closing first what owner has open; true when it opened. newIp is left as the
// panel used. Other panels open nothing.
bool OpenMotionRollups(ClassDesc2* desc, ReferenceMaker* owner, IObjParam*& ip, IObjParam*& newIp, ULONG flags,
                       Animatable* prev);
// Closing: when something is open, hides desc's rollups on endIp (ip when null; endIp is left as the panel used),
// clears ip and answers true (the caller drops its rollup).
bool CloseMotionRollups(ClassDesc2* desc, ReferenceMaker* owner, IObjParam*& ip, IObjParam*& endIp, ULONG flags,
                        Animatable* next);

// Forwards the panel's calls to the Sub-Control (nothing without one).
void SubBeginEditParams(Control* sub, IObjParam* ip, ULONG flags, Animatable* prev);
void SubEndEditParams(Control* sub, IObjParam* ip, ULONG flags, Animatable* next);

}  // namespace Veltrik::Constraints
