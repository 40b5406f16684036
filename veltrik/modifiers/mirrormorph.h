// The mirror morph modifier: makes the shape of a mesh symmetric, or swaps its sides, across the plane through the
// origin perpendicular to X, Y or Z.
//
// A main model (reference 1, `main_model`) gives the pairing: its points are paired across the plane (the mirror
// table), and the object the modifier sits on, which has the same point order, is then changed by `mirror_type`:
// 0 "+ to -" copies each point of the positive side onto its partner with the axis coordinate negated, 1 "- to +"
// the reverse, 2 "Flip" swaps the partners (each takes the mirror of the other) and reflects unpaired points lying
// on the plane in place. Points without a partner are left alone, and pairs whose partner lies past the object's
// point count are skipped.
//
// The table is built from the main model at the evaluation time and kept until the main model's geometry, `axis`
// or `tolerance` changes, a new main model is set (picking, loading, cloning, removing it), or the time leaves the
// span for which the main model's geometry holds; the result's geometry validity is narrowed to that span. Without a
// main model the table stays as it was (empty for a new modifier: the object passes unchanged). The table is not
// saved: a loaded modifier builds it again on its first evaluation. The modifier writes no chunks of its own.
#pragma once

#include <orvane/modifier.h>
#include <orvane/paramblock.h>

#include <vector>

class ClassDesc2;
class MirrorMorphRollup;

inline constexpr Class_ID MIRRORMORPH_CLASS_ID(0x45596D58, 0x1E847B01);

// Parameter ids of block 0 "params".
enum MirrorMorphParam : ParamID {
    mm_main_model = 0,  // node, held as the modifier's reference 1
    mm_axis = 1,        // int: 0 X, 1 Y, 2 Z
    mm_tolerance = 2,   // float (world units): how far a mirrored point may lie from its partner
    mm_mirror_type = 3, // int: 0 "+ to -", 1 "- to +", 2 "Flip"
};

// Mirror table entries besides a partner index (>= 0: this point is the primary of a pair).
inline constexpr int kMirrorUnpaired = -1;  // no partner
inline constexpr int kMirrorPartner = -2;   // the partner of another point's pair
inline constexpr int kMirrorOnPlane = -3;   // no partner, and the axis coordinate is within the tolerance of 0

namespace Veltrik {
// The mirror table of the points for axis 0..2 (any other axis, or a tolerance that is not a number of 0 or more,
// gives every entry kMirrorUnpaired). Points are taken in order; point i that is not yet a partner pairs with the
// unpaired point j != i whose mirror lies within tol of it: along X the nearest (the later one of equal distances),
// along Y and Z the first in point order. A point that finds none and lies within tol of the plane is on the plane.
// A point already paired is never claimed again (coincident seam points pair once). The search looks only at
// nearby points (a grid of cells of at least the tolerance), so it is close to linear for a mesh and gives the
// same table as comparing every point with every other.
void BuildMirrorTable(const std::vector<Point3>& points, int axis, float tol, std::vector<int>& table);
// Changes the object's points by the table as mirror type m does (see above) along axis a. Only the first
// min(point count, table size) entries are used; pairs whose partner is not below the point count are skipped.
void ApplyMirrorTable(Object* obj, const std::vector<int>& table, int a, int m);
}  // namespace Veltrik

class MirrorMorphMod : public OSModifier {
public:
    explicit MirrorMorphMod(BOOL loading = FALSE);
    ~MirrorMorphMod() override;

    IParamBlock2* pblock = nullptr;
    INode* mainModel = nullptr;
    IObjParam* ip = nullptr;
    // The open rollup (set by the descriptor's rollup factory, cleared by the rollup when it goes).
    MirrorMorphRollup* rollup = nullptr;

    // The mirror table, whether it must be built again, and the time span for which it holds.
    bool tableDirty = false;
    Interval tableValid = FOREVER;
    std::vector<int> mirrorTable;

    // Builds the table from the main model at t (see the class comment); leaves it as it is without a block, a main
    // model or an object of the main model.
    void BuildTable(TimeValue t);

    // ---- Animatable / references
    void DeleteThis() override { delete this; }
    void GetClassName(WStr& s) override;
    SClass_ID SuperClassID() override { return OSM_CLASS_ID; }
    Class_ID ClassID() override { return MIRRORMORPH_CLASS_ID; }
    void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev = nullptr) override;
    void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next = nullptr) override;
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int i) override { return i == 0 ? pblock : nullptr; }
    IParamBlock2* GetParamBlockByID(BlockID id) override { return id == 0 ? pblock : nullptr; }
    int NumSubs() override { return 1; }
    Animatable* SubAnim(int i) override { return i == 0 ? pblock : nullptr; }
    WStr SubAnimName(int i) override;
    int SubNumToRefNum(int subNum) override { return subNum == 0 ? 0 : -1; }
    int NumRefs() override { return 2; }
    RefTargetHandle GetReference(int i) override;
    void SetReference(int i, RefTargetHandle rtarg) override;
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                               RefMessage message, BOOL propagate) override;
    RefTargetHandle Clone(RemapDir& remap) override;

    // ---- BaseObject / Modifier
    const MCHAR* GetObjectName() override;
    ChannelMask ChannelsUsed() override { return GEOM_CHANNEL; }
    ChannelMask ChannelsChanged() override { return GEOM_CHANNEL; }
    Class_ID InputType() override { return defObjectClassID; }
    void ModifyObject(TimeValue t, ModContext& mc, ObjectState* os, INode* node) override;

private:
    std::vector<Point3> scratch;  // the main model's points while the table is built
};

ClassDesc2* GetMirrorMorphDesc();
ParamBlockDesc2* GetMirrorMorphParamBlockDesc();
