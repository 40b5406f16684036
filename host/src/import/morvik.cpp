// The character toolkit's parent helper: one rig made from a rig file, renamed, sized, and driven by one clip.
#include <orvane/morvik.h>

#include <orvane/classdesc.h>
#include <orvane/classdir.h>
#include <orvane/core.h>
#include <orvane/derivedobj.h>
#include <orvane/importer.h>
#include <orvane/object.h>
#include <orvane/paramblock.h>
#include <orvane/stdobjects.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Keeps a rig's rest pose and, optionally, a clip, and drives scene nodes it refers to by handle.
// LoadRig makes the nodes, LoadClip stores the motion, and Pose writes either the rest pose or the
// clip onto the nodes, depending on mode.
class MorvikParentObject : public HelperObject, public IMorvikParent {
public:
    void DeleteThis() override { delete this; }
    void GetClassName(WStr& s) override { s = L"MorvikParent"; }
    Class_ID ClassID() override { return MORVIK_PARENT_CLASS_ID; }
    const MCHAR* GetObjectName() override { return L"MorvikParent"; }
    RefTargetHandle Clone(RemapDir& remap) override
    {
        auto* copy = new MorvikParentObject();
        BaseClone(this, copy, remap);
        return copy;
    }
    BaseInterface* GetInterface(Interface_ID id) override
    {
        // With two base classes the IMorvikParent part can lie at another address than the object
        // itself, so the cast is needed before the pointer is returned as that interface.
        if (id == MORVIK_PARENT_INTERFACE_ID)
            return static_cast<IMorvikParent*>(this);
        if (BaseInterface* mixin = IMorvikParent::FPMixinInterface::GetInterface(id))
            return mixin;
        return HelperObject::GetInterface(id);
    }
    // Declaring the Interface_ID overload above hides the base class's ULONG overload, so it is
    // forwarded here.
    void* GetInterface(ULONG id) override { return HelperObject::GetInterface(id); }

    bool LoadRig(const std::wstring& fileName) override;
    void SetRigName(const std::wstring& name) override;
    bool SetMarkerSize(float size) override;
    bool LoadClip(const std::wstring& fileName, int startFrame) override;
    bool SetMotionMode(int mode) override;
    INodeTab GetRigNodes() override;
    const std::wstring& GetLastError() override { return lastError; }

private:
    // Returns false so that callers can write "return Fail(...)". The text stays until LoadRig,
    // LoadClip or SetMotionMode succeeds; a successful SetMarkerSize or SetRigName does not clear
    // it.
    bool Fail(const std::wstring& why)
    {
        lastError = why;
        return false;
    }
    // The node is looked up by handle on each call, so no INode pointer is kept that could dangle
    // after a node is deleted from the scene. Callers must expect null and skip that bone.
    INode* RigNode(size_t i) const
    {
        Interface* ip = GetCOREInterface();
        return ip && i < handles.size() && handles[i] ? ip->GetINodeByHandle(handles[i]) : nullptr;
    }
    // The clip's bone for rig bone i (by the node's full name), or null.
    const OrvaneSDK::MotionBone* ClipBone(size_t i) const;
    // Writes the pose for the current mode onto the rig's nodes; set mode, clip and clipStart
    // before calling it.
    bool Pose();

    OrvaneSDK::MotionData rig;  // bone names without the rig's name; no keys
    // Parallel to rig.bones: handles[i] belongs to rig.bones[i]. SetRigName and Pose index both
    // with the same i, so the two must be replaced together.
    std::vector<ULONG> handles;
    std::wstring rigName = L"Rig";
    // Meaningful only while hasClip is true. Its bone names are as the file gives them, with the
    // rig's name in front.
    OrvaneSDK::MotionData clip;
    bool hasClip = false;
    // In frames; Pose turns it into ticks.
    int clipStart = 0;
    float markerSize = 20.0f;
    int mode = 0;
    std::wstring lastError;
};

class MorvikParentClassDesc : public ClassDesc2 {
public:
    int IsPublic() override { return 0; }
    Animatable* Create(BOOL) override { return new MorvikParentObject(); }
    const MCHAR* ClassName() override { return L"MorvikParent"; }
    SClass_ID SuperClassID() override { return HELPER_CLASS_ID; }
    Class_ID ClassID() override { return MORVIK_PARENT_CLASS_ID; }
    const MCHAR* Category() override { return L"Standard"; }
    const MCHAR* InternalName() override { return L"MorvikParent"; }
};

// A pointer to a function returning ClassDesc2* does not convert to one returning ClassDesc*, so
// this wrapper converts the result instead.
ClassDesc* GetMorvikParentDescBase() { return GetMorvikParentDesc(); }
OrvaneSDK::HostClassRegistration gRegisterMorvikParent(&GetMorvikParentDescBase);

