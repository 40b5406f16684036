// The simulation of the dynamics helper: spheres of radius 10 and mass 1 falling under gravity and bouncing on the
// ground plane z = 0, integrated frame by frame from frame 1 to 100 and keyed into the listed nodes.
#include "helpers/dynamics.h"

#include "maths.h"
#include "stringtable.h"

#include <orvane/control.h>
#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/node.h>
#include <orvane/paramblock.h>
#include <orvane/script.h>

#include <algorithm>

namespace {

// Computes the motion in memory and writes it to the nodes one frame at a time. The steps share
// run, whose arrays are indexed like the nodes list. Contacts correct positions at once but only
// collect velocity changes, which are applied after the last pass, just before keying.
// InitSimulation must come first, since it sizes the arrays that the other steps index without
// checks.
const Point3 kGroundNormal(0.0f, 0.0f, 1.0f);
constexpr float kMinSlidingSpeed = 0.000001f;

}  // namespace

void Dynamics::Simulate()
{
    ExecuteOrvaneScriptScript(L"Print \"Simulating...\"", false, nullptr, true);
    if (!pblock)
        return;
    // Remembered so that animate mode is switched off at the end only if this run switched it on.
    const BOOL wasAnimating = Animating();
    if (!wasAnimating)
        AnimateOn();
    // The keys of all frames and nodes are one step of the undo history.
    theHold.Begin();
    // Belongs inside the hold, because it already writes the frame 0 transforms.
    InitSimulation();
    for (int frame = run.startFrame + 1; frame <= run.endFrame; ++frame)
        SimulateFrame(frame);
    const MCHAR* label = GetString(844);
    theHold.Accept(label ? label : L"Dynamics");
    if (!wasAnimating)
        AnimateOff();
}

void Dynamics::SimulateFrame(int frame)
{
    if (!pblock)
        return;
    run.currentFrame = frame;
    BeginFrame();
    IntegrateNodes();
    // With zero or negative iterations no pass runs, and the spheres fall through the ground.
    for (int i = 0; i < run.iterations; ++i)
        ResolveGroundContacts();
    ApplyImpulses();
    KeyNodes();
}

void Dynamics::InitSimulation()
{
    if (!pblock)
        return;
    Interface* core = GetCOREInterface();
    const int ticksPerFrame = core ? core->GetTicksPerFrame() : GetTicksPerFrame();
    const int frameRate = core ? core->GetFrameRate() : 30;
    run.iterations = pblock->GetInt(dyn_iterations, 0);
    run.endFrame = 100;
    run.currentFrame = 0;
    run.startFrame = 0;
    run.currentTime = ticksPerFrame * 0;
    run.timeStep = 1.0f / static_cast<float>(frameRate > 0 ? frameRate : 30);

    const int n = std::max(0, pblock->Count(dyn_nodes));
    run.nodeCount = n;
    const auto size = static_cast<size_t>(n);
    run.position.assign(size, Point3());
    run.velocity.assign(size, Point3());
    run.orientation.assign(size, Quat());
    run.angularVelocity.assign(size, Point3());
    run.velocityChange.assign(size, Point3());
    run.angularVelocityChange.assign(size, Point3());
    run.contactCount.assign(size, 0);

    // Both are read at time 0 only, so later keys on them have no effect, unlike gravity,
    // bounciness and friction, which BeginFrame reads for each frame.
    const float v = pblock->GetFloat(dyn_velocity, 0);
    const float w = pblock->GetFloat(dyn_angular_velocity, 0);
    for (int i = 0; i < n; ++i) {
        INode* node = pblock->GetINode(dyn_nodes, 0, i);
        // An empty entry keeps its slot with default values, so the indexes still match the list;
        // KeyNodes skips it as well.
        if (!node)
            continue;
        const Matrix3 tm = node->GetNodeTM(0);
        run.position[i] = tm.GetTrans();
        run.orientation[i] = OrthoMatrixToQuat(tm);
        run.velocity[i] = Point3(v, 0.0f, 0.0f);
        run.angularVelocity[i] = Point3(0.0f, w, 0.0f);
        // The starting pose becomes the key of frame 0.
        node->SetNodeTM(0, node->GetNodeTM(0));
    }
}

