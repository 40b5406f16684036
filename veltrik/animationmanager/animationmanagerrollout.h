// The animator's front end of the animation manager: the command-panel rollout "Animation Manager" (whole-rig
// files, pose / track copy, paste, load and save, keys, rig selection, UI panels) and the modeless settings dialog
// that edits the marker modifier of the single selected node.
//
// The rollout opens and closes with the modifier's selection notifications and brings the layers rollout with it.
// The Pose / Track choice (isTrack) is read from the profile once per load and written back at shutdown. Both
// windows are single instances; UI thread only.
#pragma once

#include <orvane/node.h>

class QWidget;
class AnimationManagerMod;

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

// The marker modifier of the single selected node (null unless exactly one node is selected and it has one).
AnimationManagerMod* GetSelectedAnimationManagerMod();
// One undo step "Animation Manager Change" that sets the int parameter of the selected modifier, when it differs.
void SetModParamInt(ParamID id, int value);
