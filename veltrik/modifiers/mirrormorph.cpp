// The mirror morph modifier: descriptor, parameter block, references, the mirror table and its use.
#include "modifiers/mirrormorph.h"

#include "modifiers/morphrollups.h"
#include "registry.h"
#include "stringtable.h"

#include <orvane/classdesc.h>
#include <orvane/node.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// Pairs the points of a main model across an axis plane and uses the pairs to mirror or flip
// another object. BuildTable copies the model's points and hands them to BuildMirrorTable, which
// finds partners through a cell grid; ModifyObject then passes the cached table to
// ApplyMirrorTable. SetReference and NotifyRefChanged mark the table dirty, and ModifyObject
// rebuilds it before use when it is dirty or the time lies outside its validity span. The
// positions being changed come from the modified object, so the table carries over indices and no
// coordinates.
WStr Text(UINT id)
{
    const MCHAR* s = GetString(id);
    return WStr(s ? s : L"");
}

class MirrorMorphClassDesc : public Veltrik::RegistryClassDesc {
public:
    MirrorMorphClassDesc() : RegistryClassDesc(48) {}
    Animatable* Create(BOOL loading) override { return new MirrorMorphMod(loading); }
    QWidget* CreateQtWidget(ReferenceMaker& owner, IParamBlock2& paramBlock, MapID paramMapID, MSTR& rollupTitle,
                            int& rollupFlags, int& rollupCategory) override
    {
        auto* mod = dynamic_cast<MirrorMorphMod*>(&owner);
        // Returning null here leaves mod->rollup as it was; it is set just for a rollup that is
        // really created.
        if (paramBlock.ID() != 0 || paramMapID != 0 || !mod)
            return nullptr;
        auto* r = new MirrorMorphRollup;
        mod->rollup = r;
        r->SetParamBlock(&owner, &paramBlock);
        rollupTitle = MirrorMorphRollup::tr("Mirror Morph").toStdWString();
        return r;
    }
};

// OwnersRef(1) ties the main model to the modifier's reference 1, so picking a node goes through
// SetReference, which marks the table dirty. The other parameters live in the block itself.
ParamBlockDesc2 mirrorMorphPB(
    PBBuilder(0, L"params", 0, GetMirrorMorphDesc(), P_AUTO_CONSTRUCT | P_AUTO_UI_QT)
        .RefNo(0)
        .Strings([](int id) { return GetString(static_cast<UINT>(id)); })
        .Map(0, 831)
        .Param(mm_main_model, L"main_model", TYPE_INODE, 0, 832).OwnersRef(1)
        .Param(mm_axis, L"axis", TYPE_INT, P_RESET_DEFAULT, 60).Default(0).Range(0, 2)
        .Param(mm_tolerance, L"tolerance", TYPE_WORLD, P_RESET_DEFAULT, 833).Default(0.005f).Range(0.0f, 1.0e30f)
        .Param(mm_mirror_type, L"mirror_type", TYPE_INT, P_RESET_DEFAULT, 834).Default(2).Range(0, 2));

Point3 Mirror(Point3 p, int a)
{
    p[a] = -p[a];
    return p;
}

bool Finite(const Point3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// The cells of the pairing search: cubes of side `cell`, keyed by their three integer coordinates packed in 21 bits
// each. The side is at least the tolerance (with a margin for rounding), so a mirrored point within the tolerance of
// a point lies in the point's cell or one of its 26 neighbours; it is also at least a small fraction of the largest
// coordinate, so that every cell coordinate fits its bits.
class CellGrid {
public:
    CellGrid(const std::vector<Point3>& pts, float tol)
    {
        double extent = 0.0;
        // Non-finite points are left out, as one infinite coordinate would make the cell size
        // infinite.
        for (const Point3& p : pts)
            if (Finite(p))
                extent = std::max({extent, std::fabs(double(p.x)), std::fabs(double(p.y)), std::fabs(double(p.z))});
        // With tolerance 0 and extent 100 the side is about 0.00025, so the largest coordinate
        // falls near cell 399,600, well below the 2^20 bias. The 1e-30 floor avoids dividing by
        // zero when every point is at the origin and the tolerance is 0.
        cell = std::max({double(tol), extent * 2.5e-6, 1e-30}) * 1.001;
        keys.reserve(pts.size());
        for (int i = 0; i < static_cast<int>(pts.size()); ++i)
            if (Finite(pts[static_cast<size_t>(i)]))
                keys.emplace_back(Key(Coord(pts[static_cast<size_t>(i)])), i);
        // Sorting by key, then index, puts the points of a cell side by side, which the binary
        // search in Around relies on.
        std::sort(keys.begin(), keys.end());
    }

    // The points in the cells around q (sorted by index into out).
    void Around(const Point3& q, std::vector<int>& out) const
    {
        out.clear();
        if (!Finite(q))
            return;
        const Cell c = Coord(q);
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dz = -1; dz <= 1; ++dz) {
                    const std::uint64_t k = Key({c.x + dx, c.y + dy, c.z + dz});
                    // Indices start at 0, so the pair (k, -1) sorts before every entry of cell k
                    // and the search lands on its first point.
                    auto lo = std::lower_bound(keys.begin(), keys.end(), std::make_pair(k, -1));
                    for (; lo != keys.end() && lo->first == k; ++lo)
                        out.push_back(lo->second);
                }
        // Cells are visited in spatial order; sorting restores point order, on which the tie rule
        // and the first-match rule in BuildMirrorTable depend.
        std::sort(out.begin(), out.end());
    }

private:
    struct Cell {
        std::int64_t x, y, z;
    };
    static constexpr std::int64_t kBias = std::int64_t(1) << 20;

    Cell Coord(const Point3& p) const
    {
        auto one = [this](float v) {
            const double c = std::floor(double(v) / cell);
            // Stopping 2 short of the bias leaves room for the neighbour steps: after adding -1 or
            // 1 and the bias, a coordinate lies between 1 and 2^21 - 1, so it fits its 21 bits and
            // cannot spill into the next field.
            return static_cast<std::int64_t>(std::clamp(c, -double(kBias - 2), double(kBias - 2)));
        };
        return {one(p.x), one(p.y), one(p.z)};
    }
    static std::uint64_t Key(const Cell& c)
    {
        return (std::uint64_t(c.x + kBias) << 42) | (std::uint64_t(c.y + kBias) << 21) | std::uint64_t(c.z + kBias);
    }

    double cell = 1.0;
    std::vector<std::pair<std::uint64_t, int>> keys;
};

}  // namespace

