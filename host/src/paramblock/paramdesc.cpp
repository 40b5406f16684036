// Parameter definitions, the block builder, block descriptors and the hooks the class descriptors call.
#include <orvane/paramblock.h>

#include <orvane/classdesc.h>
#include <orvane/classdir.h>
#include <orvane/control.h>

#include "finitenumbers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <cwctype>

// ---------------------------------------------------------------- type classes
// IsFloatParamType and the other type classes are in paramblock2.cpp, whose reads inline them.

bool IsRefParamType(int type) {
    switch (base_type(type)) {
        case TYPE_INODE:
        case TYPE_REFTARG:
        case TYPE_MTL:
        case TYPE_TEXMAP:
        case TYPE_PBLOCK2: return true;
        default: return false;
    }
}

// Integer parameters share the float controller class, so an animated int is driven by float
// values. A result of 0 means that the type has no controller class here, for example a string or
// a reference type.
SClass_ID ParamControlSuperClass(int type) {
    if (IsFloatParamType(type) || IsIntParamType(type)) return CTRL_FLOAT_CLASS_ID;
    if (IsPoint3ParamType(type)) return CTRL_POINT3_CLASS_ID;
    if (IsPoint4ParamType(type)) return CTRL_POINT4_CLASS_ID;
    return 0;
}

// Stored and shown values differ for three types: a fraction of 0.25 shows as 25, an angle in
// radians shows in degrees, and index 0 shows as 1. FromDisplay undoes this, so a type added to
// one switch needs its inverse in the other.
float ParamDef::ToDisplay(float stored) const {
    float shown = stored;
    switch (BaseType()) {
        case TYPE_PCNT_FRAC: shown = stored * 100.0f; break;
        case TYPE_ANGLE: shown = RadToDeg(stored); break;
        case TYPE_INDEX: shown = stored + 1.0f; break;
        default: return stored;
    }
    // A stored value near the float limit shows at the limit: the view of a finite value is finite.
    return std::isinf(shown) && std::isfinite(stored) ? OrvaneSDK::ParamNumbers::Finite(shown) : shown;
}

// Nothing is clamped to the parameter's range here. The round trip is subject to float rounding,
// and a value that ToDisplay had to cap does not come back as it was stored.
float ParamDef::FromDisplay(float shown) const {
    switch (BaseType()) {
        case TYPE_PCNT_FRAC: return shown / 100.0f;
        case TYPE_ANGLE: return DegToRad(shown);
        case TYPE_INDEX: return shown - 1.0f;
        default: return shown;
    }
}

// ---------------------------------------------------------------- builder
PBBuilder::PBBuilder(BlockID bid, const MCHAR* name, StringResID lname, ClassDesc2* c, int f)
    : id(bid), int_name(name ? name : L""), local_name(lname), cd(c), flags(f) {}

PBBuilder& PBBuilder::RefNo(int r) {
    ref_no = r;
    return *this;
}

PBBuilder& PBBuilder::Version(int v) {
    version = v;
    flags |= P_VERSION;
    return *this;
}

// The multi-map flag comes on with the second call. Entries with the same id are not merged, and
// look-ups by id stop at the first.
PBBuilder& PBBuilder::Map(MapID mid, StringResID title, int rollupFlags, int category) {
    ParamMapInfo m;
    m.id = mid;
    m.title = title;
    m.rollupFlags = rollupFlags;
    m.category = category;
    maps.push_back(m);
    if (maps.size() > 1) flags |= P_MULTIMAP;
    return *this;
}

PBBuilder& PBBuilder::Strings(PBStringSource source) {
    strings = std::move(source);
    return *this;
}

// Bits are only added, so a flag set by an earlier call such as Version stays set.
PBBuilder& PBBuilder::Flags(int f) {
    flags |= f;
    return *this;
}

// The new definition becomes the target of the option calls that follow, until the next Param.
// Repeated ids are kept here and are resolved by AddParam when the descriptor is built.
PBBuilder& PBBuilder::Param(ParamID pid, const MCHAR* name, int type, int pflags, StringResID lname) {
    ParamDef d;
    d.ID = pid;
    d.int_name = name ? name : L"";
    d.type = static_cast<ParamType2>(type);
    d.flags = pflags;
    d.local_name = lname;
    if (base_type(type) == TYPE_MATRIX3) d.def.m = Matrix3();
    // This is the dimension that follows from the type; a later Dim call replaces it.
    d.dim = StdParamDimension(type);
    params.push_back(std::move(d));
    return *this;
}

