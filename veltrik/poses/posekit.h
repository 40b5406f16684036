// PoseKit: a helper object that keeps a pose library, and IPoseKit, the published interface through which the pose
// kit manager, scripts and the rig builder work on it.
//
// - A pose (Pose) is a name, a colour, a 90 x 90 PNG thumbnail of the active viewport and one animation-data buffer
//   captured from the selected nodes (CollectAnimation). Applying a pose hands the buffer back to the animation
//   manager, which matches the nodes by name. The kit keeps its poses in display order and never reads inside a
//   buffer except through GetNodesInData.
// - Indices are 0-based in C++ and 1-based in scripts. An index outside the table (or an empty entry) does nothing at
//   all: no undo step, no notification.
// - Every edit is one host undo step with its own restore record; an edit run inside another hold joins it.
//   After each change the kit refreshes the manager window when it is the active pose kit and tells its dependents.
// - Poses leave the kit as ".pkit" files and clipboard data (one verified FlatBuffers buffer, posekitdata.fbs) and as
//   scene chunks (posekitfiles.cpp). Damaged data is refused whole: the kit is then unchanged. Save and Load take
//   the whole file name (one holding a null character is refused, as the host's own file calls do); when they
//   answer false, the reason goes to the listener's error output ("-- Cannot read NAME: reason").
// - In the viewport the kit is a figure in a ring scaled by "size" (posekitdisplay.cpp).
#pragma once

#include "extra/weakrefowner.h"
#include "helpers/blockhelper.h"

#include <orvane/color.h>
#include <orvane/fpublish.h>
#include <orvane/hold.h>
#include <orvane/object.h>
#include <orvane/tab.h>

#include <memory>
#include <string>
#include <vector>

class INode;
class PoseKitQtRollout;
namespace Veltrik::PoseFormat {
struct PoseData;
}

inline constexpr Class_ID POSEKIT_CLASS_ID(0x45596D56, 0x1E847000);
inline constexpr Interface_ID POSEKIT_INTERFACE(0x45596D56, 0x1E847000);

enum PoseKitParam : ParamID { pk_size = 0, pk_nodes = 1, pk_monitors = 2 };

// One pose of a kit. A new pose is nameless, 0.5 grey, without thumbnail and buffer.
struct Pose {
    WStr name;
    Color color{0.5f, 0.5f, 0.5f};
    std::vector<BYTE> thumbnail;  // PNG bytes, or empty
    std::vector<BYTE> buffer;     // animation-data bytes, or empty
};

class IPoseKit : public FPMixinInterface {
public:
    enum FunctionId {
        fnOpenInManager = 0, fnCloseInManager = 1, fnCreatePose = 2, fnCreatePoseFromSelection = 3,
        fnDeletePose = 4, fnNumPoses = 5, fnApplyPose = 6, fnUpdatePose = 7, fnGetPoseNodes = 8,
        fnGetPoseName = 9, fnSetPoseName = 10, fnGetPoseColor = 11, fnSetPoseColor = 12,
        fnUpdatePoseThumbnail = 13, fnCachePoseThumb = 14, fnMovePoseUp = 15, fnMovePoseDown = 16, fnLoad = 17,
        fnLoadDlg = 18, fnSave = 19, fnSaveDlg = 20, fnCopy = 21, fnPaste = 22,
    };

    virtual void OpenInManager() = 0;
    virtual void CloseInManager() = 0;
    virtual int NumPoses() = 0;
    virtual void CreatePose(Tab<INode*> nodes) = 0;
    virtual void CreatePoseFromSelection() = 0;
    virtual void DeletePose(int index) = 0;
    virtual void ApplyPose(int index, float weight, bool toSelection, bool toMirror) = 0;
    virtual void UpdatePose(int index) = 0;
    virtual Tab<INode*> GetPoseNodes(int index) = 0;
    virtual WStr GetPoseName(int index) = 0;
    virtual void SetPoseName(int index, const WStr& name) = 0;
    virtual Color GetPoseColor(int index) = 0;
    virtual void SetPoseColor(int index, Color color, bool colorManagement) = 0;
    virtual void UpdatePoseThumbnail(int index) = 0;
    virtual void CachePoseThumb(int index) = 0;
    virtual void MovePoseUp(int index) = 0;
    virtual void MovePoseDown(int index) = 0;
    virtual bool Load(const WStr& fileName) = 0;
    virtual bool LoadDlg() = 0;
    virtual bool Save(const WStr& fileName, const Tab<int>* poses) = 0;
    virtual bool SaveDlg(const Tab<int>* poses) = 0;
    virtual bool Copy(const Tab<int>* poses) = 0;
    virtual bool Paste() = 0;