ClassDesc2* GetMirrorMorphDesc()
{
    static MirrorMorphClassDesc desc;
    return &desc;
}

ParamBlockDesc2* GetMirrorMorphParamBlockDesc() { return &mirrorMorphPB; }

// ================================================================ the table
void Veltrik::BuildMirrorTable(const std::vector<Point3>& pts, int a, float tol, std::vector<int>& table)
{
    const int n = static_cast<int>(pts.size());
    table.assign(pts.size(), kMirrorUnpaired);
    // Written as a negated comparison so that a NaN tolerance is rejected as well as a negative
    // one.
    if (a < 0 || a > 2 || !(tol >= 0.0f))
        return;
    // Brings an infinite tolerance down to a finite value, which the cell size needs.
    tol = std::min(tol, 1.0e30f);
    const CellGrid grid(pts, tol);
    std::vector<int> near;
    // An on-plane or unpaired entry does not count as paired; a primary or a partner does.
    auto paired = [&table](int j) { return table[static_cast<size_t>(j)] >= 0 || table[static_cast<size_t>(j)] == kMirrorPartner; };
    for (int i = 0; i < n; ++i) {
        if (table[static_cast<size_t>(i)] == kMirrorPartner)
            continue;
        const Point3& p = pts[static_cast<size_t>(i)];
        // Reflection preserves lengths, so the points near the mirror of p are the ones whose own
        // mirrors are near p, which is what the distance below measures.
        grid.Around(Mirror(p, a), near);
        int best = -1;
        // Starting at tol makes the first test a tolerance test too. If points 3 and 7 both mirror
        // to 0.002 from p, X ends with 7, while Y and Z stop at 3.
        float bestDist = tol;
        for (int j : near) {
            if (j == i || paired(j))
                continue;
            const float d = Length(Mirror(pts[static_cast<size_t>(j)], a) - p);
            if (a == 0) {
                // Nearest; of equal distances the later point.
                if (d <= bestDist) {
                    best = j;
                    bestDist = d;
                }
            } else if (d <= tol) {
                // First in point order.
                best = j;
                break;
            }
        }
        if (best >= 0) {
            // Both ends are marked at once, so the partner is skipped when its turn comes. For x
            // values 1, -1 and 0 along X with tolerance 0.01 the table becomes 1, -2, -3.
            table[static_cast<size_t>(i)] = best;
            table[static_cast<size_t>(best)] = kMirrorPartner;
        } else if (std::fabs(p[a]) <= tol) {
            table[static_cast<size_t>(i)] = kMirrorOnPlane;
        }
    }
}

void Veltrik::ApplyMirrorTable(Object* obj, const std::vector<int>& table, int a, int m)
{
    if (!obj || a < 0 || a > 2 || m < 0 || m > 2)
        return;
    const int n = obj->NumPoints();
    // The table may come from a model with a different point count, so the loop stops at the
    // shorter of the two.
    const int count = std::min(n, static_cast<int>(table.size()));
    for (int i = 0; i < count; ++i) {
        const int e = table[static_cast<size_t>(i)];
        if (e >= 0) {
            if (e >= n)
                continue;
            // Both positions are copied before either is written; the flip needs the old value of
            // each.
            const Point3 p = obj->GetPoint(i);
            const Point3 q = obj->GetPoint(e);
            if (m == 2) {
                obj->SetPoint(i, Mirror(q, a));
                obj->SetPoint(e, Mirror(p, a));
            } else if (m == 0 ? p[a] > 0.0f : p[a] < 0.0f) {
                // The primary may lie on either side, so its current coordinate decides the
                // direction. In mode 0 along X, p.x = 2 and q.x = -1 write -2 to the partner.
                obj->SetPoint(e, Mirror(p, a));
            } else {
                // Also taken when the primary's coordinate is exactly 0: the primary then receives
                // the mirror of its partner.
                obj->SetPoint(i, Mirror(q, a));
            }
        } else if (e == kMirrorOnPlane && m == 2) {
            obj->SetPoint(i, Mirror(obj->GetPoint(i), a));
        }
    }
    obj->PointsWereChanged();
}

