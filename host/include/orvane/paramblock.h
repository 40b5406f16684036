// Parameter blocks: ParamBlockDesc2 (what a class's block holds, declared once per class with PBBuilder) and
// IParamBlock2 (one block of one object: typed values at a time and tab index, controllers of animatable
// parameters, accessors, validators, undo, notification, save and load).
//
// A block is a reference target (superclass PARAMETER_BLOCK2_CLASS_ID). Its references are the controllers of its
// animatable parameters and the nodes and reference targets it holds (except P_NO_REF / P_OWNERS_REF ones), in
// declaration order, tab entries in order: for each parameter and entry, first the controller slot (animatable
// parameters), then the value slot (node and reference-target parameters). Each animatable entry is a
// sub-animatable of the block. See docs/paramblock.md.
#pragma once

#include <orvane/base.h>
#include <orvane/math.h>
#include <orvane/paramtype.h>
#include <orvane/ref.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

class ClassDesc2;
class Control;
class INode;
class IParamBlock2;
class IParamBlock;
class ParamBlockDesc2;
class PBAccessor;
class PBValidator;
class IParamMap2;
class ParamMap2UserDlgProc;

// ---------------------------------------------------------------- values
// One parameter value. Tab entries are stored as PB2Value, and accessors and validators see and change values
// through it. Which member holds the value depends on the type:
//   f  float, angle (radians), percentage fraction, world, colour channel
//   i  int, BOOL, index (0-based), radio-button index, time value (ticks)
//   p  point3, RGBA colour, HSV colour;  p4  point4, FRGBA colour;  p2  point2;  m  matrix3
//   s  string, file name, bitmap file name
//   r  node, reference target, material, texture map, parameter block
// control is the entry's controller (animatable parameters), informative for accessors.
struct PB2Value {
    // The members a read touches most (number, reference, controller) come first, in one cache line.
    float f = 0.0f;
    int i = 0;
    ReferenceTarget* r = nullptr;
    Control* control = nullptr;
    Point3 p;
    Point2 p2;
    Point4 p4;
    Matrix3 m;
    // Which entry of its table this is, for the block's undo records: given when a record first names the entry,
    // carried wherever the entry moves in its table (0: never named). Not part of the value: never saved, and
    // CopyStored leaves it alone. It sits in what was the padding after the matrix, so that a value takes no more
    // room (a session would have to name four billion entries before two tags met).
    std::uint32_t tag = 0;
    WStr s;

    PB2Value() = default;
    // Typed helpers for code that builds values for a given parameter type.
    static PB2Value Float(float v) { PB2Value x; x.f = v; return x; }
    static PB2Value Int(int v) { PB2Value x; x.i = v; return x; }
    static PB2Value Point(const Point3& v) { PB2Value x; x.p = v; return x; }
    static PB2Value Ref(ReferenceTarget* v) { PB2Value x; x.r = v; return x; }
    static PB2Value Str(const MCHAR* v) { PB2Value x; x.s = v ? v : L""; return x; }
};

// ---------------------------------------------------------------- accessors and validators
// Watches (and may compute) the values of the parameters it is given to. One instance serves every block of
// every object of a class; the owner comes with each call.
class PBAccessor {
public:
    virtual ~PBAccessor() = default;
    // After a value was read (from the stored value or the controller): may replace v and narrow valid.
    virtual void Get(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t, Interval& valid) {}
    // Before a value is stored (after validation): may change v. Also called when undo or redo puts a value back
    // (then theHold.Restoring() or Redoing() is true).
    virtual void Set(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t) {}
    // After the entries of a tab changed: tab is the parameter's table after the change; tabIndex the first entry
    // concerned (for tab_setcount the old count, for tab_ref_deleted the entry whose target went); count the
    // number of entries inserted, appended or deleted (for tab_setcount the new count). Called after undo and redo
    // of such changes too.
    virtual void TabChanged(tab_changes changeCode, Tab<PB2Value>* tab, ReferenceMaker* owner, ParamID id,
                            int tabIndex, int count) {}
    // TRUE when the parameter has a key at t (for parameters whose value the accessor computes).
    virtual BOOL KeyFrameAtTime(ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t) { return FALSE; }
    // The track name of a P_COMPUTED_NAME parameter; empty means "use the default name".
    virtual WStr GetLocalName(ReferenceMaker* owner, ParamID id, int tabIndex, bool localized = true) {
        return WStr();
    }
    virtual void DeleteThis() {}
    // False for an accessor whose Get leaves every value as it is read: typed reads then skip the call.
    virtual bool GetChangesValues() const { return true; }
};

