// Selecting a preset for a loaded skeleton, the lookups in the active table, the required-bones check and the
// measures of a skeleton or a rig.
#include "animationmanager/import/missingnodesdlg.h"
#include "animationmanager/import/skeletonpresets.h"
#include "animationmanager/import/motionservices.h"
#include "controllers/rigcontrol.h"

#include <orvane/core.h>
#include <orvane/hostui.h>
#include <orvane/matrix3.h>
#include <orvane/paramblock.h>

#include <cwctype>

namespace Veltrik {

// Ties the nodes of a loaded skeleton to rig bone ids through one active map record, which the
// name search, the table lookups and the required-bones check read. SetSkeletonMap has to run
// before them, because both the table and the prefix rule come from that record. The measures find
// their bones by tags instead of names and signal a missing bone with a zero point or a negative
// length, which RetargetScale then turns into a neutral scale.
void SetActiveSkeletonMapRecord(const ActiveSkeletonMapRecord& r);

namespace {

bool EqualNoCase(const std::wstring& a, const std::wstring& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towlower(a[i]) != std::towlower(b[i]))
            return false;
    return true;
}

// Cuts through the last underscore, so "A_B_Neck" gives "Neck"; a name without an underscore stays
// whole, and one that ends in an underscore becomes empty.
std::wstring CutPrefix(const std::wstring& name, bool strip)
{
    if (!strip)
        return name;
    const size_t p = name.rfind(L'_');
    return p == std::wstring::npos ? name : name.substr(p + 1);
}

Point3 PositionAt(INode* n, TimeValue t) { return n->GetNodeTM(t).GetTrans(); }

// The tags of the node's own AnimationManagerMod (no fallback on the active map).
std::wstring OwnModifierTags(INode* node)
{
    using namespace AnimManagerServices;
    IParamBlock2* pb = GetAnimationManagerParams(GetAnimationManagerMod(node));
    if (!pb)
        return {};
    const MCHAR* s = pb->GetStr(kAMTags, 0);
    return s ? s : L"";
}

// Filled only while AskRequiredBones runs and emptied before it returns; MissingBoneNames hands
// out a reference to this same list.
std::vector<std::wstring> missingBoneNames;

}  // namespace

void SetSkeletonMap(int type, const INodeTab& nodes)
{
    // Starts from a default record, so nothing of the previously active map carries over.
    ActiveSkeletonMapRecord r;
    r.skeletonType = type;
    if (type == Pellanor) {
        r.stripPrefix = true;
        SetActiveSkeletonMapRecord(r);  // the name search below compares stripped names
        INode* a = FindNodeBySourceName(L"Spine1", nodes);
        INode* b = FindNodeBySourceName(L"Spine2", nodes);
        // Both ends are replaced together, so the axis is never measured between a spine bone and
        // a neck or head bone. If this pair is incomplete too, xAxis stays false.
        if (!a || !b) {
            a = FindNodeBySourceName(L"Neck", nodes);
            b = FindNodeBySourceName(L"Head", nodes);
        }
        const bool xAxis = a && b && IsAxisAlongBone(a, b);
        r.table = GetSkeletonTable(type, r.count, xAxis);
    } else {
        r.table = GetSkeletonTable(type, r.count);
    }
    SetActiveSkeletonMapRecord(r);
}

std::wstring GetMappedNodeName(INode* node)
{
    if (!node)
        return {};
    return CutPrefix(node->GetName(), ActiveSkeletonMap().stripPrefix);
}

// The first match in table order wins. The comparison respects case, unlike FindSkeletonMapEntry
// and the required-bones check.
INode* FindNodeBySourceName(const std::wstring& name, const INodeTab& nodes)
{
    for (INode* n : nodes)
        if (n && GetMappedNodeName(n) == name)
            return n;
    return nullptr;
}

INode* FindNodeByTags(const INodeTab& nodes, const std::wstring& tags)
{
    for (INode* n : nodes)
        if (n && CompareTags(GetNodeTags(n), tags))
            return n;
    return nullptr;
}

const SkeletonMapEntry* FindSkeletonMapEntry(INode* node)
{
    const ActiveSkeletonMapRecord& m = ActiveSkeletonMap();
    if (!node || !m.table || m.count <= 0)
        return nullptr;
    int identityCount = 0;
    // The identity map is recognised by the address of its table, so GetSkeletonTable must return
    // the same storage on each call. Under that map a node is matched by its own tags, and its
    // name plays no part.
    if (m.table == GetSkeletonTable(0, identityCount, false, true)) {
        const std::wstring tags = OwnModifierTags(node);
        if (tags.empty())
            return nullptr;
        for (int i = 0; i < m.count; ++i)
            if (CompareTags(m.table[i].rigBoneIds, tags))
                return &m.table[i];
        return nullptr;
    }
    const std::wstring name = GetMappedNodeName(node);
    for (int i = 0; i < m.count; ++i)
        if (EqualNoCase(m.table[i].sourceBoneName, name))
            return &m.table[i];
    return nullptr;
}

bool GetSkeletonMapOffset(INode* node, Point3& offset)
{
    const SkeletonMapEntry* e = FindSkeletonMapEntry(node);
    if (!e)
        return false;
    offset = e->rotationOffset;
    return true;
}

std::wstring GetSkeletonMapBoneIds(INode* node)
{
    const SkeletonMapEntry* e = FindSkeletonMapEntry(node);
    return e ? e->rigBoneIds : L"";
}

