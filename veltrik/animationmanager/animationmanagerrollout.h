// The animator's front end of the animation manager: the command-panel rollout "Animation Manager" (whole-rig
// files, pose / track copy, paste, load and save, keys, rig selection, UI panels) and the modeless settings dialog
// that edits the marker modifier of the single selected node.
//
// The rollout opens and closes with the modifier's selection notifications and brings the layers rollout with it.
// The Pose / Track choice (isTrack) is read from the profile once per load and written back at shutdown. Both
// windows are single instances; UI thread only.
#pragma once

#include <orvane/modes.h>
#include <orvane/node.h>

#include <string>

class QWidget;
class AnimationManagerMod;
class IParamBlock2;

void ShowAnimationManagerRollup();
void CloseAnimationManagerRollup();
// The rollout while it is shown, else null.
QWidget* GetAnimationManagerRollup();

// Pose (0) or Track (1) mode of the rollout's pose / track buttons.
int GetAnimationManagerIsTrack();
void SetAnimationManagerIsTrack(int isTrack);

void OpenAnimationManagerSettingsDialog();
void CloseAnimationManagerSettingsDialog();
// Refreshes the open settings dialog (nothing when none is open).
void UpdateAnimationManagerSettingsDialog();
// The settings dialog while it is open, else null.
QWidget* GetAnimationManagerSettingsDialog();

// The marker modifier of the single selected node (null unless exactly one node is selected and it has one), and
// its parameter block.
AnimationManagerMod* GetSelectedAnimationManagerMod();
IParamBlock2* GetSelectedModParamBlock();
// Writes of the selected modifier's parameters at time 0, each only when the value differs (nothing without a
// selected modifier): one undo step "Animation Manager Change", or, for SetModParamFloat without undo, inside the
// caller's hold. SetModParamBits sets (on) or clears the bits of an int parameter; a check box is bit 1 of its
// bool parameter.
void SetModParamInt(ParamID id, int value);
void SetModParamBits(ParamID id, int bits, bool on);
void SetModParamFloat(ParamID id, float value, bool undo);
void SetModParamNode(ParamID id, INode* node);
void SetModParamString(ParamID id, const std::wstring& text);

// The pick mode of the mirror node: entering it prompts "Select Mirror Node"; a click on any node makes it the
// mirror node of the selected node's marker modifier (one undo step "Animation Manager Change", only when it
// changes) and ends the mode; a right click ends it. Leaving refreshes the settings dialog and pops the prompt.
class PickMirrorNode : public PickModeCallback, public PickNodeCallback {
public:
    static PickMirrorNode& Instance();
    BOOL HitTest(IObjParam* ip, HWND hWnd, ViewExp* vpt, IPoint2 m, int flags) override;
    BOOL Pick(IObjParam* ip, ViewExp* vpt) override;
    BOOL RightClick(IObjParam*, ViewExp*) override { return TRUE; }
    void EnterMode(IObjParam* ip) override;
    void ExitMode(IObjParam* ip) override;
    PickNodeCallback* GetFilter() override { return this; }
    BOOL Filter(INode*) override { return TRUE; }
};
