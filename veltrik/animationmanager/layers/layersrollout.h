// The layers rollout "Animation Layers", its settings dialog and the track-bar key filter of the layers.
//
// The rollout shows the layer set of the current selection (one row per layer, the base layer at the top, the
// active layer current, each other layer's effective weight in percent), edits names, ignore flags and weights, and
// adds, removes, collapses and moves layers; its first button enables layers on the selected rigs, its last one
// disables them. The animation manager shows and closes it with its own rollout. A selection without a set shows
// the empty state; one that uses several sets shows the single row "Multiple Anim Layer Sets". Only the shown set
// is registered as time-change callback, so the rollout follows the time slider.
//
// The track-bar filter shows, of a layered track, only the keys of the active layer unless the set displays all
// layers' keys. UI thread only.
#pragma once

#include <orvane/base.h>

class AnimationLayers;
class AnimLayersLocalWeights;
class Animatable;
class INode;
class QWidget;
class QDialog;

// Creates the rollout once, adds it to the command panel and takes the selection's set.
void ShowAnimationLayersRollup();
// Removes the rollout, forgets it and the shown set (its time-change callback goes too).
void CloseAnimationLayersRollup();
// Takes the selection's set again and refreshes the rollout.
void UpdateAnimationLayersRollup();
// Registers the track-bar filter with the host's track bar (nothing when it has none).
void RegisterAnimationLayersActiveFilter();
// The filter: false hides the keys of anim, a child of parent at sub-animation index subNum.
bool AnimationLayersActiveFilter(Animatable* anim, Animatable* parent, int subNum, Animatable* grandParent,
                                 INode* node);

namespace Veltrik::LayersUI {
// Refreshes the rollout when it exists and shows a set.
void RefreshShownSet();
// A set or local weights going away stop being shown (and the rollout is rebuilt from the selection).
void ForgetSet(AnimationLayers* set);
void ForgetLocalWeights(AnimLayersLocalWeights* weights);
// What the rollout shows (for tests and the settings dialog).
AnimationLayers* ShownSet();
AnimLayersLocalWeights* ShownLocalWeights();
bool SeveralSetsShown();
// The rollout widget and the open settings dialog (null when none).
QWidget* Rollout();
QDialog* SettingsDialog();
// Opens (or raises) the settings dialog.
void OpenSettings();
}  // namespace Veltrik::LayersUI