    FPInterfaceDesc* GetDesc() override;

protected:
    FPStatus _dispatch_fn(FunctionID fid, TimeValue t, FPValue& result, FPParams* p) override;
};

class PoseKit : public BlockHelperObject, public IPoseKit, public WeakRefOwner {
public:
    explicit PoseKit(BOOL loading = FALSE);
    ~PoseKit() override;

    IObjParam* ip = nullptr;
    PoseKitQtRollout* rollout = nullptr;
    DWORD extendedDisplay = 0;
    Tab<Pose*> poses;

    // ---- model routines
    // The pose at the index, or null (out of range, empty entry).
    Pose* GetPose(int index);
    // After a change of the list of poses / of one pose: refresh the manager when this kit is active, then tell the
    // dependents (part bits 0x100003 / 0x200003).
    void NotifyPosesChanged();
    void NotifyPoseChanged(int index);
    void DeleteAllPoses();
    // "Pose001" ... "Pose999", "Pose1000": the first not taken (Pose1000 also when every one is taken).
    WStr MakeUniquePoseName();
    // Appends a pose (the kit takes it over) with an undo record; one undo step "Create Pose" unless inside another.
    void AppendPose(Pose* pose);

    // ---- files, clipboard (posekitfiles.cpp)
    // The pose-kit data of the chosen poses (all when indices is null or empty; indices out of range are skipped,
    // repeats write the pose again).
    void BuildPoseKitData(std::vector<BYTE>& out, const Tab<int>* indices);
    // Verifies the bytes and appends their poses. False, with the kit unchanged, for bytes that are not one valid
    // buffer of pose-kit data (empty bytes included). With ownHold the poses are one undo step "Apply Pose Kit".
    bool AddPosesFromData(const std::vector<BYTE>& bytes, bool ownHold);
    // The last file or clipboard error ("" after a success).
    const std::wstring& LastError() const { return lastError; }

    // ---- IPoseKit
    void OpenInManager() override;
    void CloseInManager() override;
    int NumPoses() override { return poses.Count(); }
    void CreatePose(Tab<INode*> nodes) override;
    void CreatePoseFromSelection() override;
    void DeletePose(int index) override;
    void ApplyPose(int index, float weight, bool toSelection, bool toMirror) override;
    void UpdatePose(int index) override;
    Tab<INode*> GetPoseNodes(int index) override;
    WStr GetPoseName(int index) override;
    void SetPoseName(int index, const WStr& name) override;
    Color GetPoseColor(int index) override;
    void SetPoseColor(int index, Color color, bool colorManagement) override;
    void UpdatePoseThumbnail(int index) override;
    void CachePoseThumb(int index) override;
    void MovePoseUp(int index) override;
    void MovePoseDown(int index) override;
    bool Load(const WStr& fileName) override;
    bool LoadDlg() override;
    bool Save(const WStr& fileName, const Tab<int>* poses) override;
    bool SaveDlg(const Tab<int>* poses) override;
    bool Copy(const Tab<int>* poses) override;
    bool Paste() override;

    // ---- WeakRefOwner: one weak node list (id 1), in which the kit keeps nothing
    int NumWeakParams() override { return 1; }
    IParamBlock2* GetWeakParamBlock(int) override { return pblock; }
    ParamID GetWeakParamId(int) override { return pk_nodes; }
    int EnumWeakDependents(DependentEnumProc* dep) override { return DoEnumDependents(dep); }

    // ---- Animatable / references
    BaseInterface* GetInterface(Interface_ID id) override;
    void* GetInterface(ULONG id) override;
    void DeleteThis() override { delete this; }
    void GetClassName(WStr& s) override;
    Class_ID ClassID() override { return POSEKIT_CLASS_ID; }
    void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev = nullptr) override;
    void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next = nullptr) override;
    WStr SubAnimName(int) override;
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override
    {
        return REF_SUCCEED;
    }
    RefTargetHandle Clone(RemapDir& remap) override;

    // ---- the object in the viewport (posekitdisplay.cpp)
    int HitTest(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p, ViewExp* vpt) override;
    void SetExtendedDisplay(int flags) override { extendedDisplay = static_cast<DWORD>(flags); }
    int Display(TimeValue t, INode* inode, ViewExp* vpt, int flags) override;
    void GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) override;
    void GetLocalBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) override;
    CreateMouseCallBack* GetCreateMouseCallBack() override;
    const MCHAR* GetObjectName() override;
    void InitNodeName(MSTR& s) override;