std::wstring GetSourceBoneName(const std::wstring& ids)
{
    const ActiveSkeletonMapRecord& m = ActiveSkeletonMap();
    // The ids must equal the row's text exactly, including the order of a comma-separated list;
    // CompareTags is not used here.
    for (int i = 0; m.table && i < m.count; ++i)
        if (ids == m.table[i].rigBoneIds)
            return m.table[i].sourceBoneName;
    return {};
}

bool IsAxisAlongBone(INode* a, INode* b)
{
    if (!a || !b)
        return false;
    const Matrix3 ta = a->GetNodeTM(0);
    const Point3 d = (b->GetNodeTM(0).GetTrans() - ta.GetTrans()).Normalize();
    const Point3 x = ta.GetRow(0).Normalize();
    // Both vectors have unit length, so the product is the cosine of the angle between them: 0.9
    // accepts up to about 25 degrees, while an axis pointing backwards gives -1 and is refused.
    return x % d > 0.9f;
}

std::vector<std::wstring>& MissingBoneNames() { return missingBoneNames; }

std::vector<std::wstring> FindMissingRequiredBones(const INodeTab& nodes)
{
    std::vector<std::wstring> missing;
    const bool strip = ActiveSkeletonMap().stripPrefix;
    for (const wchar_t* id : RequiredBoneIds) {
        const std::wstring s = GetSourceBoneName(id);
        // A preset without a row for this id cannot require the bone, so it is not reported. The
        // result holds source names, not rig ids.
        if (s.empty())
            continue;
        bool present = false;
        for (INode* n : nodes)
            if (n && EqualNoCase(CutPrefix(n->GetName(), strip), s)) {
                present = true;
                break;
            }
        if (!present)
            missing.push_back(s);
    }
    return missing;
}

MissingNodesAnswer AskRequiredBones(const INodeTab& nodes, std::vector<std::wstring>* missing)
{
    if (missing)
        missing->clear();
    if (ActiveSkeletonMap().count == 0)
        return MissingNodesAnswer::GoOn;
    missingBoneNames = FindMissingRequiredBones(nodes);
    Interface* ip = GetCOREInterface();
    // Quiet mode goes on even when bones are missing, and the caller's list then stays empty.
    if (missingBoneNames.empty() || (ip && ip->GetQuietMode())) {
        missingBoneNames.clear();
        return MissingNodesAnswer::GoOn;
    }
    MessageBeep(MB_ICONEXCLAMATION);
    const MissingNodesAnswer answer = AskMissingNodes(ActiveSkeletonMap().skeletonType, missingBoneNames);
    // Copied before the shared list is cleared, whatever the answer was.
    if (missing)
        *missing = missingBoneNames;
    missingBoneNames.clear();
    return answer;
}

bool CheckRequiredBones(const INodeTab& nodes) { return AskRequiredBones(nodes) == MissingNodesAnswer::GoOn; }

// The result is in the torso's own space: with an unrotated torso at (0, 0, 100) and thighs at
// (-10, 0, 90) and (10, 0, 90), it is (0, 0, -10). A missing bone gives the zero point, which
// callers cannot tell from a centre lying on the torso.
Point3 MeasureHipCenter(const INodeTab& nodes)
{
    INode* torso = FindNodeByTags(nodes, L"torso");
    if (!torso)
        return Point3(0, 0, 0);
    INode* r = FindNodeByTags(nodes, L"r_thigh");
    INode* l = FindNodeByTags(nodes, L"l_thigh");
    if (!r || !l)
        return Point3(0, 0, 0);
    const Point3 mid = (PositionAt(r, 0) + PositionAt(l, 0)) * 0.5f;
    return mid * Inverse(torso->GetNodeTM(0));
}

Point3 GetTorsoGroundPosition(const INodeTab& nodes, TimeValue t)
{
    INode* torso = FindNodeByTags(nodes, L"torso");
    if (!torso)
        return Point3(0, 0, 0);
    const Point3 p = PositionAt(torso, t);
    return Point3(p.x, p.y, 0.0f);
}

float MeasureLegLength(const INodeTab& nodes)
{
    auto leg = [&](const wchar_t* thigh, const wchar_t* calf, const wchar_t* foot) {
        INode* a = FindNodeByTags(nodes, thigh);
        INode* b = FindNodeByTags(nodes, calf);
        INode* c = FindNodeByTags(nodes, foot);
        if (!a || !b || !c)
            return -1.0f;
        const Point3 pa = PositionAt(a, 0), pb = PositionAt(b, 0), pc = PositionAt(c, 0);
        // Adding the two segments keeps the length independent of how far the knee is bent at time
        // 0.
        return (pb - pa).Length() + (pc - pb).Length();
    };
    const float right = leg(L"r_thigh", L"r_calf", L"r_foot,r_ik_foot");
    const float left = leg(L"l_thigh", L"l_calf", L"l_foot,l_ik_foot");
    // With one usable leg its length stands for both: 85 and -1 give 85, while 85 and 83 give 84.
    // With neither, the result is not positive.
    if (!(right > 0.0f))
        return left;
    if (!(left > 0.0f))
        return right;
    return (left + right) / 2.0f;
}

float RetargetScale(float targetLength, float sourceLength)
{
    // The negated tests also catch NaN, so an unmeasurable length leaves the motion unscaled;
    // otherwise a target of 90 and a source of 60 give 1.5.
    if (!(targetLength > 0.0f) || !(sourceLength > 0.0f))
        return 1.0f;
    return targetLength / sourceLength;
}

}  // namespace Veltrik