// Decides whether a value may be stored. Consulted by the host's parameter UI and by script assignment (through
// IParamBlock2::SetValueChecked), not by the plain SetValue that a class's own code calls.
class PBValidator {
public:
    virtual ~PBValidator() = default;
    virtual BOOL Validate(PB2Value& v) = 0;
    virtual BOOL Validate(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex) { return Validate(v); }
    virtual void DeleteThis() {}
};

// ---------------------------------------------------------------- parameter maps (UI side)
// The rollup of one map of a block while it is open. The Qt rollups of the host register themselves with the
// block (IParamBlock2::SetMap); a block without an open rollup answers null from GetMap.
class IParamMap2 {
public:
    virtual ~IParamMap2() = default;
    virtual IParamBlock2* GetParamBlock() = 0;
    virtual MapID GetMapID() = 0;
    // The native window of the rollup; Qt rollups have none (null).
    virtual HWND GetHWnd() { return nullptr; }
    // Asks the rollup to show the current values (of one parameter, or all with id -1).
    virtual void Invalidate(ParamID id = -1, int tabIndex = -1) {}
    virtual void UpdateUI(TimeValue t) {}
};

// The user procedure of a legacy (dialog-template) map. Kept by the block descriptor for the map it is set on;
// the Qt rollups do not call it.
class ParamMap2UserDlgProc {
public:
    virtual ~ParamMap2UserDlgProc() = default;
    virtual INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, UINT_PTR wParam, LONG_PTR lParam) {
        return FALSE;
    }
    virtual void SetParamBlock(IParamBlock2* pb) {}
    virtual void Update(TimeValue t) {}
    virtual void DeleteThis() {}
};

// A map of a block descriptor: its id, the rollup title (string id) and the rollup flags and category that the
// descriptor's CreateQtWidget may use.
struct ParamMapInfo {
    MapID id = 0;
    StringResID title = 0;
    int rollupFlags = 0;
    int category = 0;
    ParamMap2UserDlgProc* userDlgProc = nullptr;
};

// ---------------------------------------------------------------- definitions
// Resolves the string ids of a block (local names, map titles); usually the plug-in's string table.
using PBStringSource = std::function<const MCHAR*(int)>;

// Computes the local name of a parameter entry instead of the accessor (host side of P_COMPUTED_NAME).
using PBComputedNameFn = std::function<WStr(ReferenceMaker* owner, ParamID id, int tabIndex)>;

// The kind of widget a parameter is shown with in a rollup (ParamDef::ctrl_type); the Qt rollups bind widgets by
// name and read it only where a parameter can be shown more than one way.
enum ControlType2 : int {
    TYPE_CTRL_NONE = 0,
    TYPE_SPINNER,
    TYPE_RADIO,
    TYPE_SINGLECHECKBOX,
    TYPE_COLORSWATCH,
    TYPE_EDITBOX,
    TYPE_CHECKBUTTON,
    TYPE_PICKNODEBUTTON,
    TYPE_INT_COMBOBOX,
};

struct ParamDef {
    ParamID ID = -1;
    WStr int_name;                 // internal (script) name; may be empty
    ParamType2 type = TYPE_FLOAT;  // with TYPE_TAB for tabs
    int flags = 0;                 // P_ANIMATABLE ...
    StringResID local_name = 0;    // track-view name; 0: the internal name is shown
    PB2Value def;                  // default, in stored units (fraction for percentages, radians for angles)
    bool has_default = false;
    PB2Value range_low;            // range, in displayed units (percent, degrees, 1-based indices): what a rollout
    PB2Value range_high;           // offers; the block stores a value past it as given (docs/paramblock.md)
    bool has_range = false;
    int tab_size = 0;              // initial entry count of a tab
    PBAccessor* accessor = nullptr;
    PBValidator* validator = nullptr;
    Class_ID class_ID = Class_ID(0, 0);  // node / reference-target filter (0,0: any class)
    SClass_ID sclassID = 0;              // superclass filter (0: any)
    int ref_no = -1;                     // P_OWNERS_REF: the owner's reference (tabs: ref_no + entry)
    StringResID file_types = 0;          // file-name parameters: the file filter
    MapID map_id = 0;                    // the map (rollup) the parameter shows in
    PBComputedNameFn computed_name;      // P_COMPUTED_NAME without an accessor name
    ParamDimension* dim = nullptr;       // the units values are shown in (Param sets the type's; null: plain)
    int ctrl_type = TYPE_CTRL_NONE;      // ControlType2

