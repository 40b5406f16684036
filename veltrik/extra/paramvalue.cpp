#include "extra/paramvalue.h"

#include "extra/fileio.h"
#include "extra/flatbufferutil.h"

namespace Veltrik {
namespace {

enum class Slot { None, Float, Int, Vec, String };

Slot SlotOf(int type)
{
    switch (type) {
    case TYPE_FLOAT:
    case TYPE_ANGLE:
    case TYPE_WORLD:
        return Slot::Float;
    case TYPE_INT:
    case TYPE_BOOL:
    case TYPE_INDEX:
        return Slot::Int;
    case TYPE_RGBA:
    case TYPE_POINT3:
        return Slot::Vec;
    case TYPE_STRING:
        return Slot::String;
    default:
        return Slot::None;
    }
}

}  // namespace

bool IsParamValueTypeCarried(int type) { return SlotOf(type) != Slot::None; }

bool ParamBlockFromFlatBufferBytes(const std::vector<BYTE>& bytes, IParamBlock2* pb, std::wstring* error)
{
    const Fb::ParamValue* table = VerifiedRoot<Fb::ParamValue>(bytes);
    if (!table) {
        if (error)
            *error = L"the parameter data is damaged or is no parameter value";
        return false;
    }
    ParamBlockFromFlatBuffer(table, pb);
    return true;
}

}  // namespace Veltrik

flatbuffers::Offset<Veltrik::Fb::ParamValue> ParamToFlatBuffer(flatbuffers::FlatBufferBuilder& builder,
                                                               IParamBlock2* pb, ParamID id)
{
    using namespace Veltrik;
    if (!pb || pb->IDtoIndex(id) < 0)
        return 0;
    const int type = pb->GetParamDef(id).type;
    const Slot slot = SlotOf(type);
    if (slot == Slot::None)
        return 0;

    // The string goes into the builder before the table starts.
    flatbuffers::Offset<flatbuffers::String> str;
    if (slot == Slot::String) {
        const MCHAR* s = pb->GetStr(id, 0, 0);
        str = builder.CreateString(WideToUtf8(s ? s : L""));
    }
    Fb::Vec3 vec;
    if (slot == Slot::Vec) {
        if (type == TYPE_RGBA) {
            const Color c = pb->GetColor(id, 0, 0);
            vec = Fb::Vec3(c.r, c.g, c.b);
        } else {
            const Point3 p = pb->GetPoint3(id, 0, 0);
            vec = Fb::Vec3(p.x, p.y, p.z);
        }
    }

    // Fields in the order str, vec, floatValue, intValue, reserved, type, id; defaults are left out.
    Fb::ParamValueBuilder table(builder);
    if (slot == Slot::String)
        table.add_str(str);
    if (slot == Slot::Vec)
        table.add_vec(&vec);
    float f = 0.0f;
    if (slot == Slot::Float) {
        f = pb->GetFloat(id, 0, 0);
        table.add_floatValue(f);
    }
    if (slot == Slot::Int)
        table.add_intValue(pb->GetInt(id, 0, 0));
    if (id == 0 && type == TYPE_FLOAT && f == 0.0f) {
        // Parameter 0, a float, at 0.0 would give a table without fields, which readers skip as carrying no value:
        // this one table keeps its `type` field although it holds the default (the value given as the field's
        // default below only makes the builder write it).
        builder.AddElement<uint32_t>(Fb::ParamValue::VT_TYPE, 0u, 1u);
    } else {
        table.add_type(static_cast<uint32_t>(type));
    }
    table.add_id(static_cast<uint16_t>(id));
    return table.Finish();
}

void ParamBlockFromFlatBuffer(const Veltrik::Fb::ParamValue* table, IParamBlock2* pb)
{
    using namespace Veltrik;
    using PV = Fb::ParamValue;
    if (!table || !pb)
        return;
    // The generated table type keeps its flatbuffers::Table base private; it is that table all the same.
    const auto* raw = reinterpret_cast<const flatbuffers::Table*>(table);
    if (!raw->CheckField(PV::VT_ID) && !raw->CheckField(PV::VT_TYPE))
        return;  // a table without a value
    const ParamID id = static_cast<ParamID>(table->id());
    const uint32_t type = table->type();
    if (type > 0xFFFFu)
        return;
    switch (SlotOf(static_cast<int>(type))) {
    case Slot::Float:
        pb->SetValue(id, 0, table->floatValue(), 0);
        break;
    case Slot::Int:
        pb->SetValue(id, 0, static_cast<int>(table->intValue()), 0);
        break;
    case Slot::Vec: {
        const Point3 p = Point3FromStruct(table->vec());
        if (type == TYPE_RGBA)
            pb->SetValue(id, 0, Color(p.x, p.y, p.z), 0);
        else
            pb->SetValue(id, 0, p, 0);
        break;
    }
    case Slot::String: {
        const MSTR s = Utf8ToWide(table->str());
        pb->SetValue(id, 0, s.c_str(), 0);
        break;
    }
    case Slot::None:
        break;
    }
}

Matrix3 Matrix3FromStruct(const Veltrik::Fb::Matrix34* s)
{
    Matrix3 m;  // identity
    if (!s)
        return m;
    const Veltrik::Fb::Vec3* rows[4] = {&s->row0(), &s->row1(), &s->row2(), &s->row3()};
    for (int i = 0; i < 4; ++i)
        m.SetRow(i, Point3FromStruct(rows[i]));
    m.ValidateFlags();
    return m;
}
