// UndoStorm: a seeded random history of script steps, undos and redos, checked whole after every move.
//
// An episode starts from a new scene with one source's set (built as a step or outside undo), then runs steps of one
// to three operations drawn from what the scene at hand offers (the source's operations and the storm's own node
// operations: links, deletions with companions, moves, new points), edits outside undo between steps and between
// undos and redos, and undo and redo walks of random length. After every move:
// - one driven value, chosen at random (a node's world place or a track's value at a frame), is read first, before
//   anything else, and read again after the whole scene (SceneFingerprint) was read: both reads agree, and the state
//   saved then, loaded into a fresh scene at the end of the episode, reads the same value first and prints the same
//   scene;
// - where no edit outside undo came since the step was made, an undo gives the scene before the step and a redo the
//   one after it;
// - no node moves that the move did not touch: a node whose own references reach none of the touched nodes (named
//   by the move's script; for an undo or redo, also those whose own references the step changed), nor any
//   animatable theirs reach, keeps its world matrices at frames 0, 10 and 20;
// - every panel action's variables (descriptions, targets, objects, nodes, the references table) and what its script
//   is given when run are part of the state: compared with the state's save loaded afresh, and after an undo or redo
//   with the state before or after the step;
// - after an undo or redo, every rig's guides are those of the same rig made again outside undo by the edits in
//   effect, in the order made, or with a redone step's after the edits made before its redo, or with each undo and
//   redo as the values, extras (by tag) and guide places it wrote (the body's, and a kept extra's where it writes
//   no type or side; while it moved no guide; an undo right after its step as the step's lines taken out), or, for
//   a redo right after the undo of its step with nothing between, the rig's guides before that undo; when
//   those give other values than the rig holds, no rig given them is the one the history made, and the rig is not
//   compared, nor is a rig not made by a set-up of its own. Compared while the storm knows which guide moves
//   stand: a change of the values that a moved guide's chain reads leaves that rig unchecked until the history gives
//   back known moves.
// The first failure ends the seed; it is reported with the seed and the history that led to it, as script text.
#pragma once

#include <functional>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

class INode;

namespace testsupport {

struct StormOp {
    std::string label;
    std::wstring script;
};

// What a storm draws from: a set built in a new scene, and the operations the scene at hand offers (asked anew
// before every draw, with the storm's generator for any random choice; may be empty).
struct StormSource {
    std::string name;
    std::wstring setUp;
    std::function<std::vector<StormOp>(std::mt19937&)> ops;
    int weight = 1;  // how often it is drawn beside the others
};

struct StormOptions {
    int episodes = 3;         // sources visited per seed
    int stepsPerEpisode = 8;  // steps (each one undo entry at most) per episode
};

// What ran clean.
struct StormCounts {
    int seeds = 0;
    int steps = 0;
    int undos = 0;
    int redos = 0;
    int outside = 0;  // edits outside undo
    int states = 0;   // states saved and loaded back
    int rigs = 0;     // rigs compared with the same rig made again (or built afresh)
};

// Runs the storm of one seed over the sources (the script engine's bridge installed, the scene reset before and
// after). Failures are test failures naming the seed; answers whether every check held. The counts grow only for a
// seed that ran clean.
bool RunUndoStorm(unsigned seed, std::span<const StormSource> sources, StormCounts& counts,
                  const StormOptions& options = {});

// The unsigned number the environment variable `name` holds, if it is set.
std::optional<unsigned long> NumberFromEnvironment(const char* name);

// Every node of the scene but its root.
std::vector<INode*> SceneNodes();

}  // namespace testsupport
