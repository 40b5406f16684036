// libFuzzer target: loading an animation or pose file must refuse damaged bytes (scene unchanged) or apply them
// without crashing, reading out of bounds or leaking, onto a small marked rig.
#include "animationmanager/animationmanager.h"
#include "animationmanager/animationmanagermod.h"
#include "nodehelpers.h"

#include <orvane/classdesc.h>
#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/stdobjects.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>

namespace {

// Writes the input bytes to a temporary file and loads it twice, with different flags, onto a
// parent and child node that each carry a tagged AnimationManagerMod. The scene and undo buffer
// are cleared before the nodes are built and again after the loads, so one input does not affect
// the next.
INode* MakeMarkedNode(const MCHAR* name, const MCHAR* tags)
{
    auto* obj = static_cast<Object*>(GetPointHelpDesc()->Create(FALSE));
    INode* node = GetCOREInterface()->CreateObjectNode(obj);
    node->SetName(name);
    auto* mod = new AnimationManagerMod(FALSE);
    AddModifierToNode(node, mod);
    mod->pblock->SetValue(am_tags, 0, tags);
    return node;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // QCoreApplication keeps references to argc and argv, so they must live as long as the static
    // application.
    static int argc = 1;
    static char name[] = "animation_file_fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryDir dir;
    const QString path = dir.filePath("fuzz.anim");
    {
        // The inner scope closes the file, which flushes the bytes to disk before they are loaded.
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return 0;
        f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    Interface* ip = GetCOREInterface();
    ip->ResetScene();
    theHold.ClearUndoBuffer();
    INode* root = MakeMarkedNode(L"Hips", L"torso");
    INode* arm = MakeMarkedNode(L"Arm_L", L"arm_l");
    root->AttachChild(arm, TRUE);
    ip->SelectNode(arm, 1);
    Veltrik::LoadAnimationFile(path.toStdWString(), 0x49);
    // Runs on whatever scene the first load left, with no reset between.
    Veltrik::LoadAnimationFile(path.toStdWString(), 0x40);
    theHold.ClearUndoBuffer();
    ip->ResetScene();
    return 0;
}