void Dynamics::BeginFrame()
{
    Interface* core = GetCOREInterface();
    const int ticksPerFrame = core ? core->GetTicksPerFrame() : GetTicksPerFrame();
    run.currentTime = ticksPerFrame * run.currentFrame;
    run.gravity = Point3(0.0f, 0.0f, -pblock->GetFloat(dyn_gravity, run.currentTime));
    run.bounciness = pblock->GetFloat(dyn_bounciness, run.currentTime);
    run.friction = pblock->GetFloat(dyn_friction, run.currentTime);
    run.radius = 10.0f;
    run.mass = 1.0f;
    // Without this reset ApplyImpulses would add the changes of earlier frames again.
    for (int i = 0; i < run.nodeCount; ++i) {
        run.contactCount[i] = 0;
        run.velocityChange[i] = Point3();
        run.angularVelocityChange[i] = Point3();
    }
}

void Dynamics::IntegrateNodes()
{
    const float dt = run.timeStep;
    for (int i = 0; i < run.nodeCount; ++i) {
        // Velocity is updated before position, so the new speed already counts in this frame:
        // gravity 98 at 30 frames per second adds about -3.267 to the z velocity and, from rest,
        // moves the sphere by about -0.109.
        run.velocity[i] += run.gravity * dt;
        run.position[i] += run.velocity[i] * dt;
        const float theta = Length(run.angularVelocity[i]) * dt;
        if (theta > 0.0f) {
            const Point3 u = Normalize(run.angularVelocity[i]);
            const Quat step(AngAxis(u, -theta));
            run.orientation[i] = step * run.orientation[i];
            run.orientation[i].Normalize();
        }
    }
}

void Dynamics::ResolveGroundContacts()
{
    const float R = run.radius;
    const float m = run.mass;
    const float e = run.bounciness;
    const float mu = std::max(run.friction, 0.0f);
    // The moment of inertia of a solid sphere: 0.4 * 1 * 10 * 10 = 40.
    const float inertia = 0.4f * m * R * R;
    const Point3& n = kGroundNormal;
    for (int i = 0; i < run.nodeCount; ++i) {
        Point3& pos = run.position[i];
        if (pos.z - R >= 0.0f)
            continue;
        pos.z = R;
        const Point3 contact(pos.x, pos.y, pos.z - R);
        const Point3 r = contact - pos;
        // Spin adds to the speed at the contact point: with velocity (10, 0, 0), angular velocity
        // (0, 0.5, 0) and r = (0, 0, -10) the cross product is (-5, 0, 0), so the sphere slides at
        // 5.
        const Point3 vc = run.velocity[i] + CrossProd(run.angularVelocity[i], r);
        const float vn = DotProd(n, run.velocity[i]);
        // Turns a falling speed into a rebound scaled by e: with e = 0.5 and vn = -20, j is 30 and
        // the sphere leaves at 10.
        const float j = -(1.0f + e) * m * vn;
        run.velocityChange[i] += n * (j / m);
        const Point3 vt = vc - n * DotProd(n, vc);
        const float s = Length(vt);
        // Below this speed the slide has no usable direction, and dividing by s could divide by
        // zero.
        if (s > kMinSlidingSpeed) {
            const Point3 t = vt / s;
            // Friction opposes the sliding: at most mu times the normal impulse pressing the sphere onto the ground,
            // and never more than stops the slide.
            const float jt = -std::min(mu * std::max(j, 0.0f), m * s);
            run.velocityChange[i] += t * (jt / m);
            run.angularVelocityChange[i] += CrossProd(r, t * jt) / inertia;
        }
        run.contactCount[i] += 1;
    }
}

void Dynamics::ApplyImpulses()
{
    for (int i = 0; i < run.nodeCount; ++i) {
        // Without a contact nothing was collected, and the division below would be by zero.
        if (run.contactCount[i] <= 0)
            continue;
        const float count = static_cast<float>(run.contactCount[i]);
        run.velocity[i] += run.velocityChange[i] / count;
        run.angularVelocity[i] += run.angularVelocityChange[i] / count;
    }
}

// Relies on the animate mode that Simulate turns on; a direct caller of the steps has to see to
// that itself.
void Dynamics::KeyNodes()
{
    for (int i = 0; i < run.nodeCount; ++i) {
        INode* node = pblock->GetINode(dyn_nodes, run.currentTime, i);
        if (!node)
            continue;
        Matrix3 tm = node->GetNodeTM(run.currentTime);
        // A quaternion and its negative are the same rotation; taking the sign nearer to the
        // node's current one keeps interpolation between keys on the short way round.
        run.orientation[i].MakeClosest(OrthoMatrixToQuat(tm));
        // The rotation and the position are the simulation's; the node keeps its scale.
        SetTMRotation(run.orientation[i], tm);
        tm.SetTrans(run.position[i]);
        node->SetNodeTM(run.currentTime, tm);
    }
}
