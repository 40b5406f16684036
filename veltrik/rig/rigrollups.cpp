// The rollouts of the rig object.
#include "rig/rigrollups.h"

QWidget* CreateRigRollup(RigSystem*, IParamBlock2*, MapID, MSTR&) { return nullptr; }
void RigRollupsParamChanged(RigSystem*, ParamID) {}
void RigRollupsComponentChanged(RigSystem*) {}
void RigRollupsExtrasChanged(RigSystem*, bool) {}
void RigRollupsSetParentPickChecked(RigSystem*, bool) {}
void DetachRigRollups(RigSystem*) {}
void RigSystem::UpdateRollups() {}
void RigSystem::RefreshTypeList() {}
