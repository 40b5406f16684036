// The two-legged character library: figures made from their options, renamed, listed and loaded with motion.
#include <orvane/strydon.h>

#include <orvane/core.h>
#include <orvane/importer.h>
#include <orvane/matrix3.h>
#include <orvane/stdobjects.h>

#include "importnodes.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace OrvaneSDK {

namespace {

// Holds the reason for the last refusal by CreateNewStrydon: Refuse fills it, and only a finished
// figure clears it.
std::wstring strydonError;

// One node of a figure being made: its part name, parent (index into the list), world position, table place.
struct Part {
    std::wstring name;
    // -1 for the root. Any other part's parent stands earlier in the list, which the node-making
    // loop relies on.
    int parent;
    // In the figure's own Z-up space, before the caller's angle and position, which enter through
    // the root alone.
    Point3 world;
    int kind;
    int link;
};

// Stores the reason and returns null, so a failed check can leave CreateNewStrydon in one
// statement.
std::unique_ptr<StrydonFigure> Refuse(const std::wstring& why)
{
    strydonError = why;
    return nullptr;
}

bool In(int v, int lo, int hi) { return v >= lo && v <= hi; }

// Rows are the images of the axes: Y (0, 1, 0) goes to (0, 0, 1) and Z to (0, -1, 0).
const Matrix3 kYToZ(Point3(1, 0, 0), Point3(0, 0, 1), Point3(0, -1, 0), Point3(0, 0, 0));

}  // namespace

// Gives the length of the longest row. Rows differ in length, so loops up to this bound count on
// GetNode returning null past the end of a shorter one.
int StrydonFigure::LinksPerKind() const
{
    size_t most = 0;
    for (const auto& links : table)
        most = std::max(most, links.size());
    return static_cast<int>(most);
}

// The table holds handles, not pointers, and a 0 marks an empty place. Callers must expect null
// for that, for an index out of range and when there is no interface.
INode* StrydonFigure::GetNode(int kind, int link) const
{
    Interface* ip = GetCOREInterface();
    if (!ip || kind < 0 || kind >= static_cast<int>(table.size()) || link < 0 ||
        link >= static_cast<int>(table[kind].size()) || table[kind][link] == 0)
        return nullptr;
    return ip->GetINodeByHandle(table[kind][link]);
}

void StrydonFigure::SetRootName(const std::wstring& name, bool all)
{
    // The old name is kept before rootName changes, because it is the prefix to be cut from the
    // other nodes.
    const std::wstring old = rootName;
    rootName = name;
    for (int k = 0; k < NodeKindCount(); ++k)
        for (int l = 0; l < LinksPerKind(); ++l) {
            INode* n = GetNode(k, l);
            if (!n)
                continue;
            if (k == kStrydonRoot) {
                n->SetName(name.c_str());
            } else if (all) {
                const std::wstring current = n->GetName();
                // The cut leaves the leading space in place: from "Figure" to "Bob", "Figure L
                // Hand" gives " L Hand" and then "Bob L Hand". A node without the old prefix, say
                // "Prop", becomes "Bob Prop".
                const std::wstring part = current.rfind(old + L" ", 0) == 0 ? current.substr(old.size()) : L" " + current;
                n->SetName((name + part).c_str());
            }
        }
}

// Options, file and name matches are all checked before the first SetMotionBone call, so those
// failures come before any node is given motion. The reason goes to the caller's error string, if
// there is one, and not to strydonError.
bool StrydonFigure::LoadMotion(const std::wstring& fileName, const std::array<int, 12>& options, std::wstring* error)
{
    auto fail = [&](const std::wstring& why) {
        if (error)
            *error = why;
        return false;
    };
    for (size_t i = 0; i < options.size(); ++i)
        if (options[i] != 0)
            return fail(L"The figure's motion load has no option " + std::to_wstring(i + 1) + L" here: it must be 0.");
    MotionData motion;
    std::wstring why;
    if (!ReadMotionFile(fileName, motion, &why))
        return fail(why);
    // The figure's nodes by name, then each joint of the file onto its node.
    std::vector<std::pair<std::wstring, INode*>> byName;
    // Nodes are gathered in table order, so if two share a name, the first by kind and then link
    // takes the joint.
    for (int k = 0; k < NodeKindCount(); ++k)
        for (int l = 0; l < LinksPerKind(); ++l)
            if (INode* n = GetNode(k, l))
                byName.emplace_back(n->GetName(), n);
    std::vector<std::pair<INode*, const MotionBone*>> matched;
    for (const MotionBone& b : motion.bones) {
        std::wstring name = b.name;
        // Lets a joint called Figure_L_Hand find the node "Figure L Hand"; the comparison is
        // otherwise exact, case included.
        std::replace(name.begin(), name.end(), L'_', L' ');
        for (const auto& [n, node] : byName)
            if (n == name) {
                matched.emplace_back(node, &b);
                break;
            }
    }
    // Joints without a node are passed over; the load fails here only when not one of them
    // matched.
    if (matched.empty())
        return fail(L"The motion file has no joint of the figure \"" + rootName + L"\": " + fileName);
    for (const auto& [node, bone] : matched)
        if (!SetMotionBone(node, *bone))
            return fail(L"The figure's controllers could not be made.");
    if (error)
        error->clear();
    return true;
}

