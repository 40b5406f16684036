/*
 * Reads and edits a shape type and a gizmo matrix held in a parameter block that the owner
 * supplies, and publishes both to scripts. Gizmo edits, whether from a script property or a
 * sub-object tool, end in WriteGizmo, which stores a whole matrix at time 0; all but the
 * whole-matrix setter start from what ReadGizmo returns. IGizmoSelector keeps no copy of its own,
 * so a getter answers what the block holds at that moment. The free functions build the interface
 * descriptor and declare the parameters common to both owners; FillShapeTypeEnum needs the
 * finished descriptor. GizmoEditModes owns the command modes from Create until Drop.
 */
#include "helpers/gizmoselector.h"
#include "helpers/selectorshared.h"

#include "helpers/controlhelper.h"

#include "helpers/shapecatalog.h"
#include "holdervalidator.h"
#include "maths.h"

#include <orvane/paramblock.h>

namespace {

// The parameters both owners keep in the same place of their block.
constexpr ParamID kTypeParam = 0;
// These numbers must equal the ids ch_gizmo and ch_face_camera used in AddControlShapeParams.
// Renumbering one side alone would make the code below read and write some other parameter.
constexpr ParamID kGizmoParam = 1;
constexpr ParamID kFaceCameraParam = 14;

}  // namespace

// ================================================================ type and gizmo
Matrix3 IGizmoSelector::ReadGizmo()
{
    Matrix3 g(1);
    if (IParamBlock2* pb = GizmoBlock()) {
        // GetValue wants a validity interval to narrow. It is dropped afterwards because the
        // matrix is read afresh on each call and never cached.
        Interval iv = FOREVER;
        pb->GetValue(kGizmoParam, 0, g, iv);
    }
    return g;
}

void IGizmoSelector::WriteGizmo(const Matrix3& g)
{
    if (IParamBlock2* pb = GizmoBlock())
        pb->SetValue(kGizmoParam, 0, g);
}

int IGizmoSelector::GetType()
{
    IParamBlock2* pb = GizmoBlock();
    // Valid types run from 0 to kControlShapeTypeCount - 1, so -1 lets a caller tell a missing
    // block from the first shape type.
    return pb ? pb->GetInt(kTypeParam, 0) : -1;
}

void IGizmoSelector::SetType(int type)
{
    if (IParamBlock2* pb = GizmoBlock())
        pb->SetValue(kTypeParam, 0, type);
}

Point3 IGizmoSelector::GetGizmoPos() { return GizmoBlock() ? ReadGizmo().GetTrans() : Point3(); }

void IGizmoSelector::SetGizmoPos(Point3 p)
{
    if (!GizmoBlock())
        return;
    // Changes the translation alone: the rotation and scale rows are written back just as they
    // were read.
    Matrix3 g = ReadGizmo();
    g.SetTrans(p);
    WriteGizmo(g);
}

Quat IGizmoSelector::GetGizmoRot() { return GizmoBlock() ? OrthoMatrixToQuat(ReadGizmo()) : Quat(); }

void IGizmoSelector::SetGizmoRot(Quat q)
{
    if (GizmoBlock())
        WriteGizmo(SelectorShared::GizmoWithRotation(ReadGizmo(), q));
}

Point3 IGizmoSelector::GetGizmoScale() { return GizmoBlock() ? GetTMScaleValue(ReadGizmo()).s : Point3(); }

void IGizmoSelector::SetGizmoScale(Point3 s)
{
    // The scale is set, not multiplied onto the present one as ScaleGizmo does, because
    // GizmoWithScale orthogonalises the matrix before applying s.
    if (GizmoBlock())
        WriteGizmo(SelectorShared::GizmoWithScale(ReadGizmo(), s));
}

Matrix3 IGizmoSelector::GetGizmoTM() { return ReadGizmo(); }

void IGizmoSelector::SetGizmoTM(Matrix3 m) { WriteGizmo(m); }

// ================================================================ the sub-object tools
void IGizmoSelector::MoveGizmo(const Matrix3& partm, const Matrix3& tmAxis, const Point3& val)
{
    if (GizmoBlock())
        WriteGizmo(SelectorShared::MovedGizmo(ReadGizmo(), partm, tmAxis, val));
}

void IGizmoSelector::RotateGizmo(const Matrix3& partm, const Matrix3& tmAxis, const Quat& val)
{
    // The switch is read at time 0 like the gizmo. It is declared without P_ANIMATABLE, so it has
    // one value for all times. When it is on, RotatedGizmo ignores partm and tmAxis.
    if (IParamBlock2* pb = GizmoBlock())
        WriteGizmo(SelectorShared::RotatedGizmo(ReadGizmo(), partm, tmAxis, val, pb->GetInt(kFaceCameraParam, 0) != 0));
}

void IGizmoSelector::ScaleGizmo(const Matrix3& partm, const Matrix3& tmAxis, const Point3& val)
{
    if (IParamBlock2* pb = GizmoBlock())
        WriteGizmo(SelectorShared::ScaledGizmo(ReadGizmo(), partm, tmAxis, val, pb->GetInt(kFaceCameraParam, 0) != 0));
}