    bool IsTab() const { return is_tab(type); }
    ParamType2 BaseType() const { return base_type(type); }
    bool IsAnimatable() const { return (flags & P_ANIMATABLE) != 0; }
    // Displayed value of a stored float (percent x100, angle in degrees, index 1-based) and back.
    float ToDisplay(float stored) const;
    float FromDisplay(float shown) const;
};

// True for the types whose value is a float (f), an int (i), a reference target (r) ...
bool IsFloatParamType(int type);
bool IsIntParamType(int type);
bool IsPoint3ParamType(int type);
bool IsPoint4ParamType(int type);
bool IsStringParamType(int type);
bool IsRefParamType(int type);
// The controller superclass that animates a parameter of this type (0 when none can).
SClass_ID ParamControlSuperClass(int type);
// The host's dimension for values of this type: angles in degrees, fractions as percent, world distances, colour
// channels 0-255, times in frames; defaultDim otherwise.
ParamDimension* StdParamDimension(int type);

// ---------------------------------------------------------------- the builder
// Declares a block with its parameters in one expression:
//
//   static ParamBlockDesc2 rigControlPB(
//       PBBuilder(0, L"params", IDS_PARAMS, GetRigControlDesc(), P_AUTO_CONSTRUCT | P_AUTO_UI_QT)
//           .RefNo(0).Strings(GetString).Map(0, IDS_ROLLUP)
//           .Param(0, L"figure_mode", TYPE_BOOL, P_RESET_DEFAULT, IDS_FIGURE_MODE).Default(FALSE)
//           .Param(1, L"size", TYPE_WORLD, P_ANIMATABLE | P_RESET_DEFAULT, IDS_SIZE).Default(20.0f).Range(0.0f, 1e30f)
//           .Param(2, L"targets", TYPE_INODE_TAB, P_VARIABLE_SIZE, IDS_TARGETS).TabSize(0).Accessor(&theAccessor));
//
// Block options (RefNo, Version, Map, Strings, Flags) may come anywhere; parameter options (Default, Range ...)
// apply to the last Param.
class PBBuilder {
public:
    PBBuilder(BlockID id, const MCHAR* int_name, StringResID local_name, ClassDesc2* cd, int flags);

    // ---- block options
    PBBuilder& RefNo(int ref_no);          // the owner's reference that holds an automatic block
    PBBuilder& Version(int version);       // P_VERSION is set with it
    PBBuilder& Map(MapID id, StringResID title = 0, int rollupFlags = 0, int category = 0);
    PBBuilder& Strings(PBStringSource source);
    PBBuilder& Flags(int flags);           // or'ed into the block flags

    // ---- parameters
    PBBuilder& Param(ParamID id, const MCHAR* int_name, int type, int flags, StringResID local_name = 0);
    PBBuilder& Param(const ParamDef& def);
    PBBuilder& Default(float v);
    PBBuilder& Default(double v) { return Default(static_cast<float>(v)); }
    PBBuilder& Default(int v);
    PBBuilder& Default(bool v) { return Default(v ? 1 : 0); }
    PBBuilder& Default(const Point3& v);
    PBBuilder& Default(const Color& v);
    PBBuilder& Default(const Point4& v);
    PBBuilder& Default(const AColor& v);
    PBBuilder& Default(const Point2& v);
    PBBuilder& Default(const Matrix3& v);
    PBBuilder& Default(const MCHAR* v);
    PBBuilder& Range(float lo, float hi);
    PBBuilder& Range(double lo, double hi) { return Range(static_cast<float>(lo), static_cast<float>(hi)); }
    PBBuilder& Range(int lo, int hi);
    PBBuilder& TabSize(int n);                     // initial entry count (p_tabsize)
    PBBuilder& TabSizeVariable(int n = 0);         // initial count and P_VARIABLE_SIZE (p_tabsizevariable)
    PBBuilder& Accessor(PBAccessor* a);
    PBBuilder& Validator(PBValidator* v);
    PBBuilder& ClassID(const Class_ID& cid);       // p_classID
    PBBuilder& SClassID(SClass_ID sid);            // p_sclassID
    PBBuilder& OwnersRef(int ref_no);              // P_OWNERS_REF with its reference number (p_refno)
    PBBuilder& FileTypes(StringResID filter);
    PBBuilder& InMap(MapID id);                    // the map the parameter shows in
    PBBuilder& ComputedName(PBComputedNameFn fn);  // sets P_COMPUTED_NAME
    PBBuilder& Dim(ParamDimension* dim);           // the dimension in place of the type's (p_dim)
    PBBuilder& Ui(int ctrlType);                   // the control type (p_ui)

private:
    friend class ParamBlockDesc2;
    ParamDef& Last();
    BlockID id;
    WStr int_name;
    StringResID local_name;
    ClassDesc2* cd;
    int flags;
    int version = 0;
    int ref_no = 0;
    PBStringSource strings;
    std::vector<ParamMapInfo> maps;
    std::vector<ParamDef> params;
};

