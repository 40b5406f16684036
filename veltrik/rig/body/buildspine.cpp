// The trunk of a rig: the torso control, the spine (IK or FK layout over a curve IK chain of bones), the pelvis and
// the spine's part of the picker panel.
#include "rig/body/rigbuildkit.h"

#include "helpers/controlshape.h"
#include "rig/body/rigattribs.h"

#include <algorithm>
#include <vector>

namespace Veltrik::RigBuilders {

namespace {

// The arguments run target first, so Dir(S[0], P) points from the pelvis to the first spine point.
// The result is not normalized.
Point3 Dir(const Point3& to, const Point3& from) { return to - from; }

void SetShapeParam(INode* node, ParamID id, float v) { SetObjectFloatParam(node, id, v); }

// The spine's IK layout on the panel: the stretch sliders, their group, then the pickers by rows.
void AddIKSpinePanel(RigSystem* rig, int n, CurveAttrib* attrib, const INodeTab& fk, const INodeTab& ik,
                     INode* hip, INode* chest, const INodeTab& subs)
{
    const Point3 K = rig->sideColors[5];
    // The rows are 27 units apart. Every slider starts at 0, so only the maximum and the default
    // differ per row.
    const struct { const wchar_t* label; ParamID id; float y, vmax, vdef; } sliders[] = {
        {L"Manual Stretch", ca_manual_stretch, 125.0f, 2.0f, 1.0f},
        {L"Auto Stretch", ca_auto_stretch, 152.0f, 1.0f, 1.0f},
        {L"Squash", ca_squash, 179.0f, 2.0f, 1.0f},
        {L"Backwards", ca_backwards, 206.0f, 1.0f, 0.0f},
        {L"Slide Joints", ca_slide_joints, 233.0f, 1.0f, 1.0f},
    };
    for (const auto& s : sliders) {
        Point2 pos(665.0f, s.y);
        AddUIPanelParamSlider(rig, attrib, s.id, pos, Point2(100.0f, 20.0f), s.label, K, 0.0f, s.vmax, s.vdef);
    }
    // The box spans x 655 to 775 and y 105 to 263. The last slider ends at y 253, so another row
    // needs a taller box.
    Point2 group(655.0f, 105.0f);
    AddUIPanelGroup(rig, group, Point2(120.0f, 158.0f), L"IK Spine");
    // The column is split into n + 1 rows: hip, the n - 1 ik/fk pairs and chest, with a gap of 3
    // between rows. With n = 3, h is 34.5 and the pitch 37.5, which puts the hip at y 262.5, the
    // pairs at 225 and 187.5, and the chest at 150.
    const float h = 150.0f / static_cast<float>(n + 1) - 3.0f;
    Point2 hipPos(320.0f, 297.0f - h);
    AddUIPanelPicker(rig, hip, hipPos, Point2(40.0f, PickerRowHeight(h)), L"");
    Point2 chestPos(320.0f, 150.0f);
    AddUIPanelPicker(rig, chest, chestPos, Point2(40.0f, PickerRowHeight(h)), L"");
    for (int j = 0; j < ik.Count(); ++j) {
        // j + 2 skips the row taken by the hip. The position uses the raw h while the drawn height
        // goes through PickerRowHeight, so the pitch stays h + 3.
        Point2 pos(320.0f, 300.0f - static_cast<float>(j + 2) * (h + 3.0f));
        AddUIPanelPicker(rig, ik[j], pos, Point2(18.5f, PickerRowHeight(h)), L"");
    }
    for (int j = 0; j < fk.Count(); ++j) {
        Point2 pos(341.5f, 300.0f - static_cast<float>(j + 2) * (h + 3.0f));
        AddUIPanelPicker(rig, fk[j], pos, Point2(18.5f, PickerRowHeight(h)), L"");
    }
    const int m = subs.Count();
    if (rig->GetParamBool(rig_sub_controls) && m > 0) {
        // The sub-control column is 15 percent shorter than the main one. With m = 5 the pitch is
        // 25.5, and the pickers sit from y 264.5 down to 162.5.
        const float h2 = 0.85f * 150.0f / static_cast<float>(m) - 3.0f;
        for (int j = 1; j <= m; ++j) {
            Point2 pos(366.0f, 290.0f - static_cast<float>(j) * (h2 + 3.0f));
            AddUIPanelPicker(rig, subs[j - 1], pos, Point2(12.0f, PickerRowHeight(h2)), L"");
        }
    }
}

void AddFKSpinePanel(RigSystem* rig, const INodeTab& chain, const INodeTab& subs)
{
    const int N = chain.Count();
    if (N > 0) {
        // The chain already holds the shoulders control, so N rows fill the 150 units without an
        // extra one. Four controls give the same y positions as an IK spine with n = 3.
        const float h = 150.0f / static_cast<float>(N) - 3.0f;
        for (int j = 1; j <= N; ++j) {
            Point2 pos(326.8f, 300.0f - static_cast<float>(j) * (h + 3.0f));
            AddUIPanelPicker(rig, chain[j - 1], pos, Point2(26.4f, PickerRowHeight(h)), L"");
        }
    }
    const int m = subs.Count();
    if (rig->GetParamBool(rig_sub_controls) && m > 0) {
        const float h2 = 150.0f / static_cast<float>(m) - 3.0f;
        for (int j = 1; j <= m; ++j) {
            Point2 pos(368.0f, 300.0f - static_cast<float>(j) * (h2 + 3.0f));
            AddUIPanelPicker(rig, subs[j - 1], pos, Point2(12.0f, PickerRowHeight(h2)), L"");
        }
    }
}

}  // namespace

// Makes the main trunk control. In the insect case tm is changed in place, so the caller's matrix
// is shifted along world Y as well.
INode* CreateTorsoControl(RigSystem* rig, Matrix3& tm, INode* parent, int index, float size, int flags, float offset)
{
    const bool insect = (flags & kSpineInsect) != 0;
    Point3 gizmo(0.0f, 0.0f, 0.0f);
    int axis = 2;
    if (insect) {
        tm.SetTrans(tm.GetTrans() + Point3(0.0f, -offset, 0.0f));
        // The shape is moved away from the pivot by twice the offset along local X. In the
        // four-legged frame local X is world -Z, so the shape ends up above the pivot.
        gizmo = Point3(-2.0f * offset, 0.0f, 0.0f);
        axis = 0;
    }
    INode* c = CreateControlNode(rig, tm, parent, kShapeFourPyramids, size, 0, L"torso", RigSide_Center, index, -1, 3,
                                 gizmo, axis, 0, 1);
    SetObjectFloatParam(c, cs_thickness, 0.33f);
    if (insect) {
        // The shape type is replaced after creation, so the size passed above still applies and
        // the corner radius follows from it.
        SetObjectIntParam(c, cs_type, kShapeRectangle);
        SetObjectFloatParam(c, cs_corner, 0.33f * size);
    }
    return c;
}

// Builds one trunk from the pelvis point up through the spine points. Any output pointer may be
// null. k tells several trunks of one rig apart; the centaur uses 0 for the horse and 1 for the
// torso.
void BuildSpine(RigSystem* rig, INode* parentBone, INode* parentControl, INode** tipBone, INode** chestControl,
                INode** pelvisBoneOut, INode** pelvisControl, INode** chainNodeOut, int flags, int k)
{
    // Outputs the caller did not ask for are redirected to dummy, so the code below can write and
    // read every slot without testing it. All slots are cleared before anything is built.
    INode* dummy[5] = {};
    INode*& slotTip = tipBone ? *tipBone : dummy[0];
    INode*& slotChest = chestControl ? *chestControl : dummy[1];
    INode*& slotPelvisBone = pelvisBoneOut ? *pelvisBoneOut : dummy[2];
    INode*& slotPelvisCtrl = pelvisControl ? *pelvisControl : dummy[3];
    INode*& slotChain = chainNodeOut ? *chainNodeOut : dummy[4];
    slotTip = slotChest = slotPelvisBone = slotPelvisCtrl = slotChain = nullptr;

    RigBuildState& b = rig->build;
    // 1. parameters
    const bool ikSpine = rig->GetParamBool(rig_ik_spine);
    // At least one spine point is needed, since S[0] and S[n - 1] are read without a check.
    const int n = std::max(1, rig->GetCount(rig_spine_controls));
    const int spineBones = rig->GetCount(rig_spine_bones);
    const bool useBones = rig->GetParamBool(rig_use_spine_bones);
    // Taken before the first control of this trunk is made; step 11 uses it as the start of the
    // range for the all-spine picker.
    const int firstControl = b.rigControls.Count();

    // 2. guide points and the unit
    const Point3 P = rig->GetPointPos(L"pelvis", RigSide_Center, k > 0 ? k : -1, -1);
    std::vector<Point3> S(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        S[static_cast<size_t>(i)] = rig->GetPointPos(L"spine", RigSide_Center, k, i);
    float L = Length(S[0] - P);
    for (int i = 1; i < n; ++i)
        L += Length(S[static_cast<size_t>(i)] - S[static_cast<size_t>(i - 1)]);
    // c is the unit for the control and bone sizes, taken from the length along the points rather
    // than the straight distance. A length of 90 gives 29.7 for an upright trunk, about 19.6 for a
    // four-legged one and about 44.6 for a four-legged insect. The insect flag alone changes
    // nothing here.
    float c = 0.33f * L;
    if ((flags & kSpineFourLegged) && (flags & kSpineInsect))
        c *= 1.5f;
    else if (flags & kSpineFourLegged)
        c *= 0.66f;
    const Point3 Slast = S[static_cast<size_t>(n - 1)];

    // 3. torso control
    Matrix3 T;
    // Both frames are right-handed and keep local Y on world X. Local Z follows the trunk: world
    // -Y for a horizontal body, world Z for an upright one.
    if (flags & kSpineFourLegged) {
        T.SetRow(0, Point3(0.0f, 0.0f, -1.0f));
        T.SetRow(1, Point3(1.0f, 0.0f, 0.0f));
        T.SetRow(2, Point3(0.0f, -1.0f, 0.0f));
    } else {
        T.SetRow(0, Point3(0.0f, -1.0f, 0.0f));
        T.SetRow(1, Point3(1.0f, 0.0f, 0.0f));
        T.SetRow(2, Point3(0.0f, 0.0f, 1.0f));
    }
    T.SetRow(3, P);
    INode* torso = CreateTorsoControl(rig, T, parentControl, k, 3.0f * c, flags, 0.5f * Length(Slast - P));
    // Shared build state, so a second trunk replaces the torso control and hip target of the
    // first.
    b.torsoControl = torso;
    // Default for the FK spine. The IK branch replaces it with the hip helper.
    b.hipTarget = torso;

    // 4. torso bone
    const Matrix3 pelvisFrame = SegmentFrame(Dir(S[0], P), P);
    INode* torsoBone = CreateRigBone(rig, pelvisFrame, parentBone, 0.2f * c, 0.2f * c, 0, L"torso", RigSide_Center, k,
                                     -1, 1);
    // Stays the result when kSpineNoPelvis is set; otherwise step 10 overwrites it with the pelvis
    // bone.
    slotPelvisBone = torsoBone;

    // 5. torso picker
    {
        Point2 pos(300.0f, 300.0f);
        // Without a pelvis the picker takes the full 80 units. Otherwise it ends at x 338.5,
        // leaving a gap of 3 before the pelvis picker at 341.5.
        AddUIPanelPicker(rig, torso, pos, Point2((flags & kSpineNoPelvis) ? 80.0f : 38.5f, 20.0f), L"T");
    }

    INodeTab bones, subs;
    INode* chainNode = nullptr;
    if (ikSpine) {
        // 6. IK spine
        INodeTab fk, ik;
        // Makes n - 1 pairs, because the last point belongs to the chest. The fk controls form a
        // chain under the torso, and each ik control starts out under the fk control at the same
        // point. With n = 1 there are no pairs and the chest hangs directly on the torso.
        for (int i = 0; i + 1 < n; ++i) {
            const Matrix3 F = SegmentFrame(Dir(S[static_cast<size_t>(i + 1)], S[static_cast<size_t>(i)]),
                                           S[static_cast<size_t>(i)]);
            INode* parent = i == 0 ? torso : fk[i - 1];
            INode* f = CreateControlNode(rig, F, parent, kShapeCircle, 2.0f * c, 1, L"fk_spine", RigSide_Center, k, i,
                                         5, Point3(0.0f, 0.0f, 0.0f), 0, i > 0 ? 1 : 0, 2);
            INode* g = CreateControlNode(rig, F, f, kShapeSphere, 0.3f * c, 0, L"ik_spine", RigSide_Center, k, i, 5,
                                         Point3(0.0f, -1.5f * c, 0.0f), 0, 2, 2);
            SetObjectIntParam(g, cs_offset_line, TRUE);
            fk.Append(1, &f);
            ik.Append(1, &g);
        }
        // The chest is aimed along the last segment, which starts at the pelvis when there is only
        // one spine point.
        const Point3 Q = n > 1 ? S[static_cast<size_t>(n - 2)] : P;
        INode* chest = CreateControlNode(rig, SegmentFrame(Dir(Slast, Q), Slast), fk.Count() > 0 ? fk[fk.Count() - 1] : torso,
                                         kShapeCircle, 2.0f * c, 0, L"ik_chest", RigSide_Center, k, -1, 5,
                                         Point3(0.0f, 0.0f, 0.0f), 0, 2, 2);
        SetShapeParam(chest, cs_warp_amount, -0.25f);
        slotChest = chest;

        const Matrix3 H = SegmentFrame(Dir(S[0], P), S[0]);
        // The hip pivots at the first spine point, but its circle is drawn at the pelvis.
        // Multiplying P by the inverse of H gives the pelvis position in the hip's own space.
        const Point3 hipGizmo = P * Inverse(H);
        INode* hip = CreateControlNode(rig, H, torso, kShapeCircle, 2.0f * c, 0, L"ik_hip", RigSide_Center, k, -1, 5,
                                       hipGizmo, 0, 1, 2);
        SetShapeParam(hip, cs_warp_amount, 0.25f);
        Matrix3 Hp = H;
        // The helper keeps the hip's orientation but sits at the pelvis. As a child of the hip it
        // swings around the first spine point when the hip turns, and carries the lower end of the
        // curve with it.
        Hp.SetTrans(P);
        INode* hipHelper = CreateHelperNode(rig, Hp, hip, 0.2f * c, L"ik_hip", RigSide_Center, k, -1, 1);
        b.hipTarget = hipHelper;

        // The last ik control moves from its fk parent to the chest, and the first one to the hip.
        // The hip link needs two or more, so that a single ik control stays with the chest. With n
        // = 4 the middle one remains under its fk control.
        if (ik.Count() > 0 && chest && ik[ik.Count() - 1])
            LinkChild(chest, ik[ik.Count() - 1], 1);
        if (ik.Count() >= 2 && hip && ik[0])
            LinkChild(hip, ik[0], 1);
        slotPelvisCtrl = hip;

        INodeTab points;
        // The order matters: the points run from pelvis to chest, n + 1 in all, and the bones and
        // sub-controls taken from this chain are later read by position, with the last as the top.
        points.Append(1, &hipHelper);
        for (int i = 0; i < ik.Count(); ++i)
            points.Append(1, &ik[i]);
        points.Append(1, &chest);
        BuildCurveIKChain(rig, points, spineBones, useBones, L"spine", RigSide_Center, torsoBone, torso, 0.2f * c,
                          &chainNode, &bones, &subs, 1, k);
        slotChain = chainNode;
        if (useBones) {
            if (chainNode && parentControl)
                LinkChild(parentControl, chainNode, 1);
        } else {
            // Without spine bones the torso bone follows the hip helper directly, so it still
            // reacts to the hip control.
            AssignTransformConstraint(torsoBone, hipHelper, 0);
        }
        slotTip = bones.Count() > 0 ? bones[bones.Count() - 1] : nullptr;
        CurveAttrib* attrib = AddCurveAttrib(torso, chainNode);
        if (b.mainUIPanel)
            AddIKSpinePanel(rig, n, attrib, fk, ik, hip, chest, subs);
    } else {
        // 7. FK spine
        std::vector<Point3> R;
        R.push_back(P);
        R.insert(R.end(), S.begin(), S.end());
        // Adds a point beyond the end by mirroring the previous point through the last one, so the
        // shoulders control has a direction to aim along. Heights 0, 10 and 25 get a fourth value
        // of 40.
        R.push_back(Slast * 2.0f - (n > 1 ? S[static_cast<size_t>(n - 2)] : P));
        INodeTab chain;
        // Runs to n inclusive: n spine controls starting at the pelvis, then the shoulders at the
        // last spine point. Each one reads R[j + 1], which is why the extra point is required.
        for (int j = 0; j <= n; ++j) {
            const Matrix3 F = SegmentFrame(Dir(R[static_cast<size_t>(j + 1)], R[static_cast<size_t>(j)]),
                                           R[static_cast<size_t>(j)]);
            INode* parent = j == 0 ? torso : chain[j - 1];
            INode* ctl = j < n ? CreateControlNode(rig, F, parent, kShapeCircle, 2.0f * c, 1, L"spine", RigSide_Center,
                                                   k, j, 5, Point3(0.0f, 0.0f, 0.0f), 0, 2, 2)
                               : CreateControlNode(rig, F, parent, kShapeCircle, 2.0f * c, 1, L"shoulders",
                                                   RigSide_Center, k, -1, 5, Point3(0.0f, 0.0f, 0.0f), 0, 2, 2);
            chain.Append(1, &ctl);
        }
        slotChest = chain[chain.Count() - 1];
        BuildCurveIKChain(rig, chain, spineBones, useBones, L"spine", RigSide_Center, torsoBone, torso, 0.2f * c,
                          &chainNode, &bones, &subs, 1, k);
        slotChain = chainNode;
        if (useBones) {
            if (chainNode && parentControl)
                LinkChild(parentControl, chainNode, 1);
        } else {
            // There is no hip helper in this layout, so the torso bone follows the torso control
            // itself.
            AssignParentConstraint(torsoBone, torso, 0);
        }
        slotTip = bones.Count() > 0 ? bones[bones.Count() - 1] : nullptr;
        // The torso doubles as the pelvis control here, unless step 10 makes a separate one.
        slotPelvisCtrl = torso;
        if (b.mainUIPanel)
            AddFKSpinePanel(rig, chain, subs);
    }

    // 8. chest bone
    if (bones.Count() > 1)
        b.chestBone = bones[bones.Count() - 2];
    else if (bones.Count() == 1)
        b.chestBone = bones[0];

    // 9. rotation spaces: the top of the chain turns with the chest, the torso bone with the hip.
    INode* top = rig->GetParamBool(rig_sub_controls) && subs.Count() > 0 ? subs[subs.Count() - 1]
                                                                          : (bones.Count() > 0 ? bones[bones.Count() - 1] : nullptr);
    AssignRotationSpace(top, slotChest, 1, 1);
    // Must run before step 10. At this point the slot still holds the IK hip or the FK torso, not
    // the pelvis control, which itself follows the torso bone.
    AssignRotationSpace(torsoBone, slotPelvisCtrl, 0, 1);

    // 10. pelvis
    if (!(flags & kSpineNoPelvis)) {
        INode* pelvisBone = CreateRigBone(rig, pelvisFrame, torsoBone, 0.3f * c, 0.25f * c, 1, L"pelvis",
                                          RigSide_Center, -1, -1, 1);
        b.pelvisBone = pelvisBone;
        slotPelvisBone = pelvisBone;
        // The control is placed in the same frame as the bone it drives, so the two line up when
        // the constraint is assigned.
        INode* pelvisCtrl = CreateControlNode(rig, pelvisFrame, torso, kShapeCircle, 1.5f * c, 1, L"pelvis",
                                              RigSide_Center, -1, -1, 5, Point3(0.0f, 0.0f, 0.0f), 0, 2, 2);
        slotPelvisCtrl = pelvisCtrl;
        AssignTransformConstraint(pelvisBone, pelvisCtrl, 0);
        // The dependency runs one way: the torso bone moves the pelvis control, and the control
        // moves the pelvis bone. Driving the torso bone from the pelvis control would close a
        // loop.
        AssignParentConstraint(pelvisCtrl, torsoBone, 0);
        Point2 pos(341.5f, 300.0f);
        AddUIPanelPicker(rig, pelvisCtrl, pos, Point2(38.5f, 20.0f), L"P");
    }

    // 11. the all-spine picker
    AddUIPanelPickerForControls(rig, firstControl, Point2(290.0f, 225.0f), rig->sideColors[5]);
}

}  // namespace Veltrik::RigBuilders