private:
    // One pose of verified pose-kit data appended as AppendPose does (missing fields: empty, black); null adds nothing.
    void AddPoseFromTable(const Veltrik::PoseFormat::PoseData* table);
    // The inner chunks of one pose (name, colour, counts and bytes), inside the chunk 0 the caller opened; and back.
    IOResult SavePoseChunk(ISave* isave, const Pose* pose);
    IOResult LoadPoseChunk(ILoad* iload);
    bool IsActiveKit();
    std::wstring lastError;
};

// The kit of an object, past derived objects: the object itself when it is a pose kit, else null.
PoseKit* AsPoseKit(Animatable* object);
// The kit of a node's base object, or null.
PoseKit* NodePoseKit(INode* node);

// A new thumbnail of the active viewport: its centre, the smaller side scaled to 90 pixels, as a 90 x 90 RGB PNG.
// False (out untouched) when there is no viewport picture or encoding fails.
bool CapturePoseThumbnail(std::vector<BYTE>& out);
// The file the thumbnail cache writes ("Pose.jpg" in the host's temporary directory); false when that directory
// does not exist.
bool GetPoseThumbCachePath(std::wstring& path);
// A copy of the host's node selection.
Tab<INode*> GetSelectedNodeTab();

// ---------------------------------------------------------------- restore records
// Each keeps its kit alive while it lives; an index that no longer addresses a pose makes the name and colour records
// only notify and the others do nothing.
class AddPoseRestore : public RestoreObj {
public:
    explicit AddPoseRestore(PoseKit* kit);
    void Restore(int isUndo) override;
    void Redo() override;
    int Size() override;
    PoseKit* kit;
    std::unique_ptr<Pose> pose;  // held while undone
};

class DeletePoseRestore : public RestoreObj {
public:
    DeletePoseRestore(PoseKit* kit, int index, Pose* pose);
    void Restore(int isUndo) override;
    void Redo() override;
    int Size() override;
    PoseKit* kit;
    int index;
    std::unique_ptr<Pose> pose;  // held while the deletion stands
};

class MovePoseRestore : public RestoreObj {
public:
    MovePoseRestore(PoseKit* kit, int index, int up);
    void Restore(int isUndo) override;
    void Redo() override;
    int Size() override { return 12; }
    PoseKit* kit;
    int index;
    int up;  // 0 down, 1 up
};

// Buffer (thumbnail false) or thumbnail (true): the copy and the pose's bytes change places on undo and redo.
class PoseBytesRestore : public RestoreObj {
public:
    PoseBytesRestore(PoseKit* kit, int index, bool thumbnail);
    void Restore(int isUndo) override { Swap(); }
    void Redo() override { Swap(); }
    int Size() override { return 36 + static_cast<int>(bytes.size()); }
    PoseKit* kit;
    int index;
    bool thumbnail;
    std::vector<BYTE> bytes;

private:
    void Swap();
};

// The buffer before UpdatePose captured it again.
class PoseBufferRestore : public PoseBytesRestore {
public:
    PoseBufferRestore(PoseKit* kit, int index) : PoseBytesRestore(kit, index, false) {}
};

// The thumbnail before UpdatePoseThumbnail captured it again.
class PoseThumbnailRestore : public PoseBytesRestore {
public:
    PoseThumbnailRestore(PoseKit* kit, int index) : PoseBytesRestore(kit, index, true) {}
};

class PoseColorRestore : public RestoreObj {
public:
    PoseColorRestore(PoseKit* kit, int index);
    void Restore(int isUndo) override;
    void Redo() override;
    int Size() override { return 36; }
    PoseKit* kit;
    int index;
    Color before, after;
};

class PoseNameRestore : public RestoreObj {
public:
    PoseNameRestore(PoseKit* kit, int index);
    void Restore(int isUndo) override;
    void Redo() override;
    int Size() override { return 28; }
    PoseKit* kit;
    int index;
    WStr before, after;
};

ClassDesc2* GetPoseKitDesc();
