// The core script interface "AnimationManager": files, clipboard, keys, and the layer set of the selection.
//
// Layer weights are in percent, as in the layer controllers' interface: SetLayerGlobalWeight 2 50 gives layer 2 half
// its weight. Ids 46-49 (local weights) are published but answer the no-such-function status, as do ids outside
// 0..59.
// Files: a save or a load by file name (0, 1, 9, 10, 16, 17) that fails is a script error with its reason (a file
// that cannot be written or read, a damaged file, an animation the layer sets cannot take): a script that goes on
// after a lost save or a load that changed nothing would build on work that is not there. The name is taken whole,
// so a name holding a null character is refused as the host's own file calls refuse it, never cut short.
// CopyTrack and CopyPose (6, 13) whose capture fails (a track past the depth limit) raise its reason the same way,
// and the clipboard keeps what it held.
// The motion import and scene bake (4, 5, 58, 59) run motionimport.h and bakescene.h. ImportAnimation and BakeScene
// answer true on success and false on a failure or the user's Cancel, print the reason to the listener and raise
// no error, so that a script importing a folder of files goes on past a bad one.
#include "animationmanager/layers/animationlayers.h"
#include "animationmanager/animationmanager.h"
#include "animationmanager/import/bakescene.h"
#include "animationmanager/layers/layerenable.h"
#include "animationmanager/import/motionimport.h"

#include <orvane/core.h>
#include <orvane/fpublish.h>
#include <orvane/script.h>
#include <orvane/scriptvalue.h>

