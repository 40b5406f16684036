// The three rollouts of the rig object (map 0 parameters, map 1 general, map 6 structure) and the hooks through
// which the rig asks the open ones to refresh. Every hook does nothing for a rollout that is not open.
#pragma once

#include "rig/rigsystem.h"

class QWidget;

// Makes the rollout of a map (0, 1 or 6) for the rig's block; null for other maps.
QWidget* CreateRigRollup(RigSystem* rig, IParamBlock2* pb, MapID map, MSTR& title);
// A parameter changed: the open rollouts show it (the type list and the component list follow).
void RigRollupsParamChanged(RigSystem* rig, ParamID id);
// selected_component changed: the structure rollout shows the component.
void RigRollupsComponentChanged(RigSystem* rig);
// The extras changed: the structure rollout refreshes its editing widgets, and its list when asked.
void RigRollupsExtrasChanged(RigSystem* rig, bool rebuildList);
// The parent-pick button follows the pick mode (without running its handler).
void RigRollupsSetParentPickChecked(RigSystem* rig, bool on);
// The rig goes: its open rollouts forget it.
void DetachRigRollups(RigSystem* rig);
// Starts and ends the extra-parent pick mode (rigediting.cpp).
void StartExtraParentPick(RigSystem* rig);
void StopExtraParentPick(RigSystem* rig);