// ================================================================ the published interface
FPStatus IGizmoSelector::_dispatch_fn(FunctionID fid, TimeValue, FPValue& result, FPParams* p)
{
    // Maps a published function id to the matching virtual method, so an owner's override is what
    // a script reaches. A setter finds its new value as argument 0. The time argument stays
    // unnamed because the type and the gizmo are kept at time 0.
    switch (fid) {
    case fnGetType: result.Load(TYPE_ENUM, GetType()); return FPS_OK;
    case fnSetType: SetType(p->GetInt(0)); return FPS_OK;
    case fnGetGizmoPos: result.Load(TYPE_POINT3, GetGizmoPos()); return FPS_OK;
    case fnSetGizmoPos: SetGizmoPos(p->GetPoint3(0)); return FPS_OK;
    case fnGetGizmoRot: result.Load(TYPE_QUAT, GetGizmoRot()); return FPS_OK;
    case fnSetGizmoRot: SetGizmoRot(p->GetQuat(0)); return FPS_OK;
    case fnGetGizmoScale: result.Load(TYPE_POINT3, GetGizmoScale()); return FPS_OK;
    case fnSetGizmoScale: SetGizmoScale(p->GetPoint3(0)); return FPS_OK;
    case fnGetGizmoTM: result.Load(TYPE_MATRIX3, GetGizmoTM()); return FPS_OK;
    case fnSetGizmoTM: SetGizmoTM(p->GetMatrix3(0)); return FPS_OK;
    // The face selection is pure virtual in this class, so both of its cases run the owner's code
    // and not the parameter block access used by the cases above.
    case fnGetSelectorFaceSel: result.Load(TYPE_BITARRAY_BV, GetSelectorFaceSel()); return FPS_OK;
    case fnSetSelectorFaceSel: SetSelectorFaceSel(p->GetBitArray(0)); return FPS_OK;
    // An unknown id leaves result untouched and is reported through the status.
    default: return FPS_NO_SUCH_FUNCTION;
    }
}

FPInterfaceBuilder GizmoSelectorInterface(Interface_ID id, ClassDesc* cd)
{
    using I = IGizmoSelector;
    // The ids and value types here must agree with _dispatch_fn: gizmoRot, for example, is
    // TYPE_QUAT here and is loaded as TYPE_QUAT there. A new property needs a getter case and a
    // setter case in that switch.
    return FPInterfaceBuilder(id, L"interface", 0, cd, 0)
        .Property(L"type", I::fnGetType, I::fnSetType, TYPE_ENUM).OfEnum(0)
        .Property(L"gizmoPos", I::fnGetGizmoPos, I::fnSetGizmoPos, TYPE_POINT3)
        .Property(L"gizmoRot", I::fnGetGizmoRot, I::fnSetGizmoRot, TYPE_QUAT)
        .Property(L"gizmoScale", I::fnGetGizmoScale, I::fnSetGizmoScale, TYPE_POINT3)
        .Property(L"gizmoTM", I::fnGetGizmoTM, I::fnSetGizmoTM, TYPE_MATRIX3)
        .Property(L"selector_face_sel", I::fnGetSelectorFaceSel, I::fnSetSelectorFaceSel, TYPE_BITARRAY_BV)
        .Enumeration(0, {});
}

void FillShapeTypeEnum(FPInterfaceDesc& desc)
{
    // Only an enumeration 0 that is still empty is filled, so a second call adds no duplicate
    // names. Each item's value is its loop index, so the name of type 3 stands for the stored
    // integer 3.
    for (FPEnum& e : desc.enumerations)
        if (e.ID == 0 && e.items.empty())
            for (int type = 0; type < kControlShapeTypeCount; ++type)
                e.items.emplace_back(WStr(GetControlShapeTypeScriptName(type)), type);
}

