// The host's character toolkit, as far as plug-ins load clips with it: the toolkit's parent helper, which holds one
// rig (its nodes, their names, their pose) and plays one clip on it.
//
// The helper (HELPER_CLASS_ID, MORVIK_PARENT_CLASS_ID, script name "MorvikParent") carries the interface
// IMorvikParent (MORVIK_PARENT_INTERFACE_ID; scripts call its functions on the helper's node:
// $Morvik.LoadClip "walk.clp" 0). A rig file and a clip are motion files (any the host's motion importer reads):
// the rig file's skeleton is the rig (its motion is not used), named without the rig's name ("Pelvis"); the clip's
// joints are named with it ("MorvikPelvis"). The rig's nodes are point helpers standing in the world (the helper's
// own transform does not move them), with position XYZ / Euler XYZ / Bezier scale controllers.
//
// Rules: LoadRig replaces a rig loaded before (its nodes are deleted). LoadClip reads the clip and keeps it; the
// rig shows it once the motion mode is 1. Failures answer false with GetLastError saying why, and change nothing.
// The helper's node is found in the scene when needed (the helper must sit on exactly one node).
#pragma once

#include <orvane/classdesc.h>
#include <orvane/fpublish.h>
#include <orvane/node.h>

#include <string>

inline constexpr Class_ID MORVIK_PARENT_CLASS_ID{0x56AE72E5, 0x389B6659};
inline constexpr Interface_ID MORVIK_PARENT_INTERFACE_ID{0x686D5371, 0x0AA835EC};

class IMorvikParent : public FPMixinInterface {
public:
    enum : FunctionID {
        fnLoadRig = 0, fnSetRigName, fnSetMarkerSize, fnLoadClip, fnSetMotionMode, fnGetRigNodes, fnGetLastError
    };
    FPInterfaceDesc* GetDesc() override;

    // Makes the rig of a rig file: one node per bone, named the rig's name followed by the bone's.
    virtual bool LoadRig(const std::wstring& fileName) = 0;
    // Renames the rig: every node's name takes the new rig name before its bone's name.
    virtual void SetRigName(const std::wstring& name) = 0;
    // The size of the point helpers of the rig's nodes (above 0).
    virtual bool SetMarkerSize(float size) = 0;
    // Reads a clip for the rig, to start at startFrame.
    virtual bool LoadClip(const std::wstring& fileName, int startFrame) = 0;
    // 1: the rig's nodes follow the clip (each node named by a joint of the clip takes its transform and keys);
    // 0: the rig stands in its rest pose without keys. False for other values, or 1 without a rig or a clip.
    virtual bool SetMotionMode(int mode) = 0;
    // The helper's node followed by the rig's nodes (bone order of the rig file).
    virtual INodeTab GetRigNodes() = 0;
    virtual const std::wstring& GetLastError() = 0;

protected:
    FPStatus _dispatch_fn(FunctionID fid, TimeValue t, FPValue& result, FPParams* p) override;
};

ClassDesc2* GetMorvikParentDesc();
