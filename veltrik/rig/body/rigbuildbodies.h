// The other bodies a rig builds: the centaur (a four-legged body carrying a two-armed torso), the insect body and
// its five-segment legs, and the user's extra chains built after every body.
//
// - Same rules as rigbuildkit.h: free functions over the rig and its build state, run inside CreateRig with the
//   undo hold suspended; a node the kit could not make comes back null and what hangs on it is skipped.
// - Sides: 0 right, 1 left, 2 both, 3 centre (extras only).
// - Panel positions are offsets from the build state's panel origin, which these builders move between blocks.
#pragma once
#include "rig/body/rigbuildkit.h"

namespace Veltrik::RigBuilders {

// ---------------------------------------------------------------- composite bodies
// Horse body (spine, back legs, tail, front leg pairs) and the human torso (spine, head, arm pairs); the horse's
// top control becomes a small cross under the torso's hip control.
void BuildCentaur(RigSystem* rig);

// ---------------------------------------------------------------- insect
// Segmented body, head or fangs and ponytails, leg_pairs leg pairs spread along the body, tail.
void BuildInsect(RigSystem* rig);
// The spine joint pair i of pairs hangs from: joint 1 .. c - 2 in even steps for several pairs, the chain's
// middle joint for one pair; -1 when the chain has no joints.
int InsectPairJointIndex(int jointCount, int pairs, int i);
// The panel row of an insect leg: 305 for the first pair down to 150 for the last; 305 for one pair or no index.
float InsectLegRowY(int pairs, int index);
void BuildInsectLegPair(RigSystem* rig, int side, INode* boneParent, INode* controlParent, INode* spineChain,
                        int pairIndex);
// One leg of coxa, femur, tibia, metatarsus and tarsus ending at the leg tip; IK foot, knee target and IK/FK
// switch when the rig has IK/FK solvers. pairIndex -1 gives unnumbered names.
void BuildInsectLeg(RigSystem* rig, int side, INode* boneParent, INode* controlParent, int pairIndex);
// The legs-only rig: one leg per side of the rig's side parameter on the main control.
void BuildInsectLegsType(RigSystem* rig);

// ---------------------------------------------------------------- ears
// An ear: n = max(ear_controls + 1, 2) controls along the guides "ear" (r_ear_1 ...) and max(ear_bones, 1) bones on
// a curve chain, with its pickers. The counts are the rig's parameters 70 and 71 when its block declares them, else
// 0. No rig type builds ears yet: the Ears type gets its root and its organisation only.
void BuildEar(RigSystem* rig, int side, INode* parentBone, INode* parentControl, float sizeFactor);
// Right ear for side 0 or 2, left ear for 1 or 2.
void BuildEars(RigSystem* rig, int side, INode* parentBone, INode* parentControl, float sizeFactor);
// Both ears by the rig's side parameter on the main control, size factor 0.25.
void BuildEarsType(RigSystem* rig);

// ---------------------------------------------------------------- extras
// Every extra chain of the rig on its side or sides; the side lists stay padded to one length.
void BuildExtras(RigSystem* rig);
// One extra on side 0, 1 or 3: rectangle controls along its guide points, hung on the body part its first point
// hangs from, and the chain's bones. Nothing for a null extra.
void BuildExtraChain(RigSystem* rig, const RigExtra* extra, int side);

}  // namespace Veltrik::RigBuilders
