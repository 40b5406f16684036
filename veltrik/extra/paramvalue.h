// One parameter of a parameter block as one FlatBuffers table (`ParamValue`, schemas/paramvalue.fbs), and the
// readers of the small structs the plug-in's files share.
//
// Carried types and where the value goes: float, angle and world distance in `floatValue`; int, bool and index in
// `intValue`; colour (r, g, b) and point in `vec` (always written for them, even when zero); string in `str` (UTF-8,
// always written, even when empty). `id` and `type` are written for every carried type (each left out when 0, as
// FlatBuffers leaves out defaults; only a float parameter 0 at 0.0 keeps its `type`, so that its table is not
// empty); `reserved` is never written. Values are taken and set at time 0 and tab index 0.
//
// Types that are not carried (percentage fractions, file names, nodes, reference targets, matrices, every tab ...)
// write no table at all: ParamToFlatBuffer answers the null offset, which the writers of the enclosing files
// leave out. A table without `id` and without `type` (as older writers made for such types) is skipped when read:
// it carries no value, and reading it as "parameter 0 = 0.0" would overwrite parameter 0.
#pragma once

#include "schemas/paramvalue_generated.h"

#include <orvane/math.h>
#include <orvane/paramblock.h>

#include <string>
#include <vector>

namespace Veltrik {

// True for the type codes a ParamValue carries: 0, 1, 2, 3, 4, 5, 7, 8 and 19.
bool IsParamValueTypeCarried(int type);

// Applies a standalone buffer whose root is one ParamValue to the block. The bytes are verified first; damaged or
// foreign data changes nothing and answers false with the reason in *error (when given).
bool ParamBlockFromFlatBufferBytes(const std::vector<BYTE>& bytes, IParamBlock2* pb, std::wstring* error = nullptr);

}  // namespace Veltrik

// Writes one ParamValue for the parameter into the builder (which must not be inside another table) and answers
// its offset; the null offset (o.IsNull()) when nothing was written: no block, an id the block does not have, or a
// type that is not carried.
flatbuffers::Offset<Veltrik::Fb::ParamValue> ParamToFlatBuffer(flatbuffers::FlatBufferBuilder& builder,
                                                               IParamBlock2* pb, ParamID id);

// Applies one table to the block: sets parameter `id` through the block's typed setter (so its accessor runs),
// at time 0 and tab index 0. Nothing for a null table or block, a table with neither `id` nor `type`, or a type
// that is not carried. The id is handed to the block as it is (the block refuses one it does not have). The table
// must come from a verified buffer (VerifiedRoot of the enclosing file).
void ParamBlockFromFlatBuffer(const Veltrik::Fb::ParamValue* table, IParamBlock2* pb);

// ---------------------------------------------------------------- struct readers (null gives the default)
// Any struct of three floats x, y, z; (0, 0, 0) for null.
template <class S>
Point3 Point3FromStruct(const S* s)
{
    return s ? Point3(s->x(), s->y(), s->z()) : Point3(0.0f, 0.0f, 0.0f);
}
// Any struct of four floats x, y, z, w; (0, 0, 0, 1) for null.
template <class S>
Point4 Float4FromStruct(const S* s)
{
    return s ? Point4(s->x(), s->y(), s->z(), s->w()) : Point4(0.0f, 0.0f, 0.0f, 1.0f);
}
// Four rows of three floats into a matrix (flags validated); the identity for null.
Matrix3 Matrix3FromStruct(const Veltrik::Fb::Matrix34* s);