// Returns a reference, so the text a caller sees changes with the next creation; copy it to keep
// it.
const std::wstring& GetStrydonError() { return strydonError; }

// Works in two stages: first the parts are laid out as a plain list, then one node is made for
// each. Every option is checked before the first node exists, and a later failure deletes the
// nodes made so far.
std::unique_ptr<StrydonFigure> CreateNewStrydon(float height, float angle, const Point3& position, int arms,
                                                int clavicles, int neckLinks, int spineLinks, int legLinks,
                                                int tailLinks, int hairLinks1, int hairLinks2, int fingers,
                                                int fingerLinks, int toes, int toeLinks, float footPivot, int extra1,
                                                int extra2, int extra3, int extra4, int extra5, int extra6,
                                                int extra7, int extra8)
{
    Interface* ip = GetCOREInterface();
    if (!ip)
        return Refuse(L"There is no scene to make the figure in.");
    // Written as !(height > 0) so that NaN, for which every comparison is false, is refused too;
    // footPivot below is tested the same way.
    if (!(height > 0.0f) || !std::isfinite(height) || !std::isfinite(angle) || !std::isfinite(position.x) ||
        !std::isfinite(position.y) || !std::isfinite(position.z))
        return Refuse(L"The figure's height must be above 0, its angle and position numbers.");
    if (!In(arms, 0, 1) || !In(clavicles, 0, 1) || !In(neckLinks, 1, 25) || !In(spineLinks, 1, 10) ||
        !In(legLinks, 3, 4) || !In(fingers, 0, 5) || !In(fingerLinks, 1, 3) || !In(toes, 0, 5) ||
        !In(toeLinks, 1, 3) || !(footPivot >= 0.0f && footPivot <= 1.0f))
        return Refuse(L"A figure option is out of its range.");
    if (tailLinks || hairLinks1 || hairLinks2 || extra1 || extra2 || extra3 || extra4 || extra5 || extra6 || extra7 ||
        extra8)
        return Refuse(L"This library builds no tails, hair or further parts: their options must be 0.");

    const float h = height;
    std::vector<Part> parts;
    // Returns the new part's index for use as a parent, so a part can only be added after the one
    // it hangs from.
    auto add = [&](const std::wstring& name, int parent, Point3 world, int kind, int link) {
        parts.push_back({name, parent, world, kind, link});
        return static_cast<int>(parts.size()) - 1;
    };
    const int root = add(L"", -1, Point3(0, 0, 0.53f * h), kStrydonRoot, 0);
    const int pelvis = add(L"Pelvis", root, Point3(0, 0, 0.53f * h), kStrydonPelvis, 0);
    // The spine starts from the root, not the pelvis, so the two are siblings; the legs hang from
    // the pelvis.
    int spine = root;
    // Links share out 0.22 of the height from 0.56 up. With height 100 and 4 links they stand at
    // 56, 61.5, 67 and 72.5, named Spine, Spine1, Spine2 and Spine3.
    for (int i = 0; i < spineLinks; ++i)
        spine = add(i == 0 ? L"Spine" : L"Spine" + std::to_wstring(i), spine,
                    Point3(0, 0, (0.56f + 0.22f * i / spineLinks) * h), kStrydonSpine, i);
    int neck = spine;
    for (int i = 0; i < neckLinks; ++i)
        neck = add(i == 0 ? L"Neck" : L"Neck" + std::to_wstring(i), neck,
                   Point3(0, 0, (0.80f + 0.06f * i / neckLinks) * h), kStrydonNeck, i);
    add(L"Head", neck, Point3(0, 0, 0.87f * h), kStrydonHead, 0);
    for (int side = 0; side < 2; ++side) {
        const std::wstring s = side == 0 ? L"L " : L"R ";
        const float x = side == 0 ? h : -h;  // the left side along +X
        if (arms) {
            const int armKind = side == 0 ? kStrydonLArm : kStrydonRArm;
            // The link number counts only the parts made: the hand is link 3 with a clavicle and
            // link 2 without one.
            int link = 0, at = spine;
            if (clavicles)
                at = add(s + L"Clavicle", at, Point3(0.02f * x, 0, 0.79f * h), armKind, link++);
            at = add(s + L"UpperArm", at, Point3(0.10f * x, 0, 0.79f * h), armKind, link++);
            at = add(s + L"Forearm", at, Point3(0.25f * x, 0, 0.79f * h), armKind, link++);
            const int hand = add(s + L"Hand", at, Point3(0.38f * x, 0, 0.79f * h), armKind, link);
            for (int f = 0; f < fingers; ++f) {
                int joint = hand;
                for (int l = 0; l < fingerLinks; ++l) {
                    const std::wstring name =
                        s + L"Finger" + std::to_wstring(f) + (l > 0 ? std::to_wstring(l) : std::wstring());
                    const Point3 p(((f == 0 ? 0.40f : 0.43f) + 0.02f * l) * x, (-0.025f + 0.01f * f) * h,
                                   0.79f * h);
                    // Fingers lie end to end in one row. With 3 links each, joint 1 of finger 2
                    // takes place 2 * 3 + 1 = 7 and is named "L Finger21" on the left.
                    joint = add(name, joint, p, side == 0 ? kStrydonLFingers : kStrydonRFingers, f * fingerLinks + l);
                }
            }
        }
        const int legKind = side == 0 ? kStrydonLLeg : kStrydonRLeg;
        int link = 0;
        int at = add(s + L"Thigh", pelvis, Point3(0.05f * x, 0, 0.50f * h), legKind, link++);
        at = add(s + L"Calf", at, Point3(0.05f * x, 0, 0.27f * h), legKind, link++);
        // The extra link moves the foot from place 2 to place 3 in the leg's row.
        if (legLinks == 4)
            at = add(s + L"HorseLink", at, Point3(0.05f * x, 0.02f * h, 0.12f * h), legKind, link++);
        const int foot = add(s + L"Foot", at, Point3(0.05f * x, 0, 0.04f * h), legKind, link);
        for (int t = 0; t < toes; ++t) {
            int joint = foot;
            for (int l = 0; l < toeLinks; ++l) {
                const std::wstring name = s + L"Toe" + std::to_wstring(t) + (l > 0 ? std::to_wstring(l) : std::wstring());
                // Centres the toes on the foot's x: five toes at height 100 stand at 3, 4, 5, 6
                // and 7 on the left, mirrored on the right.
                const Point3 p((0.05f - 0.01f * (toes - 1) / 2.0f + 0.01f * t) * x, (-0.08f - 0.02f * l) * h,
                               0.01f * h);
                joint = add(name, joint, p, side == 0 ? kStrydonLToes : kStrydonRToes, t * toeLinks + l);
            }
        }
    }

    auto figure = std::unique_ptr<StrydonFigure>(new StrydonFigure());
    figure->rootName = L"Figure";
    figure->table.assign(kStrydonNodeKinds, {});
    std::vector<INode*> made;
    // Goes backwards through the list, so children are deleted before their parents.
    auto dropAll = [&] {
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            ip->DeleteNode(*it, FALSE);
    };
    // The turn comes before the move, so the angle turns the figure about its own vertical axis
    // and does not swing it around the scene's origin.
    const Matrix3 place = RotateZMatrix(angle) * TransMatrix(position);
    // Each pass adds one node, so made and parts share their indices and made[p.parent] is already
    // there when a child needs it.
    for (const Part& p : parts) {
        INode* node = NewPointNode(ip);
        if (!node) {
            dropAll();
            return Refuse(L"The figure's nodes could not be made.");
        }
        // Entered before its controller is set, so dropAll also removes a node that fails at that
        // step.
        made.push_back(node);
        node->SetName((figure->rootName + (p.name.empty() ? L"" : L" " + p.name)).c_str());
        // Built as the importer builds a Y-up file's skeleton: the root turned a quarter turn about X (the file's
        // Y up is the host's Z up), the others offset in the root's frame, so a file's joints fit the figure.
        MotionBone bone;
        const Point3 d = p.parent < 0 ? Point3(0, 0, 0) : p.world - parts[p.parent].world;
        // The swap undoes kYToZ: a calf 23 below its thigh has d = (0, 0, -23), is stored as (0,
        // -23, 0), and the root's turn brings it back to -23 along Z.
        bone.rest = p.parent < 0 ? kYToZ * TransMatrix(p.world) * place : TransMatrix(Point3(d.x, d.z, -d.y));
        if (!SetMotionBone(node, bone)) {
            dropAll();
            return Refuse(L"The figure's controllers could not be made.");
        }
        if (p.parent >= 0)
            made[p.parent]->AttachChild(node, 0);
        auto& links = figure->table[p.kind];
        // Grows the row to reach this place and fills any gap with 0, which GetNode reads as no
        // node.
        if (static_cast<int>(links.size()) <= p.link)
            links.resize(p.link + 1, 0);
        links[p.link] = node->GetHandle();
    }
    strydonError.clear();
    return figure;
}

}  // namespace OrvaneSDK
