// Building an IK/FK chain over a joint hierarchy (the script primitive CreateIKFKSolver) and the display modifier
// it puts on the control nodes.
#include "iksolvers/ikfkchain.h"
#include "iksolvers/ikfkdisplaymod.h"

#include "controllers/transformconstraint.h"
#include "helpers/shapecatalog.h"
#include "nodehelpers.h"
#include "stringtable.h"

#include <orvane/derivedobj.h>
#include <orvane/hold.h>
#include <orvane/node.h>
#include <orvane/scriptbridge.h>

#include <vector>

namespace {

using OrvaneSDK::Script::Args;
using OrvaneSDK::Script::Engine;
using OrvaneSDK::Script::Value;

// Wrong argument types and missing nodes raise script errors, while a refusal by CreateIKFKSolver,
// such as an end joint that is not below the start, comes back to the script as undefined.
Value CreateIKFKSolverPrimitive(Engine&, Args& args)
{
    namespace SB = OrvaneSDK::ScriptBridge;
    args.CheckCount(L"CreateIKFKSolver", 2);
    if (!SB::IsNodeValue(args[0]))
        throw OrvaneSDK::Script::RuntimeError(L"Expected a Node for the first argument, in function CreateIKFKSolver");
    if (!SB::IsNodeValue(args[1]))
        throw OrvaneSDK::Script::RuntimeError(L"Expected a Node for the second argument, in function CreateIKFKSolver");
    INode* start = SB::ToNode(args[0]);
    if (!start)
        throw OrvaneSDK::Script::RuntimeError(L"Expected a valid Node for Start Joint, in function CreateIKFKSolver");
    INode* end = SB::ToNode(args[1]);
    if (!end)
        throw OrvaneSDK::Script::RuntimeError(L"Expected a valid Node for End Joint, in function CreateIKFKSolver");
    INode* chainNode = CreateIKFKSolver(start, end);
    return chainNode ? SB::FromNode(chainNode) : Value::Undefined();
}

// The constructor of this namespace-scope object registers the primitive during static
// initialization, so no other code has to call the registration.
struct RegisterPrimitiveAtLoad {
    RegisterPrimitiveAtLoad() { RegisterIKFKSolverPrimitive(); }
} registerPrimitiveAtLoad;

}  // namespace

void RegisterIKFKSolverPrimitive()
{
    OrvaneSDK::ScriptBridge::RegisterPrimitive(L"CreateIKFKSolver", &CreateIKFKSolverPrimitive);
}

// A null node or a node without an object is skipped, which lets CreateIKFKSolver pass its goal
// and target without testing them.
void AddDisplayModifier(INode* node)
{
    if (!node)
        return;
    Object* obj = node->GetObjectRef();
    if (!obj)
        return;
    auto* derived = dynamic_cast<IDerivedObject*>(obj);
    // An existing derived object of this super class is reused, so its modifiers stay. Anything
    // else is wrapped in a new one, and the node must be pointed at the wrapper or the modifier
    // would never reach it.
    if (!derived || obj->SuperClassID() != GEN_DERIVOB_CLASS_ID) {
        derived = CreateDerivedObject(obj);
        node->SetObjectRef(derived);
    }
    Interface* ip = GetCOREInterface();
    auto* mod = ip ? dynamic_cast<Modifier*>(ip->CreateInstance(OSM_CLASS_ID, IKFKDISPLAYMOD_CLASS_ID)) : nullptr;
    if (!mod)
        mod = new IKFKDisplayMod(FALSE);
    // The index equals the current count, so with two modifiers present the new one goes in at
    // index 2.
    derived->AddModifier(mod, nullptr, derived->NumModifiers());
}

