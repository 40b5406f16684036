// Rig template files (".rig"): the parameters, the extras and the guide point positions of a rig as one FlatBuffers
// buffer. Reading verifies the whole buffer first; a damaged or foreign file changes nothing. Every parameter table
// of the file is handed to the block as it stands ("Active" among them), except the created-nodes table: node
// references read from a file could name any node of the scene, and a reset would delete them. A count past its
// range is stored as the file gives it; the layouts and builders read it held (GetCount, GetCountAtMost).
#include "rig/rigsystem.h"
#include "rig/rigrollups.h"
#include "rig/rigundo.h"
#include "rig/body/rigbuildkit.h"

#include "extra/fileio.h"
#include "extra/flatbufferutil.h"
#include "extra/paramvalue.h"
#include "schemas/rigtemplate_generated.h"
#include "stringtable.h"

#include <orvane/hostui.h>
#include <orvane/paramblock.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <unordered_map>

namespace Fb = Veltrik::Fb;

namespace {

// What one template may carry: a rig declares 79 saved parameters (the writer writes at most one entry per
// parameter of the block), and as many extras as a rig holds.
constexpr flatbuffers::uoffset_t kMaxTemplateParams = 256;
constexpr flatbuffers::uoffset_t kMaxTemplateExtras = kMaxRigExtras;

const MCHAR* Text(UINT id, const MCHAR* fallback)
{
    const MCHAR* s = GetString(id);
    return s ? s : fallback;
}

// The int a parameter takes from a float: the nearest, held to the int range (NaN gives 0), as the block stores it.
int IntFromFloat(float f)
{
    if (std::isnan(f))
        return 0;
    if (f >= 2147483648.0f)
        return std::numeric_limits<int>::max();
    if (f <= -2147483648.0f)
        return std::numeric_limits<int>::min();
    return static_cast<int>(std::lround(f));
}

// Whether the rig the template makes passes the node cap: every value the reader puts in the block (the last of an
// id, as the reader leaves it; one stored with a float type code reaches an int parameter rounded) and its extras
// weighed in place of the rig's, worked out from the counts alone.
bool TemplatePassesNodeCap(RigSystem& rig, const Fb::RigTemplate* root)
{
    std::map<ParamID, int> values;
    if (root->params())
        for (const Fb::ParamValue* v : *root->params()) {
            if (!v || v->id() == rig_nodes)
                continue;
            if (v->type() == TYPE_INT || v->type() == TYPE_BOOL || v->type() == TYPE_INDEX)
                values[static_cast<ParamID>(v->id())] = static_cast<int>(v->intValue());
            else if (v->type() == TYPE_FLOAT || v->type() == TYPE_ANGLE || v->type() == TYPE_WORLD)
                values[static_cast<ParamID>(v->id())] = IntFromFloat(v->floatValue());
        }
    std::vector<RigExtra> extras;
    if (root->extras())
        for (const Fb::RigTemplateExtra* e : *root->extras())
            if (e)
                extras.emplace_back(L"", L"", e->side() >= RigSide_Right && e->side() <= RigSide_Center ? e->side() : RigSide_Center,
                                    std::clamp(e->count(), 0, kMaxRigCount),
                                    std::clamp(e->bones() >= 0 ? e->bones() : 2, 0, kMaxRigCount),
                                    e->bones() >= 0 && e->use_bones());
    rig.trialValues.assign(values.begin(), values.end());
    const long long figure = rig.NodeFigure(&extras);
    rig.trialValues.clear();
    return figure > Veltrik::RigBuilders::BuildNodeLimit();
}

}  // namespace

std::vector<BYTE> RigSystem::WriteRigTemplate()
{
    flatbuffers::FlatBufferBuilder b(1024);
    std::vector<flatbuffers::Offset<Fb::RigTemplatePoint>> pts;
    for (const RigPoint& p : points) {
        const auto name = b.CreateString(WideToUtf8(p.name));
        const Fb::Vec3 pos(p.pos.x, p.pos.y, p.pos.z);
        pts.push_back(Fb::CreateRigTemplatePoint(b, name, &pos));
    }
    const auto pointsVec = b.CreateVector(pts);
    std::vector<flatbuffers::Offset<Fb::ParamValue>> params;
    if (pblock) {
        for (int i = 0; i < pblock->NumParams(); ++i) {
            const ParamID id = pblock->IndextoID(i);
            if (id == rig_nodes || id == rig_active)
                continue;
            const auto o = ParamToFlatBuffer(b, pblock, id);
            if (!o.IsNull())
                params.push_back(o);
        }
    }
    const auto paramsVec = b.CreateVector(params);
    std::vector<flatbuffers::Offset<Fb::RigTemplateExtra>> ex;
    for (const RigExtra& e : extras) {
        const auto name = b.CreateString(WideToUtf8(e.name));
        const auto parent = b.CreateString(WideToUtf8(e.parent));
        ex.push_back(Fb::CreateRigTemplateExtra(b, name, parent, e.side, e.numControls, e.numBones,
                                                (e.flags & RE_USE_BONES) != 0));
    }
    const auto extrasVec = b.CreateVector(ex);
    b.Finish(Fb::CreateRigTemplate(b, pointsVec, paramsVec, extrasVec));
    return std::vector<BYTE>(b.GetBufferPointer(), b.GetBufferPointer() + b.GetSize());
}