// ---------------------------------------------------------------- block descriptor
// What one block of a class holds. Declared once per class (normally static); registers itself with its class
// descriptor, which then makes P_AUTO_CONSTRUCT blocks for every new object.
class ParamBlockDesc2 {
public:
    // Takes over what the builder collected (the chained calls hand back the builder as an lvalue).
    ParamBlockDesc2(PBBuilder& b);
    ParamBlockDesc2(PBBuilder&& b) : ParamBlockDesc2(b) {}
    ParamBlockDesc2(BlockID id, const MCHAR* int_name, StringResID local_name, ClassDesc2* cd, int flags);
    ~ParamBlockDesc2();
    ParamBlockDesc2(const ParamBlockDesc2&) = delete;
    ParamBlockDesc2& operator=(const ParamBlockDesc2&) = delete;

    BlockID ID = 0;
    WStr int_name;
    StringResID local_name = 0;
    ClassDesc2* cd = nullptr;
    int flags = 0;
    int version = 0;
    int ref_no = 0;
    std::vector<ParamDef> paramdefs;
    std::vector<ParamMapInfo> maps;
    PBStringSource strings;

    int Count() const { return static_cast<int>(paramdefs.size()); }
    // Index of the parameter with that id, or -1. The table by id answers inline; a miss looks further.
    [[gnu::always_inline]] int IDtoIndex(ParamID id) const {
        const size_t key = static_cast<unsigned short>(id);
        if (key < idIndex.size()) {
            const int i = idIndex[key];
            if (i >= 0 && static_cast<size_t>(i) < paramdefs.size() && paramdefs[static_cast<size_t>(i)].ID == id)
                return i;
        }
        return IDtoIndexSearch(id);
    }
    ParamID IndextoID(int i) const;
    // The definition of a parameter by id (a static empty definition for an unknown id; check ID).
    ParamDef& GetParamDef(ParamID id);
    // The definition of a parameter by internal name (case-insensitive), or null.
    ParamDef* FindParamDef(const MCHAR* name);
    // Adds or replaces a parameter (by id).
    void AddParam(const ParamDef& def);
    void DeleteParam(ParamID id);
    // The text of a string id through the block's string source (empty without one).
    WStr GetString(StringResID id) const;
    // The name shown for a parameter: its local name text, else its internal name.
    WStr LocalName(const ParamDef& def) const;
    void SetUserDlgProc(MapID map, ParamMap2UserDlgProc* proc);
    ParamMap2UserDlgProc* GetUserDlgProc(MapID map = 0) const;
    const ParamMapInfo* GetMapInfo(MapID map) const;
    void InvalidateUI();

private:
    void Register();
    // IDtoIndex past the table: searches the definitions and makes the table again.
    int IDtoIndexSearch(ParamID id) const;

private:
    // The index in paramdefs of each (small) id, -1 for none, so that a lookup reads one slot rather than every
    // definition; checked on every use and rebuilt when it no longer matches.
    mutable std::vector<int> idIndex;
};

// ---------------------------------------------------------------- the block
class IParamBlock2 : public ReferenceTarget {
public:
    IParamBlock2(ParamBlockDesc2* desc, ReferenceMaker* owner);
    ~IParamBlock2() override;

    // ---- identity
    ParamBlockDesc2* GetDesc() { return desc; }
    BlockID ID() { return desc ? desc->ID : -1; }
    int GetVersion() { return desc ? desc->version : 0; }
    // The object that holds this block (found again among the dependents when it is not known).
    ReferenceMaker* GetOwner();
    void SetOwner(ReferenceMaker* owner);
    WStr GetLocalName();

    // ---- parameters
    int NumParams() { return desc ? desc->Count() : 0; }
    ParamID IndextoID(int index) { return desc ? desc->IndextoID(index) : -1; }
    int IDtoIndex(ParamID id) { return desc ? desc->IDtoIndex(id) : -1; }
    ParamDef& GetParamDef(ParamID id);
    ParamType2 GetParameterType(ParamID id);
    WStr GetLocalName(ParamID id, int tabIndex = -1);