namespace Veltrik {

inline constexpr Interface_ID ANIMATIONMANAGER_INTERFACE_ID(0x4BC7724E, 0x227423FB);

namespace {

class IAnimationManager : public FPStaticInterface {
public:
    IAnimationManager();

protected:
    FPStatus _dispatch_fn(FunctionID fid, TimeValue t, FPValue& result, FPParams* p) override;
};

FPInterfaceBuilder Describe()
{
    FPInterfaceBuilder b(ANIMATIONMANAGER_INTERFACE_ID, L"AnimationManager", 0, nullptr, FP_CORE);
    auto file = [&](FunctionID id, const MCHAR* name) { b.Function(id, name, TYPE_VOID).Param(L"fileName", TYPE_FILENAME); };
    auto plain = [&](FunctionID id, const MCHAR* name) { b.Function(id, name, TYPE_VOID); };
    file(1, L"SaveRigAnimation");
    file(0, L"LoadRigAnimation");
    b.Function(4, L"ImportAnimation", TYPE_BOOL)
        .Param(L"fileName", TYPE_FILENAME)
        .KeyParam(L"skeleton", TYPE_ENUM, -1).OfEnum(0)
        .KeyParam(L"startFrame", TYPE_INT, 0)
        .KeyParam(L"relativePos", TYPE_BOOL, false)
        .KeyParam(L"bake", TYPE_BOOL, false);
    plain(3, L"SaveRigAnimationDlg");
    plain(2, L"LoadRigAnimationDlg");
    plain(5, L"ImportAnimationDlg");
    plain(6, L"CopyTrack");
    plain(7, L"PasteTrack");
    plain(8, L"PasteMirrorTrack");
    file(10, L"SaveTrack");
    file(9, L"LoadTrack");
    plain(12, L"SaveTrackDlg");
    plain(11, L"LoadTrackDlg");
    plain(13, L"CopyPose");
    plain(14, L"PastePose");
    plain(15, L"PasteMirrorPose");
    file(17, L"SavePose");
    file(16, L"LoadPose");
    plain(19, L"SavePoseDlg");
    plain(18, L"LoadPoseDlg");
    plain(20, L"AddKey");
    plain(21, L"DeleteKey");
    plain(22, L"DeleteAllKeys");
    plain(23, L"Reset");
    plain(24, L"SelectAllRig");
    plain(25, L"OpenUIPanel");
    plain(26, L"OpenPoseKit");
    plain(27, L"EnableLayers");
    b.Function(28, L"addAdjustmentLayer", TYPE_VOID).KeyParam(L"name", TYPE_STRING, L"").KeyParam(L"index", TYPE_INDEX, -1);
    b.Function(29, L"addOverrideLayer", TYPE_VOID).KeyParam(L"name", TYPE_STRING, L"").KeyParam(L"index", TYPE_INDEX, -1);
    b.Function(30, L"RemoveLayer", TYPE_VOID).Param(L"index", TYPE_INDEX);
    plain(31, L"CollapseLayers");
    b.Function(32, L"MoveLayerUp", TYPE_VOID).Param(L"index", TYPE_INDEX);
    b.Function(33, L"MoveLayerDown", TYPE_VOID).Param(L"index", TYPE_INDEX);
    plain(34, L"DisableLayers");
    b.Function(35, L"GetLayerCount", TYPE_INT);
    b.Function(36, L"GetLayerName", TYPE_STRING).Param(L"index", TYPE_INDEX);
    b.Function(37, L"SetLayerName", TYPE_VOID).Param(L"index", TYPE_INDEX).Param(L"string", TYPE_STRING);
    b.Function(38, L"GetLayerType", TYPE_INT).Param(L"index", TYPE_INDEX);
    b.Function(39, L"SetLayerType", TYPE_VOID).Param(L"index", TYPE_INDEX).Param(L"type", TYPE_INT);
    b.Function(40, L"GetLayerIgnore", TYPE_BOOL).Param(L"index", TYPE_INDEX);
    b.Function(41, L"SetLayerIgnore", TYPE_VOID).Param(L"index", TYPE_INDEX).Param(L"state", TYPE_BOOL);
    b.Function(42, L"GetLayerGlobalWeight", TYPE_PCNT_FRAC).Param(L"index", TYPE_INDEX);
    b.Function(43, L"SetLayerGlobalWeight", TYPE_VOID).Param(L"index", TYPE_INDEX).Param(L"weight", TYPE_PCNT_FRAC);
    b.Function(44, L"GetLayerGlobalWeightControl", TYPE_CONTROL).Param(L"index", TYPE_INDEX);
    b.Function(45, L"SetLayerGlobalWeightControl", TYPE_VOID).Param(L"index", TYPE_INDEX).Param(L"controller", TYPE_CONTROL);
    b.Function(46, L"GetLayerLocalWeight", TYPE_PCNT_FRAC).Param(L"index", TYPE_INDEX);
    b.Function(47, L"SetLayerLocalWeight", TYPE_VOID).Param(L"index", TYPE_INDEX).Param(L"weight", TYPE_PCNT_FRAC);
    b.Function(48, L"GetLayerLocalWeightControl", TYPE_CONTROL).Param(L"index", TYPE_INDEX);
    b.Function(49, L"SetLayerLocalWeightControl", TYPE_VOID).Param(L"index", TYPE_INDEX).Param(L"controller", TYPE_CONTROL);
    b.Function(50, L"GetActiveLayer", TYPE_INDEX);
    b.Function(51, L"SetActiveLayer", TYPE_VOID).Param(L"index", TYPE_INDEX);
    b.Function(52, L"GetDisplayAllLayersKeysTracks", TYPE_BOOL);
    b.Function(53, L"SetDisplayAllLayersKeysTracks", TYPE_VOID).Param(L"state", TYPE_BOOL);
    b.Function(54, L"GetIgnoreAboveActive", TYPE_BOOL);
    b.Function(55, L"SetIgnoreAboveActive", TYPE_VOID).Param(L"state", TYPE_BOOL);
    b.Function(56, L"GetEulerBlending", TYPE_BOOL);
    b.Function(57, L"SetEulerBlending", TYPE_VOID).Param(L"state", TYPE_BOOL);
    b.Function(58, L"BakeScene", TYPE_BOOL)
        .KeyParam(L"start_frame", TYPE_INT, 0)
        .KeyParam(L"end_frame", TYPE_INT, 100)
        .KeyParam(L"sub_samples", TYPE_INT, 1);
    plain(59, L"BakeSceneDlg");
    b.Enumeration(0, {{L"ActorCore", 0}, {L"Daz3D", 1}, {L"Pellanor", 2}, {L"Mixamo", 3}, {L"MocapOnline", 4},
                      {L"Rokoko", 5}, {L"UnrealEngine", 6}, {L"Xsens", 7}});
    return b;
}

IAnimationManager::IAnimationManager() : FPStaticInterface(Describe()) {}

IAnimationManager& TheInterface()
{
    static IAnimationManager instance;
    return instance;
}

[[maybe_unused]] IAnimationManager& registered = TheInterface();

// A file name argument, whole (null characters included: the file calls refuse such a name).
std::wstring Path(FPParams* p, int i) { return p->GetTSTR(i); }

// Loads the file and raises the reason of a failure as a script error.
void LoadOrRaise(const std::wstring& path, DWORD flags)
{
    if (!LoadAnimationFile(path, flags))
        throw OrvaneSDK::Script::RuntimeError(GetAnimationManagerError());
}

// Saves the file and raises the reason of a failure as a script error.
void SaveOrRaise(const std::wstring& path, DWORD flags)
{
    if (!SaveAnimationFile(path, flags))
        throw OrvaneSDK::Script::RuntimeError(GetAnimationManagerError());
}

// Copies to the clipboard and raises the reason of a capture that fails (a track past the depth limit): the
// clipboard keeps what it held, and a paste after it would put back that older animation without a word.
void CopyOrRaise(DWORD flags)
{
    AnimationData bytes;
    if (!CollectAnimation(bytes, flags))
        throw OrvaneSDK::Script::RuntimeError(GetAnimationManagerError());
    PutAnimationDataOnClipboard(bytes);
}

// The answer of an import or bake: true, or false with the reason printed to the listener.
void Answer(FPValue& result, bool ok, const std::wstring& why)
{
    if (!ok)
        the_listener->Write(why + L"\n");
    result.Load(TYPE_BOOL, ok);
}

FPStatus IAnimationManager::_dispatch_fn(FunctionID fid, TimeValue, FPValue& result, FPParams* p)
{
    if (fid >= 28 && fid <= 57 && (fid < 46 || fid > 49)) {
        AnimationLayers* set = GetSelectionAnimationLayers();
        Interface* ip = GetCOREInterface();
        const TimeValue now = ip ? ip->GetTime() : 0;
        switch (fid) {
        case 28:
        case 29:
            if (set && set->GetLayerCount() >= kMaxAnimationLayers)
                throw OrvaneSDK::Script::RuntimeError(LayerSetFullText());
            if (set && fid == 28)
                set->AddAdjustmentLayer(p->GetString(0), p->GetInt(1));
            else if (set)
                set->AddOverrideLayer(p->GetString(0), p->GetInt(1));
            break;
        case 30: if (set) set->RemoveLayer(p->GetInt(0)); break;
        case 31: if (set) set->CollapseLayers(); break;
        case 32: if (set) set->MoveLayerUp(p->GetInt(0)); break;
        case 33: if (set) set->MoveLayerDown(p->GetInt(0)); break;
        case 34: DisableLayers(); break;
        case 35: result.Load(TYPE_INT, set ? set->GetLayerCount() : 0); break;
        case 36: result.Load(TYPE_STRING, set ? set->GetLayerName(p->GetInt(0)).c_str() : L""); break;
        case 37: if (set) set->SetLayerName(p->GetInt(0), p->GetString(1)); break;
        case 38: result.Load(TYPE_INT, set ? set->GetLayerType(p->GetInt(0)) : 0); break;
        case 39: if (set) set->SetLayerType(p->GetInt(0), p->GetInt(1)); break;
        case 40: result.Load(TYPE_BOOL, set ? set->GetLayerIgnore(p->GetInt(0)) : false); break;
        case 41: if (set) set->SetLayerIgnore(p->GetInt(0), p->GetBool(1)); break;
        case 42: result.Load(TYPE_PCNT_FRAC, set ? set->GetLayerGlobalWeight(p->GetInt(0), now) : 0.0f); break;
        case 43: if (set) set->SetLayerGlobalWeight(p->GetInt(0), now, p->GetFloat(1)); break;
        case 44:
            result.Load(TYPE_CONTROL,
                        static_cast<Animatable*>(set ? set->GetLayerGlobalWeightControl(p->GetInt(0)) : nullptr));
            break;
        case 45: if (set) set->SetLayerGlobalWeightControl(p->GetInt(0), p->GetControl(1)); break;
        case 50: result.Load(TYPE_INDEX, GetSelectionActiveLayer()); break;
        case 51: if (set) set->SetActiveLayer(p->GetInt(0)); break;
        case 52: result.Load(TYPE_BOOL, set ? set->GetDisplayAllLayersKeysTracks() : false); break;
        case 53: if (set) set->SetDisplayAllLayersKeysTracks(p->GetBool(0)); break;
        case 54: result.Load(TYPE_BOOL, set ? set->GetIgnoreAboveActive() : false); break;
        case 55: if (set) set->SetIgnoreAboveActive(p->GetBool(0)); break;
        case 56: result.Load(TYPE_BOOL, set ? set->GetEulerBlending() : false); break;
        case 57: if (set) set->SetEulerBlending(p->GetBool(0)); break;
        default: break;
        }
        return FPS_OK;
    }
    switch (fid) {
    case 0: LoadOrRaise(Path(p, 0), 0x49); break;
    case 1: SaveOrRaise(Path(p, 0), 0x09); break;
    case 2: LoadAnimationFileDlg(0x49); break;
    case 3: SaveAnimationFileDlg(0x09); break;
    case 4: {
        const bool ok = ImportAnimation(Path(p, 0), p->GetInt(1), p->GetInt(2), p->GetBool(3), p->GetBool(4));
        Answer(result, ok, GetImportError());
        break;
    }
    case 5: ImportAnimationDlg(); break;
    case 6: CopyOrRaise(0x800001); break;
    case 7: PasteAnimation(0x800001); break;
    case 8: PasteAnimation(0x800081); break;
    case 9: LoadOrRaise(Path(p, 0), 0x800041); break;
    case 10: SaveOrRaise(Path(p, 0), 0x800001); break;
    case 11: LoadAnimationFileDlg(0x800041); break;
    case 12: SaveAnimationFileDlg(0x800001); break;
    case 13: CopyOrRaise(0); break;
    case 14: PasteAnimation(0); break;
    case 15: PasteAnimation(0x80); break;
    case 16: LoadOrRaise(Path(p, 0), 0x40); break;
    case 17: SaveOrRaise(Path(p, 0), 0); break;
    case 18: LoadAnimationFileDlg(0x40); break;
    case 19: SaveAnimationFileDlg(0); break;
    case 20: AddKey(0); break;
    case 21: DeleteKey(0); break;
    case 22: DeleteAllKeys(0); break;
    case 23: Reset(0); break;
    case 24: SelectAllRig(0); break;
    case 25: OpenUIPanel(); break;
    case 26: OpenPoseKit(); break;
    case 27: EnableLayers(); break;
    case 58: {
        const bool ok = BakeScene(p->GetInt(0), p->GetInt(1), p->GetInt(2));
        Answer(result, ok, GetBakeError());
        break;
    }
    case 59: BakeSceneDlg(); break;
    default: return FPS_NO_SUCH_FUNCTION;
    }
    return FPS_OK;
}

}  // namespace

}  // namespace Veltrik