bool RigSystem::ReadRigTemplate(const std::vector<BYTE>& bytes, std::wstring* error)
{
    const Fb::RigTemplate* root = Veltrik::VerifiedRoot<Fb::RigTemplate>(bytes);
    if (!root) {
        if (error)
            *error = L"the file is damaged or is not a rig template";
        return false;
    }
    if ((root->params() && root->params()->size() > kMaxTemplateParams) ||
        (root->extras() && root->extras()->size() > kMaxTemplateExtras)) {
        if (error)
            *error = L"the file holds more parameters or extras than a rig can have";
        return false;
    }
    // A template whose counts take the rig past the node cap is refused before anything changes: its guides would
    // take minutes and gigabytes to lay out, and no build would take the rig.
    if (pblock && TemplatePassesNodeCap(*this, root)) {
        if (error)
            *error = L"the rig would have more than " + std::to_wstring(Veltrik::RigBuilders::BuildNodeLimit()) +
                     L" nodes";
        return false;
    }
    if (pblock && root->params()) {
        for (const Fb::ParamValue* v : *root->params()) {
            if (!v || v->id() == rig_nodes)
                continue;
            ParamBlockFromFlatBuffer(v, pblock);
        }
    }
    // The current extras go (kept for undo), and their chain points with them.
    const bool hadExtras = !extras.empty();
    while (!extras.empty()) {
        if (theHold.Holding())
            theHold.Put(new RemoveExtraRestore(this, 0, extras.front()));
        extras.erase(extras.begin());
    }
    if (hadExtras) {
        if (selectedComponent >= RigComp_Extra && pblock) {
            componentSelectsPoints = false;
            pblock->SetValue(rig_selected_component, 0, 0);
            componentSelectsPoints = true;
        }
        RebuildGuides(false);
        if (componentsRollup)
            RigRollupsExtrasChanged(this, true);
    }
    if (root->extras()) {
        for (const Fb::RigTemplateExtra* e : *root->extras()) {
            if (!e)
                continue;
            const int bones = e->bones() >= 0 ? e->bones() : 2;
            AddExtra(Utf8ToWide(e->name()).c_str(), Utf8ToWide(e->parent()).c_str(), e->side(), e->count(), bones,
                     e->bones() >= 0 && e->use_bones());
        }
    }
    if (root->points()) {
        HoldPoints();
        std::unordered_map<std::wstring, int> byName;
        for (int i = 0; i < GetNumPoints(); ++i)
            byName.emplace(points[static_cast<size_t>(i)].name, i);
        for (const Fb::RigTemplatePoint* p : *root->points()) {
            if (!p)
                continue;
            const Point3 pos = Point3FromStruct(p->pos());
            if (!std::isfinite(pos.x) || !std::isfinite(pos.y) || !std::isfinite(pos.z))
                continue;
            const auto it = byName.find(Utf8ToWide(p->name()).c_str());
            if (it != byName.end())
                points[static_cast<size_t>(it->second)].pos = pos;
        }
    }
    PointsChanged();
    return true;
}

bool RigSystem::Save(const std::wstring& path) { return WriteFileBytes(WriteRigTemplate(), path); }

bool RigSystem::Load(const std::wstring& path) { return LoadTemplateFile(path, nullptr); }

bool RigSystem::LoadTemplateFile(const std::wstring& path, std::wstring* readError)
{
    ByteBuffer bytes;
    std::wstring why;
    if (!ReadFileBytes(bytes, path, &why)) {
        if (readError)
            *readError = L"Cannot read " + why;
        return false;
    }
    theHold.Begin();
    HoldGuidesCheck(true);
    std::wstring error;
    if (!ReadRigTemplate(bytes, &error)) {
        theHold.Cancel();
        const std::wstring text = L"\"" + path + L"\" cannot be loaded: " + error + L". The rig is unchanged.";
        if (readError)
            *readError = text;
        else
            MessageBoxW(nullptr, text.c_str(), Text(985, L"Load Rig Template"), MB_OK | MB_ICONWARNING);
        return false;
    }
    HoldGuidesCheck(false);
    theHold.Accept(Text(985, L"Load Rig Template"));
    return true;
}

bool RigSystem::LoadDlg()
{
    std::wstring path;
    if (!OpenFileDialog(Text(986, L"Rig Template Files (*.rig)"), L"*.rig", Text(989, L"Load Rig Template File"),
                        path))
        return false;
    std::wstring why;
    if (LoadTemplateFile(path, &why))
        return true;
    if (!why.empty())
        MessageBoxW(nullptr, why.c_str(), Text(985, L"Load Rig Template"), MB_OK | MB_ICONWARNING);
    return false;
}

bool RigSystem::SaveDlg()
{
    std::wstring path;
    if (!SaveFileDialog(Text(986, L"Rig Template Files (*.rig)"), L"*.rig", Text(988, L"Save Rig Template File"),
                        path))
        return false;
    if (Save(path))
        return true;
    const std::wstring text = L"Cannot write " + Veltrik::LastFileError();
    MessageBoxW(nullptr, text.c_str(), Text(988, L"Save Rig Template File"), MB_OK | MB_ICONWARNING);
    return false;
}