    // ---- values. Every call answers FALSE, leaving its output and the block unchanged, for an unknown id, a
    // tab index out of range, or a type that does not hold that kind of value. A float set or read is held to finite
    // values (a controller's value too, where the block reads it); a value past the declared range is kept.
    BOOL GetValue(ParamID id, TimeValue t, float& v, Interval& ivalid, int tabIndex = 0);
    BOOL GetValue(ParamID id, TimeValue t, int& v, Interval& ivalid, int tabIndex = 0);
    BOOL GetValue(ParamID id, TimeValue t, Point3& v, Interval& ivalid, int tabIndex = 0);
    BOOL GetValue(ParamID id, TimeValue t, Point4& v, Interval& ivalid, int tabIndex = 0);
    BOOL GetValue(ParamID id, TimeValue t, Point2& v, Interval& ivalid, int tabIndex = 0);
    BOOL GetValue(ParamID id, TimeValue t, Color& v, Interval& ivalid, int tabIndex = 0);
    BOOL GetValue(ParamID id, TimeValue t, AColor& v, Interval& ivalid, int tabIndex = 0);
    BOOL GetValue(ParamID id, TimeValue t, Matrix3& v, Interval& ivalid, int tabIndex = 0);
    BOOL GetValue(ParamID id, TimeValue t, INode*& v, Interval& ivalid, int tabIndex = 0);
    BOOL GetValue(ParamID id, TimeValue t, ReferenceTarget*& v, Interval& ivalid, int tabIndex = 0);
    BOOL GetValue(ParamID id, TimeValue t, const MCHAR*& v, Interval& ivalid, int tabIndex = 0);
    // Any type, as a PB2Value.
    BOOL GetValue(ParamID id, TimeValue t, PB2Value& v, Interval& ivalid, int tabIndex = 0);

    BOOL SetValue(ParamID id, TimeValue t, float v, int tabIndex = 0);
    BOOL SetValue(ParamID id, TimeValue t, int v, int tabIndex = 0);
    BOOL SetValue(ParamID id, TimeValue t, const Point3& v, int tabIndex = 0);
    BOOL SetValue(ParamID id, TimeValue t, const Point4& v, int tabIndex = 0);
    BOOL SetValue(ParamID id, TimeValue t, const Point2& v, int tabIndex = 0);
    BOOL SetValue(ParamID id, TimeValue t, const Color& v, int tabIndex = 0);
    BOOL SetValue(ParamID id, TimeValue t, const AColor& v, int tabIndex = 0);
    BOOL SetValue(ParamID id, TimeValue t, const Matrix3& v, int tabIndex = 0);
    BOOL SetValue(ParamID id, TimeValue t, INode* v, int tabIndex = 0);
    BOOL SetValue(ParamID id, TimeValue t, ReferenceTarget* v, int tabIndex = 0);
    BOOL SetValue(ParamID id, TimeValue t, const MCHAR* v, int tabIndex = 0);
    // Any type, from the member of v that the type uses.
    BOOL SetValue(ParamID id, TimeValue t, const PB2Value& v, int tabIndex = 0);
    // The path of the parameter UI and of script assignment: refuses read-only parameters and values the
    // validator refuses (the block stays unchanged), then sets as SetValue does.
    BOOL SetValueChecked(ParamID id, TimeValue t, const PB2Value& v, int tabIndex = 0);
    // Runs the parameter's validator on v (TRUE when it has none).
    BOOL Validate(ParamID id, PB2Value& v, int tabIndex = 0);

    // Shortcuts (value at t, validity not reported; the type's zero value on failure).
    int GetInt(ParamID id, TimeValue t = 0, int tabIndex = 0);
    float GetFloat(ParamID id, TimeValue t = 0, int tabIndex = 0);
    TimeValue GetTimeValue(ParamID id, TimeValue t = 0, int tabIndex = 0);
    Point3 GetPoint3(ParamID id, TimeValue t = 0, int tabIndex = 0);
    Point4 GetPoint4(ParamID id, TimeValue t = 0, int tabIndex = 0);
    Point2 GetPoint2(ParamID id, TimeValue t = 0, int tabIndex = 0);
    Color GetColor(ParamID id, TimeValue t = 0, int tabIndex = 0);
    AColor GetAColor(ParamID id, TimeValue t = 0, int tabIndex = 0);
    Matrix3 GetMatrix3(ParamID id, TimeValue t = 0, int tabIndex = 0);
    INode* GetINode(ParamID id, TimeValue t = 0, int tabIndex = 0);
    ReferenceTarget* GetReferenceTarget(ParamID id, TimeValue t = 0, int tabIndex = 0);
    const MCHAR* GetStr(ParamID id, TimeValue t = 0, int tabIndex = 0);

