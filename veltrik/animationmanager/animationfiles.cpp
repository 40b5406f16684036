// Animation and pose files, the clipboard, and opening the rigs' UI panels and pose kits in their managers.
#include "animationmanager/animationmanagerimpl.h"
#include "nodehelpers.h"
#include "poses/posekit.h"
#include "poses/posekitholder.h"
#include "stringtable.h"
#include "uipanel/uipanel.h"
#include "uipanel/uipanelholder.h"
#include "veltrikinterface.h"

#include <orvane/clipboard.h>
#include <orvane/hold.h>
#include <orvane/hostfile.h>
#include <orvane/hostui.h>

namespace Veltrik {

namespace AnimManagerImpl {
// Stores the reason that ShowFailure later reads back through GetAnimationManagerError.
void SetLastError(const std::wstring& e);
}
using AnimManagerImpl::SetLastError;

namespace {

// Applies bytes that the caller verified in one undo step with the label; false (no step) for bytes the apply
// refuses.
bool ApplyVerifiedInOwnStep(const AnimationData& bytes, DWORD flags, const std::wstring& source, UINT animLabel,
                            UINT poseLabel)
{
    // The hold opens before the apply so that everything the apply changes lands in one step. Each
    // path out of the function must close it, by Cancel or by Accept.
    theHold.Begin();
    if (!AnimManagerImpl::ApplyVerifiedAnimation(bytes, flags, FALSE, source)) {
        theHold.Cancel();  // refused before anything changed
        return false;
    }
    // Only the kAnimOverTime bit picks the label: a load with flags 0x9 takes string 855, one with
    // 0x8 takes 856.
    theHold.Accept(GetString((flags & kAnimOverTime) ? animLabel : poseLabel));
    return true;
}

}  // namespace

bool ReadAnimationFile(AnimationData& out, const std::wstring& path)
{
    // A file too large for a FlatBuffers buffer is refused before it is read.
    std::wstring why;
    if (!OrvaneSDK::ReadWholeFile(path, out, why, OrvaneSDK::kMaxFlatBufferFileBytes)) {
        SetLastError(L"Cannot read " + why);
        return false;
    }
    return true;
}

bool WriteAnimationFile(const AnimationData& data, const std::wstring& path)
{
    std::wstring why;
    if (!OrvaneSDK::WriteFileReplacing(path, data.data(), data.size(), why)) {
        SetLastError(L"Cannot write " + why);
        return false;
    }
    return true;
}

bool LoadAnimationFile(const std::wstring& path, DWORD flags)
{
    AnimationData bytes;
    if (!ReadAnimationFile(bytes, path))
        return false;
    // This check must come before the apply, which takes its bytes as already verified. It also
    // means a damaged file never opens a hold. Zero bytes pass the check, since an empty buffer
    // counts as holding no animation.
    if (!VerifyAnimationData(bytes)) {
        SetLastError(L"The file is damaged or not an animation file: " + path);
        return false;
    }
    // The path goes along as the source name, from which a layered rig names the receiving layer:
    // "rigs/walk.anim" gives "walk".
    return ApplyVerifiedInOwnStep(bytes, flags, path, 855, 856);
}

bool SaveAnimationFile(const std::wstring& path, DWORD flags)
{
    // A capture that fails writes nothing: the file keeps what it held.
    AnimationData bytes;
    if (!CollectAnimation(bytes, flags))
        return false;
    return WriteAnimationFile(bytes, path);
}

namespace {

// The kAnimOverTime bit alone decides between the two file kinds, while save changes only the
// title. Flags 0x9 with save true give "Save Animation File", the *.anim filter and the extension
// anim.
OrvaneSDK::FileDialogRequest FileRequest(DWORD flags, bool save)
{
    OrvaneSDK::FileDialogRequest r;
    const bool anim = (flags & kAnimOverTime) != 0;
    if (anim)
        r.title = save ? L"Save Animation File" : L"Load Animation File";
    else
        r.title = save ? L"Save Pose File" : L"Load Pose File";
    // The pair type is spelled out in both branches because a bare braced list cannot be an
    // operand of the conditional operator.
    r.filters = {anim ? std::pair<std::wstring, std::wstring>{L"Animation Files (*.anim)", L"*.anim"}
                      : std::pair<std::wstring, std::wstring>{L"Pose Files (*.pose)", L"*.pose"}};
    r.defaultExt = anim ? L"anim" : L"pose";
    return r;
}

}  // namespace

namespace {

// A failure the user started from the rollout: the reason in a message box (a Cancel says nothing). after is added
// to the reason when given.
bool ShowFailure(bool ok, const std::wstring& after = std::wstring())
{
    if (!ok) {
        // The text is the module's last error, so this must run before another operation replaces
        // it.
        std::wstring text = GetAnimationManagerError();
        // The separating blank is added only when there is a reason, so after can also stand
        // alone.
        if (!after.empty())
            text += (text.empty() ? L"" : L" ") + after;
        OrvaneSDK::GetHostUI().MessageBox(text, L"Animation Manager", MB_OK | MB_ICONWARNING);
    }
    return ok;
}

// A file the user chose that cannot be loaded or written.
bool ShowFileFailure(bool ok) { return ShowFailure(ok); }

}  // namespace

bool LoadAnimationFileDlg(DWORD flags)
{
    auto request = FileRequest(flags, false);
    auto path = OrvaneSDK::GetHostUI().OpenFile(request);
    // A cancelled dialog gives no path, and the && then skips both the load and the message box.
    // Otherwise the load runs first, as the argument, so its error is set by the time the box
    // reads it.
    return path && ShowFileFailure(LoadAnimationFile(*path, flags));
}

bool SaveAnimationFileDlg(DWORD flags)
{
    auto request = FileRequest(flags, true);
    auto path = OrvaneSDK::GetHostUI().SaveFile(request);
    return path && ShowFileFailure(SaveAnimationFile(*path, flags));
}

bool PutAnimationDataOnClipboard(const AnimationData& data)
{
    return OrvaneSDK::ClipboardPut(kAnimationClipboardFormat, data);
}

bool GetAnimationDataFromClipboard(AnimationData& out)
{
    return OrvaneSDK::ClipboardGet(kAnimationClipboardFormat, out);
}

bool CopyAnimation(DWORD flags)
{
    AnimationData bytes;
    // The capture goes into a local buffer first, so a failed one never reaches the clipboard.
    if (!CollectAnimation(bytes, flags))
        return false;
    if (!PutAnimationDataOnClipboard(bytes)) {
        SetLastError(L"The clipboard cannot take an animation of " + std::to_wstring(bytes.size()) + L" bytes.");
        return false;
    }
    return true;
}

bool CopyAnimationShowingFailure(DWORD flags)
{
    // The added sentence follows the reason from CopyAnimation, as in "The clipboard cannot take
    // an animation of 5000 bytes. The clipboard is unchanged."
    return ShowFailure(CopyAnimation(flags), L"The clipboard is unchanged.");
}

bool PasteAnimation(DWORD flags)
{
    AnimationData bytes;
    if (!GetAnimationDataFromClipboard(bytes)) {
        SetLastError(L"The clipboard holds no animation.");
        return false;
    }
    // The format number alone does not prove the content, so the bytes are checked before the hold
    // opens, as for a file.
    if (!VerifyAnimationData(bytes)) {
        SetLastError(L"The animation data is damaged.");
        return false;
    }
    return ApplyVerifiedInOwnStep(bytes, flags, L"", 854, 848);
}

void OpenUIPanel()
{
    INodeTab nodes;
    GetNodes(nodes, kAnimWholeRigs);
    auto* holder = dynamic_cast<UIPanelHolder*>(SceneUIPanelHolder());
    // The cast gives null for a missing holder and for one of another type. Returning here, ahead
    // of Begin, leaves no hold open.
    if (!holder)
        return;
    theHold.Begin();
    // Emptying the holder first makes it list the panels of these rigs only. With nothing
    // selected, or no panel in the rigs, it stays empty and the step is still accepted.
    holder->RemoveAllPanels();
    INode* first = nullptr;
    for (INode* n : nodes) {
        Object* base = GetNodeBaseObject(n);
        if (base && base->ClassID() == UIPANEL_OBJECT_CLASS_ID) {
            holder->AddPanel(n, false);
            if (!first)
                first = n;
        }
    }
    // The manager opens only after the loop, when the holder already has every panel found, and
    // still inside the hold. The panel shown is the first in GetNodes order.
    if (first)
        if (auto* panel = dynamic_cast<UIPanel*>(GetNodeBaseObject(first)))
            panel->OpenInManager();
    theHold.Accept(GetString(282));
}

void OpenPoseKit()
{
    INodeTab nodes;
    GetNodes(nodes, kAnimWholeRigs);
    auto* holder = dynamic_cast<PoseKitHolder*>(ScenePoseKitHolder());
    if (!holder)
        return;
    theHold.Begin();
    // As with the panels, the old list goes first, so rigs without a pose kit leave the holder
    // empty.
    holder->RemoveAllPoseKits();
    INode* first = nullptr;
    for (INode* n : nodes) {
        Object* base = GetNodeBaseObject(n);
        if (base && base->ClassID() == POSEKIT_CLASS_ID) {
            holder->AddPoseKit(n, false);
            if (!first)
                first = n;
        }
    }
    // Opening waits until all kits are added. The cast is tested again because a matching class id
    // does not by itself give a PoseKit pointer.
    if (first)
        if (auto* kit = dynamic_cast<PoseKit*>(GetNodeBaseObject(first)))
            kit->OpenInManager();
    theHold.Accept(GetString(585));
}

}  // namespace Veltrik