FPInterfaceDesc& MorvikParentInterfaceDesc()
{
    // Built on the first call, whichever static initializer or caller comes first. The order of
    // the parameters must match the indices _dispatch_fn reads: for LoadClip, 0 is the file name
    // and 1 the start frame.
    static FPInterfaceDesc desc(
        FPInterfaceBuilder(MORVIK_PARENT_INTERFACE_ID, L"toolkit", 0, GetMorvikParentDesc(), FP_MIXIN)
            .Function(IMorvikParent::fnLoadRig, L"LoadRig", TYPE_BOOL).Param(L"fileName", TYPE_FILENAME)
            .Function(IMorvikParent::fnSetRigName, L"SetRigName", TYPE_VOID).Param(L"name", TYPE_STRING)
            .Function(IMorvikParent::fnSetMarkerSize, L"SetMarkerSize", TYPE_BOOL).Param(L"size", TYPE_FLOAT)
            .Function(IMorvikParent::fnLoadClip, L"LoadClip", TYPE_BOOL)
            .Param(L"fileName", TYPE_FILENAME)
            .Param(L"startFrame", TYPE_INT)
            .Function(IMorvikParent::fnSetMotionMode, L"SetMotionMode", TYPE_BOOL).Param(L"mode", TYPE_INT)
            .Function(IMorvikParent::fnGetRigNodes, L"GetRigNodes", TYPE_INODE_TAB_BV)
            .Function(IMorvikParent::fnGetLastError, L"GetLastError", TYPE_STRING));
    return desc;
}

// Scripts find the interface through the class descriptor: it is registered when the library loads.
struct PublishInterface {
    PublishInterface() { MorvikParentInterfaceDesc(); }
} gPublishInterface;

const OrvaneSDK::MotionBone* MorvikParentObject::ClipBone(size_t i) const
{
    if (!hasClip || i >= rig.bones.size())
        return nullptr;
    // With the rig name "Rig", a bone "Hips" looks for "RigHips" in the clip. The match is exact,
    // including case, and the first bone with that name wins. After SetRigName the next lookup
    // uses the new name.
    const std::wstring name = rigName + rig.bones[i].name;
    for (const OrvaneSDK::MotionBone& b : clip.bones)
        if (b.name == name)
            return &b;
    return nullptr;
}

bool MorvikParentObject::LoadRig(const std::wstring& fileName)
{
    Interface* ip = GetCOREInterface();
    if (!ip)
        return Fail(L"There is no scene for the rig.");
    OrvaneSDK::MotionData read;
    std::wstring why;
    if (!OrvaneSDK::ReadMotionFile(fileName, read, &why))
        return Fail(L"The rig file cannot be loaded: " + why);
    // Two copies are needed: this one gets the rig's name in front for the scene, while read keeps
    // the bare names, which SetRigName and ClipBone combine with rigName later.
    OrvaneSDK::MotionData named = read;
    for (OrvaneSDK::MotionBone& b : named.bones) {
        // Without keys, the nodes are created standing still in the rest pose.
        b.keys.clear();
        b.name = rigName + b.name;
    }
    INodeTab created;
    if (!OrvaneSDK::CreateMotionNodes(named, created))
        return Fail(L"The rig's nodes could not be made.");
    // The old nodes go only after the new ones exist, so a failure above leaves the previous rig
    // untouched. RigNode still reads the old handles here, so this must come before they are
    // replaced.
    for (size_t i = 0; i < handles.size(); ++i)
        if (INode* n = RigNode(i))
            ip->DeleteNode(n, FALSE);
    rig = std::move(read);
    for (OrvaneSDK::MotionBone& b : rig.bones)
        b.keys.clear();
    handles.clear();
    // CreateMotionNodes appends one node per bone in bone order, which keeps handles in step with
    // rig.bones.
    for (INode* n : created)
        handles.push_back(n->GetHandle());
    // The new nodes stand at rest, so the mode goes back to 0. A clip loaded earlier is kept and
    // can be chosen again with SetMotionMode(1).
    mode = 0;
    // New point helpers do not have the stored size yet. The call cannot fail, because markerSize
    // only ever holds a value that passed the check.
    SetMarkerSize(markerSize);
    lastError.clear();
    return true;
}

void MorvikParentObject::SetRigName(const std::wstring& name)
{
    rigName = name;
    for (size_t i = 0; i < handles.size(); ++i)
        if (INode* n = RigNode(i))
            n->SetName((rigName + rig.bones[i].name).c_str());
}

bool MorvikParentObject::SetMarkerSize(float size)
{
    // Written as a negation so that NaN, for which each comparison is false, is refused too;
    // isfinite refuses infinity.
    if (!(size > 0.0f) || !std::isfinite(size))
        return Fail(L"The marker size must be above 0.");
    markerSize = size;
    for (size_t i = 0; i < handles.size(); ++i)
        if (INode* n = RigNode(i))
            if (Object* obj = GetPipelineBaseObject(n->GetObjectRef()))
                if (obj->ClassID() == POINTHELP_CLASS_ID)
                    if (IParamBlock2* pb = obj->GetParamBlock(0))
                        pb->SetValue(pointobj_size, 0, size);
    return true;
}