PBBuilder& PBBuilder::Dim(ParamDimension* dim) {
    Last().dim = dim;
    return *this;
}

PBBuilder& PBBuilder::Ui(int ctrlType) {
    Last().ctrl_type = ctrlType;
    return *this;
}

// The definition is copied, so later option calls change the builder's copy and not the caller's
// object.
PBBuilder& PBBuilder::Param(const ParamDef& def) {
    params.push_back(def);
    return *this;
}

// Use the returned reference before the next Param call, since adding to params may move its
// elements.
ParamDef& PBBuilder::Last() {
    // A parameter option before any Param goes to a scratch definition that is dropped.
    static thread_local ParamDef scratch;
    return params.empty() ? scratch : params.back();
}

// The parameter's type decides which field is written, so Param has to come first. For integer
// types the fraction is cut towards zero: 2.7 becomes 2 and -2.7 becomes -2.
PBBuilder& PBBuilder::Default(float v) {
    ParamDef& d = Last();
    if (IsIntParamType(d.type))
        d.def.i = static_cast<int>(v);
    else
        d.def.f = v;
    d.has_default = true;
    return *this;
}

// A whole number given to a float parameter lands in the float field, so Default(1) and
// Default(1.0f) have the same effect there.
PBBuilder& PBBuilder::Default(int v) {
    ParamDef& d = Last();
    if (IsFloatParamType(d.type))
        d.def.f = static_cast<float>(v);
    else
        d.def.i = v;
    d.has_default = true;
    return *this;
}

// A four-component parameter gets 1 as its last component: (0.2, 0.4, 0.6) is kept as (0.2, 0.4,
// 0.6, 1).
PBBuilder& PBBuilder::Default(const Point3& v) {
    ParamDef& d = Last();
    if (IsPoint4ParamType(d.type))
        d.def.p4 = Point4(v, 1.0f);
    else
        d.def.p = v;
    d.has_default = true;
    return *this;
}

PBBuilder& PBBuilder::Default(const Color& v) { return Default(Point3(v)); }

// A three-component parameter drops the fourth value.
PBBuilder& PBBuilder::Default(const Point4& v) {
    ParamDef& d = Last();
    if (IsPoint3ParamType(d.type))
        d.def.p = Point3(v.x, v.y, v.z);
    else
        d.def.p4 = v;
    d.has_default = true;
    return *this;
}

PBBuilder& PBBuilder::Default(const AColor& v) { return Default(Point4(v)); }

PBBuilder& PBBuilder::Default(const Point2& v) {
    Last().def.p2 = v;
    Last().has_default = true;
    return *this;
}

PBBuilder& PBBuilder::Default(const Matrix3& v) {
    Last().def.m = v;
    Last().has_default = true;
    return *this;
}

// Null is kept as an empty string and still counts as a default that was given.
PBBuilder& PBBuilder::Default(const MCHAR* v) {
    Last().def.s = v ? v : L"";
    Last().has_default = true;
    return *this;
}

namespace {
// A float range bound as an int: values past the int range (such as +-1e30 for "no limit") saturate.
int SaturatedInt(float v) {
    // NaN fails both comparisons below and would reach the cast, whose result is then undefined.
    if (std::isnan(v)) return 0;
    // As a float this constant rounds up to 2147483648, one past the largest int. The test must
    // therefore be >=, and the next lower float, 2147483520, converts without trouble.
    if (v >= 2147483647.0f) return std::numeric_limits<int>::max();
    if (v <= -2147483648.0f) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}
}  // namespace

// Both forms of each bound are filled, whatever the parameter's type. The int form is cut towards
// zero, so Range(0.5f, 10.9f) gives 0 and 10 as int bounds. The order of lo and hi is not checked.
PBBuilder& PBBuilder::Range(float lo, float hi) {
    ParamDef& d = Last();
    d.range_low.f = lo;
    d.range_high.f = hi;
    d.range_low.i = SaturatedInt(lo);
    d.range_high.i = SaturatedInt(hi);
    d.has_range = true;
    return *this;
}

PBBuilder& PBBuilder::Range(int lo, int hi) {
    ParamDef& d = Last();
    d.range_low.i = lo;
    d.range_high.i = hi;
    // Above 16777216 a float cannot hold every int, so 16777217 becomes 16777216 in the float
    // form.
    d.range_low.f = static_cast<float>(lo);
    d.range_high.f = static_cast<float>(hi);
    d.has_range = true;
    return *this;
}