// ================================================================ the modifier
MirrorMorphMod::MirrorMorphMod(BOOL loading)
{
    if (!loading)
        GetMirrorMorphDesc()->MakeAutoParamBlocks(this);
}

MirrorMorphMod::~MirrorMorphMod()
{
    // The open rollup points back at this modifier and has to hear of its end first.
    if (rollup)
        rollup->OwnerGone();
    DeleteAllRefsFromMe();
}

void MirrorMorphMod::GetClassName(WStr& s) { s = Text(831); }

WStr MirrorMorphMod::SubAnimName(int) { return Text(42); }

const MCHAR* MirrorMorphMod::GetObjectName() { return GetString(831); }

RefTargetHandle MirrorMorphMod::GetReference(int i)
{
    if (i == 0)
        return pblock;
    if (i == 1)
        return mainModel;
    return nullptr;
}

void MirrorMorphMod::SetReference(int i, RefTargetHandle rtarg)
{
    if (i == 0) {
        pblock = dynamic_cast<IParamBlock2*>(rtarg);
    } else if (i == 1) {
        mainModel = dynamic_cast<INode*>(rtarg);
        // Set for a null node as well, so removing the model also triggers a rebuild attempt.
        tableDirty = true;
    }
}

RefResult MirrorMorphMod::NotifyRefChanged(const Interval&, RefTargetHandle hTarget, PartID& partID,
                                           RefMessage message, BOOL)
{
    if (message != REFMSG_CHANGE || !hTarget)
        return REF_SUCCEED;
    // Changes of the model that do not touch geometry keep the table.
    if (hTarget == mainModel && (partID & PART_GEOM)) {
        tableDirty = true;
    } else if (hTarget == pblock) {
        const ParamID id = pblock->LastNotifyParamID();
        // The mirror type is not listed because the table does not depend on it; ApplyMirrorTable
        // gets it afresh on each evaluation.
        if (id == mm_axis || id == mm_tolerance)
            tableDirty = true;
    }
    return REF_SUCCEED;
}

RefTargetHandle MirrorMorphMod::Clone(RemapDir& remap)
{
    auto* clone = new MirrorMorphMod(FALSE);
    clone->ReplaceReference(0, remap.CloneRef(pblock));
    // The clone refers to the same node instead of a copy. Going through SetReference marks its
    // table dirty, so the clone builds its own.
    clone->ReplaceReference(1, mainModel);
    BaseClone(this, clone, remap);
    return clone;
}

void MirrorMorphMod::BeginEditParams(IObjParam* iparam, ULONG flags, Animatable* prev)
{
    ip = iparam;
    GetMirrorMorphDesc()->BeginEditParams(iparam, this, flags, prev);
}

void MirrorMorphMod::EndEditParams(IObjParam* iparam, ULONG flags, Animatable* next)
{
    if (!ip)
        return;
    GetMirrorMorphDesc()->EndEditParams(iparam, this, flags | 1, next);
    ip = nullptr;
}

void MirrorMorphMod::BuildTable(TimeValue t)
{
    if (!pblock || !mainModel)
        return;
    Object* obj = mainModel->EvalWorldState(t).obj;
    if (!obj)
        return;
    // The span belongs to the model's geometry at t; ModifyObject uses it both to decide on a
    // rebuild and to limit the result.
    tableValid = obj->ChannelValidity(t, GEOM_CHAN_NUM);
    const float tol = pblock->GetFloat(mm_tolerance, 0);
    const int a = pblock->GetInt(mm_axis, 0);
    const int n = obj->NumPoints();
    scratch.resize(static_cast<size_t>(std::max(n, 0)));
    for (int i = 0; i < n; ++i)
        scratch[static_cast<size_t>(i)] = obj->GetPoint(i);
    Veltrik::BuildMirrorTable(scratch, a, tol, mirrorTable);
    // Clearing keeps the vector's capacity, so rebuilding for an animated model need not allocate
    // again.
    scratch.clear();
}

void MirrorMorphMod::ModifyObject(TimeValue t, ModContext&, ObjectState* os, INode*)
{
    if (!pblock)
        return;
    // At time 12 a table valid from 0 to 10 is rebuilt even though nothing marked it dirty.
    if (tableDirty || !tableValid.InInterval(t)) {
        BuildTable(t);
        tableDirty = false;
    }
    const int a = pblock->GetInt(mm_axis, 0);
    const int m = pblock->GetInt(mm_mirror_type, 0);
    if (!os || !os->obj)
        return;
    Veltrik::ApplyMirrorTable(os->obj, mirrorTable, a, m);
    // Without this the pipeline could keep a result past the span in which its pairing holds.
    os->obj->UpdateValidity(GEOM_CHAN_NUM, tableValid);
}