    // ---- keeping reads between changes
    // Moves with every change of the block's values, tabs, controllers and references (and on load); no two
    // states of any blocks share a number. What a reader took from the block stays true while the stamp stays,
    // except the values of controllers, whose keys are their own: entries with a controller are evaluated anew.
    std::uint64_t ChangeStamp() const { return stamp; }
    // Changes of any block's values that no dependent heard (the block's notifications or the host's reference
    // messages were off), counted since the start: a reader that keeps what it heard of many blocks knows it may
    // have missed one while this stays.
    static std::uint64_t UnheardChanges();
    // The stored entry (id, tabIndex) when typed reads give it as it stands (or through its controller): null
    // when an accessor or the owner supplies the value, or for an unknown entry.
    const PB2Value* PlainEntry(ParamID id, int tabIndex = 0);

    // ---- tabs. Counts of non-tab parameters are 1. Changes are undoable and tell the accessor (TabChanged).
    int Count(ParamID id);
    // Sets the number of entries (new ones get the default); answers FALSE for a non-tab or an unknown id.
    BOOL SetCount(ParamID id, int n);
    BOOL ZeroCount(ParamID id) { return SetCount(id, 0); }
    // Reserves room; does not change the count.
    BOOL Resize(ParamID id, int n);
    // Deletes num entries from start (clipped); answers the new count (-1 for a non-tab or an unknown id).
    int Delete(ParamID id, int start, int num);
    // Append/Insert num entries taken from el (the default value when el is null). Answer the new count
    // (-1 for a non-tab, an unknown id or a type mismatch).
    int Append(ParamID id, int num, const float* el, int allocExtra = 0);
    int Append(ParamID id, int num, const int* el, int allocExtra = 0);
    int Append(ParamID id, int num, const Point3* el, int allocExtra = 0);
    int Append(ParamID id, int num, const Point4* el, int allocExtra = 0);
    int Append(ParamID id, int num, const Point2* el, int allocExtra = 0);
    int Append(ParamID id, int num, const Color* el, int allocExtra = 0);
    int Append(ParamID id, int num, const AColor* el, int allocExtra = 0);
    int Append(ParamID id, int num, const Matrix3* el, int allocExtra = 0);
    int Append(ParamID id, int num, INode** el, int allocExtra = 0);
    int Append(ParamID id, int num, ReferenceTarget** el, int allocExtra = 0);
    int Append(ParamID id, int num, const MCHAR** el, int allocExtra = 0);
    int Append(ParamID id, int num, const PB2Value* el, int allocExtra = 0);
    int Insert(ParamID id, int start, int num, const float* el);
    int Insert(ParamID id, int start, int num, const int* el);
    int Insert(ParamID id, int start, int num, const Point3* el);
    int Insert(ParamID id, int start, int num, const Point4* el);
    int Insert(ParamID id, int start, int num, const Point2* el);
    int Insert(ParamID id, int start, int num, const Color* el);
    int Insert(ParamID id, int start, int num, const AColor* el);
    int Insert(ParamID id, int start, int num, const Matrix3* el);
    int Insert(ParamID id, int start, int num, INode** el);
    int Insert(ParamID id, int start, int num, ReferenceTarget** el);
    int Insert(ParamID id, int start, int num, const MCHAR** el);
    int Insert(ParamID id, int start, int num, const PB2Value* el);

    // ---- controllers
    Control* GetControllerByID(ParamID id, int tabIndex = 0);
    Control* GetController(int paramIndex, int tabIndex = 0);
    // Assigns (or with null removes) the controller of an animatable parameter. With preserveValue the
    // controller is set to the value the parameter has at time 0 (and on removal the stored value becomes the
    // controller's value at time 0). FALSE for a parameter that is not animatable or a controller of the wrong
    // superclass.
    BOOL SetControllerByID(ParamID id, int tabIndex, Control* c, BOOL preserveValue = TRUE);
    BOOL SetController(int paramIndex, int tabIndex, Control* c, BOOL preserveValue = TRUE);
    // Swaps the controllers of two entries of one animatable tab.
    BOOL SwapControllers(ParamID id1, int tabIndex1, ParamID id2, int tabIndex2);
    // Removes the controller, keeping its value at t as the stored value.
    void RemoveController(ParamID id, int tabIndex, TimeValue t = 0);
    // TRUE when the parameter's controller (or accessor) has a key at t.
    BOOL KeyFrameAtTime(ParamID id, TimeValue t, int tabIndex = 0);
    // The superclass of the controller that animates animatable entry animNum (0 when none can).
    SClass_ID GetAnimParamControlType(int animNum);
    SClass_ID GetParamControlType(ParamID id);

