// libFuzzer target: pasting animation data from the clipboard must refuse damaged bytes or apply them without
// crashing, reading out of bounds or leaking (pose, track and mirrored pastes onto a small marked rig).
#include "animationmanager/animationmanager.h"
#include "animationmanager/animationmanagermod.h"
#include "nodehelpers.h"

#include <orvane/classdesc.h>
#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/stdobjects.h>

#include <QCoreApplication>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "animation_clipboard_fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    Interface* ip = GetCOREInterface();
    ip->ResetScene();
    theHold.ClearUndoBuffer();
    auto* obj = static_cast<Object*>(GetPointHelpDesc()->Create(FALSE));
    INode* node = ip->CreateObjectNode(obj);
    node->SetName(L"Arm_L");
    auto* mod = new AnimationManagerMod(FALSE);
    AddModifierToNode(node, mod);
    mod->pblock->SetValue(am_use_mirror_pos, 0, TRUE);
    ip->SelectNode(node, 1);
    Veltrik::PutAnimationDataOnClipboard(Veltrik::AnimationData(data, data + size));
    for (DWORD flags : {DWORD(0), DWORD(0x800001), DWORD(0x800089), DWORD(0x88)})
        Veltrik::PasteAnimation(flags);
    theHold.ClearUndoBuffer();
    ip->ResetScene();
    return 0;
}