bool MorvikParentObject::LoadClip(const std::wstring& fileName, int startFrame)
{
    if (rig.bones.empty())
        return Fail(L"No rig is loaded to play the clip on.");
    OrvaneSDK::MotionData read;
    std::wstring why;
    if (!OrvaneSDK::ReadMotionFile(fileName, read, &why))
        return Fail(why);
    // ClipBone searches the member clip, so the new clip is swapped in before it is tested; read
    // then holds the old one for the way back.
    std::swap(read, clip);
    const bool hadClip = hasClip;
    hasClip = true;
    bool any = false;
    // One matching bone is enough; bones the clip lacks keep the rig's rest pose in Pose.
    for (size_t i = 0; i < rig.bones.size() && !any; ++i)
        any = ClipBone(i) != nullptr;
    if (!any) {
        std::swap(read, clip);
        hasClip = hadClip;
        return Fail(L"The clip has no joint of the rig \"" + rigName + L"\": " + fileName);
    }
    clipStart = startFrame;
    // In rest mode the clip is only stored; while a clip is playing, the nodes take the new one at
    // once.
    if (mode == 1 && !Pose())
        return false;
    lastError.clear();
    return true;
}

bool MorvikParentObject::Pose()
{
    // Frames to ticks: at 160 ticks per frame, start frame 10 moves a key from time 0 to 1600.
    const TimeValue shift = static_cast<TimeValue>(clipStart) * GetTicksPerFrame();
    for (size_t i = 0; i < rig.bones.size(); ++i) {
        INode* n = RigNode(i);
        if (!n)
            continue;
        // Starts from the rig's keyless rest pose, which is what the node gets in mode 0 or when
        // the clip has no such bone. It is a copy, so the shift below never accumulates in the
        // stored clip.
        OrvaneSDK::MotionBone bone = rig.bones[i];
        if (mode == 1)
            if (const OrvaneSDK::MotionBone* b = ClipBone(i)) {
                bone = *b;
                for (OrvaneSDK::MotionKey& k : bone.keys)
                    k.time += shift;
            }
        if (!OrvaneSDK::SetMotionBone(n, bone))
            return Fail(L"The rig's controllers could not be made.");
    }
    return true;
}

bool MorvikParentObject::SetMotionMode(int newMode)
{
    if (newMode != 0 && newMode != 1)
        return Fail(L"The motion mode is 0 (rest) or 1 (clip).");
    if (newMode == 1 && (rig.bones.empty() || !hasClip))
        return Fail(L"The rig follows a clip only when a rig and a clip are loaded.");
    // Pose reads the member, so it is set first.
    mode = newMode;
    if (!Pose())
        return false;
    lastError.clear();
    return true;
}

INodeTab MorvikParentObject::GetRigNodes()
{
    // The helper's own node comes first, if found, then the bones in file order. Deleted nodes are
    // skipped, so positions in the result are not bone indices.
    INodeTab out;
    if (Interface* ip = GetCOREInterface()) {
        INodeTab all;
        ip->GetAllNodes(all);
        // The object keeps no pointer to its node, so the scene is searched for the first node
        // whose base object is this one.
        for (INode* n : all)
            if (GetPipelineBaseObject(n->GetObjectRef()) == this) {
                out.Append(n);
                break;
            }
    }
    for (size_t i = 0; i < handles.size(); ++i)
        if (INode* n = RigNode(i))
            out.Append(n);
    return out;
}

}  // namespace

ClassDesc2* GetMorvikParentDesc()
{
    static MorvikParentClassDesc desc;
    return &desc;
}

FPInterfaceDesc* IMorvikParent::GetDesc() { return &MorvikParentInterfaceDesc(); }

FPStatus IMorvikParent::_dispatch_fn(FunctionID fid, TimeValue, FPValue& result, FPParams* p)
{
    switch (fid) {
    // A null string becomes an empty one here and below, because a std::wstring must not be built
    // from a null pointer.
    case fnLoadRig: result.Load(TYPE_BOOL, LoadRig(p->GetString(0) ? p->GetString(0) : L"")); return FPS_OK;
    case fnSetRigName: SetRigName(p->GetString(0) ? p->GetString(0) : L""); return FPS_OK;
    case fnSetMarkerSize: result.Load(TYPE_BOOL, SetMarkerSize(p->GetFloat(0))); return FPS_OK;
    case fnLoadClip:
        result.Load(TYPE_BOOL, LoadClip(p->GetString(0) ? p->GetString(0) : L"", p->GetInt(1)));
        return FPS_OK;
    case fnSetMotionMode: result.Load(TYPE_BOOL, SetMotionMode(p->GetInt(0))); return FPS_OK;
    case fnGetRigNodes: {
        INodeTab nodes = GetRigNodes();
        std::vector<INode*> items(nodes.begin(), nodes.end());
        result.Load(TYPE_INODE_TAB_BV, items);
        return FPS_OK;
    }
    case fnGetLastError: result.Load(TYPE_STRING, GetLastError().c_str()); return FPS_OK;
    default: return FPS_NO_SUCH_FUNCTION;
    }
}