    // ---- sub-animatable numbering: the animatable entries in declaration order, tab entries in order
    int GetAnimNum(ParamID id, int tabIndex = 0);        // -1 when not animatable
    int AnimNumToParamNum(int animNum, int& tabIndex);  // the parameter index, or -1
    int AnimNumToParamNum(int animNum) {
        int tab = 0;
        return AnimNumToParamNum(animNum, tab);
    }

    // ---- notification
    ParamID LastNotifyParamID() { return lastNotifyID; }
    ParamID LastNotifyParamID(int& tabIndex) {
        tabIndex = lastNotifyTab;
        return lastNotifyID;
    }
    void EnableNotifications(BOOL onOff) { notificationsOn = onOff != FALSE; }
    BOOL NotificationsEnabled() { return notificationsOn ? TRUE : FALSE; }
    // Sends REFMSG_CHANGE for a parameter (as a change of its value does).
    void NotifyParamChanged(ParamID id, int tabIndex = 0);

    // ---- defaults and accessors
    // Puts the default back in one parameter (all entries of a tab; a tab goes back to its initial size);
    // the controller, if any, is set to the default at time 0 unless removeControllers.
    void Reset(ParamID id, int tabIndex = -1, BOOL updateUI = TRUE, BOOL callSetHandlers = TRUE);
    // Resets every parameter (with onlyResetDefault, only those with P_RESET_DEFAULT).
    void ResetAll(BOOL updateUI = TRUE, BOOL callSetHandlers = TRUE, BOOL onlyResetDefault = FALSE);
    // Calls the accessor's Set (CallSets) or Get (CallGets) with the current values of every parameter.
    void CallSet(ParamID id, int tabIndex = -1);
    void CallSets();
    void CallGet(ParamID id, int tabIndex = -1);
    void CallGets();

    // ---- UI
    IParamMap2* GetMap(MapID map = 0);
    MapID GetMapID(IParamMap2* map);
    void SetMap(IParamMap2* m, MapID map = 0);
    void ReleaseMaps();

    // ---- storage access for hosts tools (read-only view of a tab's entries)
    const Tab<PB2Value>* GetTab(ParamID id);

    // ---- ReferenceTarget
    void DeleteThis() override;
    void GetClassName(WStr& s) override { s = L"ParamBlock2"; }
    Class_ID ClassID() override { return Class_ID(PARAMETER_BLOCK2_CLASS_ID, 0); }
    SClass_ID SuperClassID() override { return PARAMETER_BLOCK2_CLASS_ID; }
    int NumRefs() override;
    RefTargetHandle GetReference(int i) override;
    void SetReference(int i, RefTargetHandle rtarg) override;
    int ReferenceSlotIndex(const RefTargetHandle* slot) override;
    RefSlotName NameRefSlot(int which) override;
    int FindRefSlot(const RefSlotName& name) override;
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                               RefMessage message, BOOL propagate) override;
    int NumSubs() override;
    Animatable* SubAnim(int i) override;
    WStr SubAnimName(int i) override;
    int SubNumToRefNum(int subNum) override;
    BOOL CanAssignController(int subAnim) override;
    BOOL AssignController(Animatable* control, int subAnim) override;
    ParamDimension* GetParamDimension(int subAnim) override;
    BOOL IsAnimated() override;
    RefTargetHandle Clone(RemapDir& remap) override;
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;
    int RemapRefOnLoad(int iref) override;

    // Internal (used by the block's restore records).
    struct Impl;
    Impl& impl() { return *d; }

