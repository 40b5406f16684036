// A parameter block's change message after a value set through a parameter's controller.
//
// The controller's own change message reaches the block's dependents through the block, as the change of that
// parameter. With RelayedSetsSkipped on (the default) the set does not tell them a second time where the parameter
// has no accessor (nothing runs between the two messages) and the block passed the controller's message on whole
// (the entry the set wrote, all parts, all time, propagated). Off, every set sends its message after the accessor:
// the reference the skipped messages are checked against. Only tests switch it.
#pragma once

bool& RelayedSetsSkipped();
