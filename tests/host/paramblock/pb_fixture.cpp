/*
 * Holds the long-lived objects behind the test block and records what the block reports to its
 * accessor. The block descriptor, the owner's class descriptor, the accessor and the validator are
 * function-local statics, so each is built at first use and then shared by every owner in the
 * process. RegisterClasses builds the block descriptor before it enters the class descriptors in
 * the directory, and an Owner made outside loading then asks the owner descriptor for its block.
 * The accessor's two logs are shared state: they keep growing until someone calls Clear.
 */
#include "pb_fixture.h"

namespace pbt {

// One instance serves every parameter that names it, so calls for different parameters land in the
// same logs, in the order they happen.
RecordingAccessor& Accessor() {
    static RecordingAccessor a;
    return a;
}

// Of the parameters in TheBlockDesc, p_target alone names this validator.
static RefusingValidator& Validator() {
    static RefusingValidator v;
    return v;
}

// Reads the parameter back from the block while the call is running, so the log shows both the
// value handed in and the value the block held at that moment.
void RecordingAccessor::Set(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t) {
    // Stays 0 when the owner is not an Owner or has no block yet, as can happen while it is being
    // built.
    float stored = 0.0f;
    if (auto* o = dynamic_cast<Owner*>(owner); o && o->pblock) {
        Interval iv = FOREVER;
        o->pblock->GetValue(id, t, stored, iv, tabIndex);
    }
    // The float, integer and reference members are logged without regard to the parameter's type;
    // a test must look at the one that fits the id.
    sets.push_back({id, tabIndex, v.f, v.i, v.r, stored, theHold.RestoreOrRedoing() != 0});
}

void RecordingAccessor::TabChanged(tab_changes code, Tab<PB2Value>* tab, ReferenceMaker* owner, ParamID id,
                                   int tabIndex, int count) {
    // Logged before the deletion below, so this entry comes ahead of any further call the deletion
    // causes. A missing tab is logged as -1, which keeps it apart from an empty one.
    tabs.push_back({code, id, tabIndex, count, tab ? tab->Count() : -1});
    // No deletion during undo or redo: the hold system is then putting recorded states back, and
    // an extra change to the tab would disturb them.
    if (code == tab_ref_deleted && removeOnRefDeleted && !theHold.RestoreOrRedoing()) {
        if (auto* o = dynamic_cast<Owner*>(owner); o && o->pblock) o->pblock->Delete(id, tabIndex, 1);
    }
}

// Covers the string ids that the block descriptor uses; 102 serves both the block and its map
// entry. Other ids give null.
static const MCHAR* Strings(int id) {
    switch (id) {
        case 100: return L"Amount";
        case 101: return L"Floats";
        case 102: return L"Parameters";
        default: return nullptr;
    }
}

OwnerDesc& TheOwnerDesc() {
    static OwnerDesc d;
    return d;
}

// Passing the owner descriptor and the accessor into the builder constructs them first, so at
// program exit they are destroyed after this descriptor. The tests count on the defaults and
// starting tab sizes given here; p_matrices, for one, must start empty.
ParamBlockDesc2& TheBlockDesc() {
    static ParamBlockDesc2 desc(
        PBBuilder(0, L"params", 102, &TheOwnerDesc(), P_AUTO_CONSTRUCT | P_AUTO_UI_QT)
            .RefNo(0)
            .Strings(Strings)
            .Map(0, 102)
            .Param(p_float, L"amount", TYPE_FLOAT, P_ANIMATABLE | P_RESET_DEFAULT, 100).Default(1.5f).Range(0.0f, 10.0f)
                .Dim(stdWorldDim).Ui(TYPE_SPINNER)
            .Param(p_int, L"count", TYPE_INT, P_RESET_DEFAULT).Default(3).Range(0, 100)
            .Param(p_bool, L"enabled", TYPE_BOOL, 0).Default(TRUE)
            .Param(p_pcnt, L"blend", TYPE_PCNT_FRAC, P_ANIMATABLE).Default(0.5f).Range(0.0f, 100.0f)
            .Param(p_angle, L"twist", TYPE_ANGLE, P_ANIMATABLE).Default(0.0f).Range(-360.0f, 360.0f)
            .Param(p_world, L"size", TYPE_WORLD, 0).Default(20.0f)
            .Param(p_index, L"axis", TYPE_INDEX, 0).Default(2)
            .Param(p_color, L"wire", TYPE_RGBA, P_ANIMATABLE).Default(Color(1.0f, 0.0f, 0.0f))
            .Param(p_acolor, L"tint", TYPE_FRGBA, 0).Default(AColor(0.0f, 1.0f, 0.0f, 0.5f))
            .Param(p_point3, L"offset", TYPE_POINT3, P_ANIMATABLE).Default(Point3(1.0f, 2.0f, 3.0f))
            .Param(p_point2, L"uv", TYPE_POINT2, 0).Default(Point2(0.25f, 0.75f))
            .Param(p_matrix, L"gizmo", TYPE_MATRIX3, 0)
            .Param(p_string, L"label", TYPE_STRING, 0).Default(L"hello")
            .Param(p_file, L"path", TYPE_FILENAME, 0).FileTypes(5)
            .Param(p_time, L"start", TYPE_TIMEVALUE, 0).Default(160)
            .Param(p_target, L"target", TYPE_REFTARG, 0).Accessor(&Accessor()).Validator(&Validator())
            .Param(p_floats, L"weights", TYPE_FLOAT_TAB, P_ANIMATABLE | P_TV_SHOW_ALL, 101)
                .TabSizeVariable(2).Default(1.0f).Accessor(&Accessor())
            .Param(p_targets, L"targets", TYPE_REFTARG_TAB, 0).TabSizeVariable(0).Accessor(&Accessor())
            .Param(p_weak, L"watched", TYPE_REFTARG, P_NO_REF)
            .Param(p_owned, L"owned", TYPE_REFTARG, 0).OwnersRef(1)
            .Param(p_readonly, L"locked", TYPE_INT, P_READ_ONLY).Default(9)
            .Param(p_transient, L"scratch", TYPE_FLOAT, P_TRANSIENT).Default(7.0f)
            .Param(p_strings, L"names", TYPE_STRING_TAB, 0).TabSizeVariable(1).Default(L"n")
            .Param(p_matrices, L"poses", TYPE_MATRIX3_TAB, 0).TabSizeVariable(0)
            .Param(p_points, L"points", TYPE_POINT3_TAB, P_ANIMATABLE | P_COMPUTED_NAME)
                .TabSizeVariable(2).Accessor(&Accessor())
            .Param(p_computed, L"computed", TYPE_FLOAT, 0).Accessor(&Accessor()));
    return desc;
}

Owner::Owner(bool loading) {
    // While loading or cloning, pblock stays null until reference 0 is set; making a block here as
    // well would give the owner one that is replaced at once.
    if (!loading) TheOwnerDesc().MakeAutoParamBlocks(this);
}

void RegisterClasses() {
    static bool done = false;
    if (done) return;
    // Later calls return early, so each descriptor is added to the directory a single time
    // although every test's SetUp calls this.
    done = true;
    TheBlockDesc();  // registers the block with the owner's descriptor
    static struct TargetDesc : ClassDesc2 {
        int IsPublic() override { return 0; }
        // The loading flag is ignored because a Target has no automatic block to leave out.
        Animatable* Create(BOOL) override { return new Target; }
        const MCHAR* ClassName() override { return L"Target"; }
        SClass_ID SuperClassID() override { return REF_TARGET_CLASS_ID; }
        Class_ID ClassID() override { return kTargetID; }
        const MCHAR* Category() override { return L"Test"; }
    } targetDesc;
    static struct KeyedFloatDesc : ClassDesc2 {
        int IsPublic() override { return 0; }
        Animatable* Create(BOOL) override { return new KeyedFloat; }
        const MCHAR* ClassName() override { return L"KeyedFloat"; }
        SClass_ID SuperClassID() override { return CTRL_FLOAT_CLASS_ID; }
        Class_ID ClassID() override { return kKeyedFloatID; }
        const MCHAR* Category() override { return L"Test"; }
    } keyedDesc;
    auto& dir = ClassDirectory::GetInstance();
    dir.AddClass(&TheOwnerDesc());
    dir.AddClass(&targetDesc);
    dir.AddClass(&keyedDesc);
}

}  // namespace pbt