private:
    friend struct Impl;
    struct NumberCopy;
    alignas(32) ParamBlockDesc2* desc;
    // A compact copy of every entry's number and controller (NumberCopy, paramblock2.cpp), made once the block is
    // read twice at one change stamp and used while the stamp stays: a typed number read (GetInt, GetFloat, the
    // float and int GetValue) or Count then touches this line of the block and the copy's few lines, where it
    // touched the parameter's table and the entry, one line each. numbersStamp is the stamp the copy stands for
    // (a null copy there: none for that state); desc, the copy and both stamps fill 32 aligned bytes, so that they
    // share one cache line.
    NumberCopy* numbers = nullptr;
    std::uint64_t numbersStamp = 0;
    std::uint64_t stamp = 0;
    // The entries by parameter index, one table per parameter: a typed read of a stored entry touches this object,
    // the parameter's table and the entry, not the rest of the block's state (Impl).
    std::vector<Tab<PB2Value>> values;
    std::uint64_t seenStamp = 0;  // the stamp of the last read that found no copy
    ReferenceMaker* owner;
    std::shared_ptr<ReferenceMaker*> ownerToken;
    std::unique_ptr<Impl> d;
    ParamID lastNotifyID = -1;
    int lastNotifyTab = -1;
    bool notificationsOn = true;
};

// A new block of that description for owner (the owner still has to make its reference to it).
IParamBlock2* CreateParameterBlock2(ParamBlockDesc2* pdesc, ReferenceMaker* owner);

// ---------------------------------------------------------------- legacy parameter blocks
// The old-style block (superclass PARAMETER_BLOCK_CLASS_ID): parameters by index, described by an array of
// ParamBlockDescID. Types: TYPE_FLOAT, TYPE_INT, TYPE_BOOL, TYPE_POINT3, TYPE_RGBA. Animatable parameters hold
// controllers when assigned; every animatable parameter is a sub-animatable, in index order.
struct ParamBlockDescID {
    int type = TYPE_FLOAT;
    void* user = nullptr;
    BOOL animatable = FALSE;
    DWORD id = 0;
};

class IParamBlock : public ReferenceTarget {
public:
    IParamBlock(const ParamBlockDescID* pdesc, int count, DWORD version);
    ~IParamBlock() override;

    int NumParams() { return static_cast<int>(descs.size()); }
    int GetParameterType(int paramNum);
    DWORD GetVersion() { return version; }
    BOOL GetValue(int i, TimeValue t, float& v, Interval& ivalid);
    BOOL GetValue(int i, TimeValue t, int& v, Interval& ivalid);
    BOOL GetValue(int i, TimeValue t, Point3& v, Interval& ivalid);
    BOOL GetValue(int i, TimeValue t, Color& v, Interval& ivalid);
    BOOL SetValue(int i, TimeValue t, float v);
    BOOL SetValue(int i, TimeValue t, int v);
    BOOL SetValue(int i, TimeValue t, const Point3& v);
    BOOL SetValue(int i, TimeValue t, const Color& v);
    Control* GetController(int i);
    BOOL SetController(int i, Control* c, BOOL preserveFrame0Value = TRUE);
    void RemoveController(int i);
    // Sub-animatable number <-> parameter index (-1 when none).
    int GetAnimNum(int paramNum);
    int AnimNumToParamNum(int animNum);
    SClass_ID GetAnimParamControlType(int animNum);
    ParamDimension* GetParamDimension(int i) override;

    void DeleteThis() override { delete this; }
    void GetClassName(WStr& s) override { s = L"ParamBlock"; }
    Class_ID ClassID() override { return Class_ID(PARAMETER_BLOCK_CLASS_ID, 0); }
    SClass_ID SuperClassID() override { return PARAMETER_BLOCK_CLASS_ID; }
    int NumRefs() override { return NumParams(); }
    RefTargetHandle GetReference(int i) override;
    void SetReference(int i, RefTargetHandle rtarg) override;
    SClass_ID LoadedRefSuperClass(int i) override;  // the controller kind of parameter i's value type
    int NumSubs() override;
    Animatable* SubAnim(int i) override;
    WStr SubAnimName(int i) override;
    int SubNumToRefNum(int subNum) override { return AnimNumToParamNum(subNum); }
    BOOL CanAssignController(int subAnim) override { return AnimNumToParamNum(subAnim) >= 0; }
    BOOL AssignController(Animatable* control, int subAnim) override;
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                               RefMessage message, BOOL propagate) override;
    RefTargetHandle Clone(RemapDir& remap) override;
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;

    // Names shown for the sub-animatables (optional; "Parameter N" otherwise).
    void SetParamName(int i, const MCHAR* name);

    struct Value {
        float f = 0.0f;
        int i = 0;
        Point3 p;
        Control* ctrl = nullptr;
    };

private:
    friend class LegacyBlockRestore;
    std::vector<ParamBlockDescID> descs;
    std::vector<Value> values;
    std::vector<WStr> names;
    DWORD version = 0;
};

IParamBlock* CreateParameterBlock(const ParamBlockDescID* pdesc, int count, DWORD version = 0);