PBBuilder& PBBuilder::TabSize(int n) {
    Last().tab_size = std::max(0, n);
    return *this;
}

// A later TabSize call changes the count but leaves the variable-size flag on.
PBBuilder& PBBuilder::TabSizeVariable(int n) {
    Last().tab_size = std::max(0, n);
    Last().flags |= P_VARIABLE_SIZE;
    return *this;
}

PBBuilder& PBBuilder::Accessor(PBAccessor* a) {
    Last().accessor = a;
    return *this;
}

PBBuilder& PBBuilder::Validator(PBValidator* v) {
    Last().validator = v;
    return *this;
}

PBBuilder& PBBuilder::ClassID(const Class_ID& cid) {
    Last().class_ID = cid;
    return *this;
}

PBBuilder& PBBuilder::SClassID(SClass_ID sid) {
    Last().sclassID = sid;
    return *this;
}

PBBuilder& PBBuilder::OwnersRef(int r) {
    Last().flags |= P_OWNERS_REF;
    Last().ref_no = r;
    return *this;
}

PBBuilder& PBBuilder::FileTypes(StringResID filter) {
    Last().file_types = filter;
    return *this;
}

PBBuilder& PBBuilder::InMap(MapID mid) {
    Last().map_id = mid;
    return *this;
}

PBBuilder& PBBuilder::ComputedName(PBComputedNameFn fn) {
    Last().computed_name = std::move(fn);
    Last().flags |= P_COMPUTED_NAME;
    return *this;
}

// ---------------------------------------------------------------- descriptor
ParamBlockDesc2::ParamBlockDesc2(PBBuilder& b)
    : ID(b.id),
      int_name(std::move(b.int_name)),
      local_name(b.local_name),
      cd(b.cd),
      flags(b.flags),
      version(b.version),
      ref_no(b.ref_no),
      maps(std::move(b.maps)),
      strings(std::move(b.strings)) {
    // Going through AddParam collapses repeated ids: the later definition wins but takes the place
    // of the first. The name, maps and strings were moved out of the builder above, so it should
    // not be used for a second descriptor.
    for (auto& p : b.params) AddParam(p);
    // Registration comes last so that the class descriptor is handed a block that already has its
    // parameters.
    Register();
}

ParamBlockDesc2::ParamBlockDesc2(BlockID bid, const MCHAR* name, StringResID lname, ClassDesc2* c, int f)
    : ID(bid), int_name(name ? name : L""), local_name(lname), cd(c), flags(f) {
    // The block is registered while still empty; its parameters come later through AddParam.
    Register();
}

ParamBlockDesc2::~ParamBlockDesc2() = default;

void ParamBlockDesc2::Register() {
    if (cd) cd->AddParamBlockDesc(this);
}

int ParamBlockDesc2::IDtoIndexSearch(ParamID pid) const {
    // The table by id is checked against the definitions on every use (paramdefs is open to edits); an id it does not
    // answer is looked up in the definitions themselves, and the table made again.
    const size_t key = static_cast<unsigned short>(pid);
    int found = -1;
    for (size_t i = 0; i < paramdefs.size(); ++i)
        if (paramdefs[i].ID == pid) {
            found = static_cast<int>(i);
            break;
        }
    if (found >= 0 && key < 4096) {
        // Ids are small numbers: a table by id. Rebuilt whole so that stale slots go.
        size_t top = key;
        // The table reaches to the largest id below 4096. Ids 0, 3 and 10 give 11 slots, and the
        // unused ones hold -1.
        for (const ParamDef& d : paramdefs)
            if (static_cast<unsigned short>(d.ID) < 4096) top = std::max<size_t>(top, static_cast<unsigned short>(d.ID));
        idIndex.assign(top + 1, -1);
        // Running backwards lets the first of several equal ids be written last, so the table
        // agrees with the search above.
        for (size_t i = paramdefs.size(); i-- > 0;)
            if (static_cast<unsigned short>(paramdefs[i].ID) < 4096)
                idIndex[static_cast<unsigned short>(paramdefs[i].ID)] = static_cast<int>(i);
    }
    return found;
}

// An index out of range gives -1.
ParamID ParamBlockDesc2::IndextoID(int i) const {
    if (i < 0 || i >= Count()) return -1;
    return paramdefs[static_cast<size_t>(i)].ID;
}