// Every early return comes before redraw, macro recording and the hold are touched, so none of
// them has anything to restore. A return added further down would have to undo all three.
INode* CreateIKFKSolver(INode* startJoint, INode* endJoint)
{
    Interface* ip = GetCOREInterface();
    if (!ip || !startJoint || !endJoint)
        return nullptr;
    // The joints from the start down to the end; the end must lie below the start.
    std::vector<INode*> joints;
    // Climbs from the end joint and inserts at the front, which leaves the list in start-to-end
    // order. For A > B > C with start A and end C it collects {B, C}, and A is put in front
    // afterwards. Reaching the root or null means the end is not below the start.
    for (INode* n = endJoint; n != startJoint; n = n->GetParentNode()) {
        if (!n || n->IsRootNode())
            return nullptr;
        joints.insert(joints.begin(), n);
    }
    joints.insert(joints.begin(), startJoint);
    const int n = static_cast<int>(joints.size());
    // The same node given as start and end leaves one joint. Refusing it also keeps n - 1, the
    // divisor of the sizes below, above zero.
    if (n < 2)
        return nullptr;

    ip->DisableSceneRedraw();
    MacroRecorder* recorder = ip->GetMacroRecorder();
    const bool recording = recorder && recorder->Enabled();
    // Keeps the steps of the build out of the macro recorder. It is enabled again at the end only
    // if it was enabled here.
    if (recording)
        recorder->Disable();
    theHold.Begin();

    double L = 0.0;
    // Control sizes follow the average joint spacing at time 0. Segments of 40 and 60 give L = 100
    // over two segments, so big is 15 and small is 5.
    for (int i = 1; i < n; ++i)
        L += Length(joints[i]->GetNodeTM(0).GetTrans() - joints[i - 1]->GetNodeTM(0).GetTrans());
    const float big = static_cast<float>(L * 0.3 / (n - 1));
    const float small = static_cast<float>(L * 0.1 / (n - 1));

    std::vector<INode*> controls;
    INode* startParent = startJoint->GetParentNode();
    for (int i = 0; i < n; ++i) {
        INode* c = CreateControlShapeNode(static_cast<int>(ControlShapeType::Circle), L"IKFKControl", big,
                                          0, false, Point3(1.0f, 0.0f, 0.0f), Point3());
        if (!c)
            continue;
        // Each control hangs under the one before it and the first under the start joint's parent,
        // so the controls repeat the joint hierarchy.
        INode* parent = i == 0 ? startParent : controls.back();
        if (parent && !parent->IsRootNode())
            parent->AttachChild(c, 0);
        // The control takes the joint's transform while the joint still has its own controller.
        // Once the constraint replaces that controller, the joint is driven by the control, so
        // this must come first.
        c->SetNodeTM(0, joints[i]->GetNodeTM(0));
        c->SetBoneNodeOnOff(TRUE, 0);
        auto* tc = new TransformConstraint(FALSE);
        tc->AppendTarget(c, 100.0f);
        joints[i]->SetTMController(tc);
        AddDisplayModifier(c);
        controls.push_back(c);
    }

    INode* chainNode = CreateControlShapeNode(static_cast<int>(ControlShapeType::IKFK), L"IKFKChain",
                                              small * 1.5f, 0, true, Point3(1.0f, 1.0f, 0.0f),
                                              Point3(0.0f, -big, 0.0f));
    INode* goal = CreateControlShapeNode(static_cast<int>(ControlShapeType::Diamond), L"IKFKGoal", big, 0,
                                         false, Point3(0.0f, 1.0f, 1.0f), Point3());
    INode* target = CreateControlShapeNode(static_cast<int>(ControlShapeType::Sphere), L"IKFKTarget",
                                           small, 0, false, Point3(0.0f, 1.0f, 1.0f), Point3());
    AddDisplayModifier(goal);
    AddDisplayModifier(target);

    auto* chain = new IKFKChain(FALSE);
    if (chainNode)
        chainNode->SetTMController(chain);
    if (IParamBlock2* pb = chain->pblock) {
        // The table is sized before it is filled, by the number of controls made rather than by
        // the number of joints.
        pb->SetCount(IKFKChain::ik_joints, static_cast<int>(controls.size()));
        for (size_t i = 0; i < controls.size(); ++i)
            pb->SetValue(IKFKChain::ik_joints, 0, controls[i], static_cast<int>(i));
        pb->SetValue(IKFKChain::ik_goal, 0, goal);
        pb->SetValue(IKFKChain::ik_target, 0, target);
    }
    // Runs after the block has received the controls, goal and target, so that the chain has them
    // to work with.
    chain->MatchIK(true);

    if (chainNode)
        ip->SelectNode(chainNode, 1);
    const MCHAR* label = GetString(706);
    // Closes the hold begun before the first control was made, so the whole build is undone as one
    // step.
    theHold.Accept(label ? label : L"IKFK Change");
    if (recording)
        recorder->Enable();
    ip->EnableSceneRedraw();
    ip->RedrawViews(ip->GetTime());
    return chainNode;
}
