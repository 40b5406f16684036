// The rows of the registry's undo test, shared with the undo storm: one per registered class, with the class's
// usual set-up, the instance whose blocks its parameter steps change, the nodes its deletion steps take and the
// class's own steps. RowSteps reads a row's steps from the scene at hand.
#pragma once

#include <orvane/scriptengine.h>

#include <span>
#include <string>
#include <utility>
#include <vector>

namespace registryundo {

struct Row {
    int index;               // the registry entry
    const wchar_t* setUp;    // builds the class's usual set (outside undo)
    const wchar_t* subject;  // names the instance whose blocks the parameter steps change
    std::vector<const wchar_t*> nodes = {};  // the nodes deleted one by one (none given: every node of the set)
    std::vector<std::pair<const char*, const wchar_t*>> steps = {};  // the class's own steps (label, script)
};

// Every row, in registry order.
std::span<const Row> Rows();

struct Step {
    std::string label;
    std::wstring script;  // one undo step
};

// The steps of a row, read from the scene at hand (its set built): each node's deletion (the row's nodes, else every
// node of the scene), the deletion of all, a change of each parameter the subject's blocks can change
// (changeBlockParam), the row's own steps, and two pairs of operations. A subject the scene no longer holds fails the
// test when `subjectRequired`, else gives no parameter steps.
std::vector<Step> RowSteps(const Row& row, OrvaneSDK::Script::Engine& engine, bool subjectRequired = true);

// Registers the script primitive `changeBlockParam anim block param` the parameter steps run.
void RegisterChangePrimitive();

}  // namespace registryundo