ParamDef& ParamBlockDesc2::GetParamDef(ParamID pid) {
    const int i = IDtoIndex(pid);
    if (i >= 0) return paramdefs[static_cast<size_t>(i)];
    static thread_local ParamDef none;
    // Clearing the spare definition keeps edits made through an earlier failed look-up from
    // showing up in this one. Whatever the caller writes to it never reaches the block.
    none = ParamDef();
    return none;
}

// Case is ignored and the first match wins. Definitions without a name are skipped, so an empty
// name finds nothing.
ParamDef* ParamBlockDesc2::FindParamDef(const MCHAR* name) {
    if (!name) return nullptr;
    auto lower = [](const std::wstring& s) {
        std::wstring r(s);
        for (auto& c : r) c = static_cast<wchar_t>(std::towlower(c));
        return r;
    };
    const std::wstring want = lower(name);
    for (auto& d : paramdefs)
        if (!d.int_name.empty() && lower(d.int_name) == want) return &d;
    return nullptr;
}

// A known id is replaced in place and keeps its index, while a new one goes to the end. Adding may
// move the definitions, so pointers from FindParamDef should not be held across this call.
void ParamBlockDesc2::AddParam(const ParamDef& def) {
    const int i = IDtoIndex(def.ID);
    if (i >= 0)
        paramdefs[static_cast<size_t>(i)] = def;
    else
        paramdefs.push_back(def);
}

// Parameters after the deleted one move down by one index, so indices obtained earlier must be
// looked up again. An unknown id is ignored.
void ParamBlockDesc2::DeleteParam(ParamID pid) {
    const int i = IDtoIndex(pid);
    if (i >= 0) paramdefs.erase(paramdefs.begin() + i);
}

// String id 0 stands for no string. A missing source or a null answer also gives an empty result,
// which LocalName uses as its cue to fall back to the internal name.
WStr ParamBlockDesc2::GetString(StringResID sid) const {
    if (!strings || sid == 0) return WStr();
    const MCHAR* s = strings(sid);
    return s ? WStr(s) : WStr();
}

WStr ParamBlockDesc2::LocalName(const ParamDef& def) const {
    WStr s = GetString(def.local_name);
    return s.empty() ? def.int_name : s;
}

// The procedure may be set for a map that was never declared: an entry with just the id and the
// procedure is then added.
void ParamBlockDesc2::SetUserDlgProc(MapID mid, ParamMap2UserDlgProc* proc) {
    for (auto& m : maps)
        if (m.id == mid) {
            m.userDlgProc = proc;
            return;
        }
    ParamMapInfo m;
    m.id = mid;
    m.userDlgProc = proc;
    maps.push_back(m);
}

ParamMap2UserDlgProc* ParamBlockDesc2::GetUserDlgProc(MapID mid) const {
    const ParamMapInfo* m = GetMapInfo(mid);
    return m ? m->userDlgProc : nullptr;
}

// The pointer leads into maps, so it may go stale when SetUserDlgProc adds an entry.
const ParamMapInfo* ParamBlockDesc2::GetMapInfo(MapID mid) const {
    for (const auto& m : maps)
        if (m.id == mid) return &m;
    return nullptr;
}

void ParamBlockDesc2::InvalidateUI() {
    if (cd) cd->InvalidateUI(this);
}

// ---------------------------------------------------------------- hooks of the class descriptors
namespace OrvaneSDK {
void MakeAutoParamBlocksFor(ClassDesc2* cd, ReferenceMaker* owner) {
    if (!cd || !owner) return;
    const int n = cd->NumParamBlockDescs();
    for (int i = 0; i < n; ++i) {
        ParamBlockDesc2* pbd = cd->GetParamBlockDesc(i);
        if (!pbd || !(pbd->flags & P_AUTO_CONSTRUCT)) continue;
        if (pbd->ref_no < 0 || pbd->ref_no >= owner->NumRefs()) continue;  // the owner has no such reference
        IParamBlock2* pb = CreateParameterBlock2(pbd, owner);
        // If the owner refuses the reference, nothing else here holds the new block, so it is
        // asked to delete itself.
        if (owner->ReplaceReference(pbd->ref_no, pb) != REF_SUCCEED) pb->MaybeAutoDelete();
    }
}

BlockID ParamBlockDescID(ParamBlockDesc2* pbd) { return pbd ? pbd->ID : -1; }
}  // namespace OrvaneSDK
