#include "rig_fresh.h"

#include "keep_alive.h"
#include "scene_fingerprint.h"

#include <orvane/hold.h>
#include <orvane/paramblock.h>

#include <sstream>

namespace testsupport {
namespace {

std::string Narrow(const std::wstring& s)
{
    std::string out;
    out.reserve(s.size());
    for (wchar_t c : s)
        out.push_back(c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?');
    return out;
}

// A link by the name of the point it names ("-" for none), so that two tables compare by what they link.
std::string LinkName(const RigSystem* rig, int i)
{
    return rig->IsValidPoint(i) ? Narrow(rig->points[static_cast<size_t>(i)].name) : std::string("-");
}

bool IsIntLike(IParamBlock2* pb, ParamID id)
{
    const ParamType2 type = pb->GetParameterType(id);
    return type == TYPE_INT || type == TYPE_BOOL || type == TYPE_INDEX;
}

}  // namespace

std::string RigGuides(RigSystem* rig)
{
    std::ostringstream out;
    if (!rig)
        return "no rig\n";
    out << "rig type " << rig->GetType() << "\n";
    for (int i = 0; i < rig->GetNumPoints(); ++i) {
        const RigPoint& p = rig->points[static_cast<size_t>(i)];
        out << "guide " << Narrow(p.name) << " kind " << p.kind << " at " << FingerprintPoint(rig->ResolvePointPos(i))
            << " reference " << LinkName(rig, p.reference) << " parent " << LinkName(rig, p.parent) << " mirror "
            << LinkName(rig, p.mirror) << " control " << Narrow(p.controlName) << " bone " << Narrow(p.boneName)
            << "\n";
    }
    for (const RigExtra& e : rig->extras)
        out << "extra " << Narrow(e.name) << " parent " << Narrow(e.parent) << " side " << e.side << " controls "
            << e.numControls << " bones " << e.numBones << " use_bones " << ((e.flags & RE_USE_BONES) != 0)
            << " depth " << e.depth << "\n";
    return out.str();
}

std::string FreshRigGuides(RigSystem* rig, const std::vector<GuideMove>& handMoves)
{
    if (!rig || !rig->pblock)
        return "no rig\n";
    OrvaneSDK::HoldSuspend suspend;
    auto* fresh = new RigSystem(FALSE);
    Keep keep(fresh);
    IParamBlock2* from = rig->pblock;
    IParamBlock2* to = fresh->pblock;
    // The type first (it brings its presets and lays out afresh), then the side (afresh too), then every other
    // value that differs from what the fresh rig holds, one at a time as a script's lines set them.
    to->SetValue(rig_type, 0, from->GetInt(rig_type, 0));
    if (to->GetInt(rig_side, 0) != from->GetInt(rig_side, 0))
        to->SetValue(rig_side, 0, from->GetInt(rig_side, 0));
    for (int k = 0; k < from->NumParams(); ++k) {
        const ParamID id = from->IndextoID(k);
        if (id == rig_type || id == rig_side || id == rig_selected_component || !IsIntLike(from, id))
            continue;
        const int v = from->GetInt(id, 0);
        if (to->GetInt(id, 0) != v)
            to->SetValue(id, 0, v);
    }
    to->SetValue(rig_helper_size, 0, from->GetFloat(rig_helper_size, 0));
    for (const RigExtra& e : rig->extras)
        fresh->AddExtra(e.name, e.parent, e.side, e.numControls, e.numBones, (e.flags & RE_USE_BONES) != 0);
    for (const GuideMove& m : handMoves) {
        const int i = fresh->FindPointByName(m.point);
        if (i >= 0)
            fresh->SetPointScaledPos(i, m.pos);
    }
    return RigGuides(fresh);
}

}  // namespace testsupport