// ================================================================ the shared parameters
PBBuilder& AddControlShapeParams(PBBuilder& b, MapID selectorMap, PBAccessor* typeAccessor)
{
    // selector_node takes no node while the object's node is out of the scene: the object would come back naming a
    // node that an undo took out of the scene meanwhile. Clearing it is taken at any time.
    static Veltrik::HolderValidator selectorValidator(L"the object's node", nullptr,
                                                      Veltrik::HolderValidator::Clearing::Taken);
    // The parameter keeps a pointer to selectorValidator, which is why that object is static and
    // serves each block declared through here. The builder is handed back so that an owner can go
    // on chaining parameters of its own. Entries with P_ANIMATABLE can differ over time and must
    // be read at the wanted time; the others hold a single value.
    return b
        .Param(ch_type, L"type", TYPE_INT, 0, 85).Default(kDefaultControlShapeType).Accessor(typeAccessor)
        .Param(ch_gizmo, L"gizmo", TYPE_MATRIX3, P_RESET_DEFAULT, 432).Default(Matrix3(1))
        .Param(ch_uniform, L"uniform", TYPE_BOOL, 0, 178).Default(TRUE)
        .Param(ch_size, L"size", TYPE_WORLD, P_ANIMATABLE, 35).Default(20.0f).Range(0.0f, 1.0e30f)
        .Param(ch_length, L"length", TYPE_WORLD, P_ANIMATABLE, 164).Default(20.0f).Range(0.0f, 1.0e30f)
        .Param(ch_width, L"width", TYPE_WORLD, P_ANIMATABLE, 173).Default(20.0f).Range(0.0f, 1.0e30f)
        .Param(ch_height, L"height", TYPE_WORLD, P_ANIMATABLE, 174).Default(20.0f).Range(0.0f, 1.0e30f)
        .Param(ch_axis, L"axis", TYPE_INT, 0, 494).Default(2).Range(0, 2)
        .Param(ch_thickness, L"thickness", TYPE_PCNT_FRAC, P_ANIMATABLE, 204).Default(0.5f).Range(0.0f, 100.0f)
        .Param(ch_corner, L"corner", TYPE_WORLD, P_ANIMATABLE, 180).Default(0.0f).Range(0.0f, 1.0e30f)
        .Param(ch_steps, L"steps", TYPE_INT, 0, 200).Default(6).Range(0, 999)
        .Param(ch_warp_amount, L"warp_amount", TYPE_PCNT_FRAC, P_ANIMATABLE, 181).Default(0.0f)
            .Range(-100.0f, 100.0f)
        .Param(ch_warp_axis, L"warp_axis", TYPE_INT, 0, 182).Default(0).Range(0, 2)
        .Param(ch_offset_line, L"offset_line", TYPE_BOOL, 0, 205).Default(FALSE)
        .Param(ch_face_camera, L"face_camera", TYPE_BOOL, 0, 443).Default(FALSE)
        .Param(ch_constant_screen_size, L"constant_screen_size", TYPE_BOOL, 0, 444).Default(FALSE)
        .Param(ch_draw_on_top, L"draw_on_top", TYPE_BOOL, 0, 445).Default(FALSE)
        .Param(ch_selector_active, L"selector_active", TYPE_BOOL, 0, 208).Default(FALSE).InMap(selectorMap)
        .Param(ch_selector_node, L"selector_node", TYPE_INODE, P_NO_REF, 207)
            .Accessor(GetWeakRefOwnerAccessor()).Validator(&selectorValidator).InMap(selectorMap)
        .Param(ch_selector_ignore_backfacing, L"selector_ignore_backfacing", TYPE_BOOL, 0, 311).Default(FALSE)
            .InMap(selectorMap)
        .Param(ch_selector_use_wire_color, L"selector_use_wire_color", TYPE_BOOL, 0, 209).Default(TRUE)
            .InMap(selectorMap)
        .Param(ch_selector_color, L"selector_color", TYPE_POINT3, 0, 1003).Default(Point3(1.0f, 0.0f, 0.0f))
            .InMap(selectorMap)
        .Param(ch_selector_sel_opacity, L"selector_sel_opacity", TYPE_PCNT_FRAC, 0, 1047).Default(0.5f)
            .Range(0.0f, 100.0f).InMap(selectorMap)
        // The string table has no text of its own for this one; its rollup label reads "Unsel Opacity:".
        .Param(ch_selector_unsel_opacity, L"selector_unsel_opacity", TYPE_PCNT_FRAC, 0, 1049).Default(0.25f)
            .Range(0.0f, 100.0f).InMap(selectorMap)
        .Param(ch_selector_push_value, L"selector_push_value", TYPE_FLOAT, 0, 310).Default(0.1f)
            .Range(0.0f, 1.0e30f).InMap(selectorMap);
}

// ================================================================ command modes
void GizmoEditModes::Create(BaseObject* obj, IObjParam* ip)
{
    // Without this the six pointers would be overwritten, leaving the earlier modes registered
    // with the host and nothing left to delete them. On a fresh struct it does nothing, as
    // DropMode skips null.
    Drop(ip);
    move = new MoveModBoxCMode(obj, ip);
    rotate = new RotateModBoxCMode(obj, ip);
    uscale = new UScaleModBoxCMode(obj, ip);
    nuscale = new NUScaleModBoxCMode(obj, ip);
    squash = new SquashModBoxCMode(obj, ip);
    select = new SelectModBoxCMode(obj, ip);
}

void GizmoEditModes::Drop(IObjParam* ip)
{
    // Each pointer is passed by reference and comes back null, so a second Drop is harmless. With
    // a null ip the modes are still freed, but no host is told.
    SelectorShared::DropModes(ip, move, rotate, uscale, nuscale, squash, select);
}

void GizmoEditModes::ForLevel(int level, XFormModes& modes) const
{
    // XFormModes takes nuscale before uscale, while the fields and Create have uscale first, so
    // the arguments must not be lined up with the field order. A level 1 edit gets no select mode
    // and a level 2 edit gets nothing else.
    if (level == 1)
        modes = XFormModes(move, rotate, nuscale, uscale, squash, nullptr);
    else if (level == 2)
        modes = XFormModes(nullptr, nullptr, nullptr, nullptr, nullptr, select);
}
