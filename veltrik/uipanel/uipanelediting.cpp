// The editing functions of the panel interface: position and size, arrangement, values, parameters of the
// selection, copy and paste, reset, keys and palette colours; and the conversions between parameters and FPValues.
#include "uipanel/uipanel.h"

#include "keyhelpers.h"
#include "maths.h"
#include "nodehelpers.h"
#include "stringtable.h"
#include "uipanel/uicolors.h"
#include "uipanel/uipanelholder.h"

#include <orvane/control.h>
#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/node.h>
#include <orvane/scriptvalue.h>

#include <QString>

#include <algorithm>

namespace {

// The empty-string fallback keeps the result non-null when a string id has no text, so callers can
// hand it straight to theHold.Accept.
const MCHAR* Text(UINT id)
{
    const MCHAR* s = GetString(id);
    return s ? s : L"";
}

// Falls back to time 0 when there is no core interface, so the editing functions below need no
// check of their own.
TimeValue Now()
{
    Interface* core = GetCOREInterface();
    return core ? core->GetTime() : 0;
}

// These predicates group the parameter types by the accessor that serves them. GetFPValue,
// SetFPValue and CompareFPValues all branch on them, so a type added to one group changes reading,
// writing and comparing together.
bool IsFloatType(ParamType2 t)
{
    switch (t) {
    case TYPE_FLOAT: case TYPE_ANGLE: case TYPE_PCNT_FRAC: case TYPE_WORLD: case TYPE_COLOR_CHANNEL: case TYPE_DOUBLE:
        return true;
    default: return false;
    }
}

bool IsIntType(ParamType2 t)
{
    switch (t) {
    case TYPE_INT: case TYPE_INDEX: case TYPE_RADIOBTN_INDEX: case TYPE_TIMEVALUE: case TYPE_ENUM: case TYPE_DWORD:
    case TYPE_INT64: case TYPE_INTPTR:
        return true;
    default: return false;
    }
}

// Both boolean types count here. GetFPValue folds them into TYPE_bool, so values read from
// parameters declared either way can be compared.
bool IsBoolType(ParamType2 t) { return t == TYPE_BOOL || t == TYPE_bool; }
bool IsColorType(ParamType2 t) { return t == TYPE_RGBA || t == TYPE_COLOR || t == TYPE_FRGBA; }
bool IsStringType(ParamType2 t) { return t == TYPE_STRING || t == TYPE_FILENAME || t == TYPE_TSTR; }
bool IsNodeType(ParamType2 t) { return t == TYPE_INODE; }

// The value a parameter of type pt holds, when v is of a kind that fits it (numbers for numbers, a colour for a
// colour, text for text, a node for a node, a Point2 for a Point2).
bool Fits(ParamType2 pt, const FPValue& v)
{
    // A list never fits, not even one with a single element; SetSelectedControlsParam takes lists
    // apart itself before it gets this far.
    if (v.IsTab())
        return false;
    const ParamType2 vt = v.BaseType();
    // Numbers are interchangeable: a float, an integer and a boolean each fit a parameter of
    // either other kind, and SetFPValue converts by the getter it calls. The other kinds accept
    // their own group only.
    const bool number = IsFloatType(vt) || IsIntType(vt) || IsBoolType(vt);
    if (IsFloatType(pt) || IsIntType(pt) || IsBoolType(pt))
        return number;
    if (IsColorType(pt))
        return IsColorType(vt);
    if (IsStringType(pt))
        return IsStringType(vt);
    if (IsNodeType(pt))
        return vt == TYPE_INODE;
    if (pt == TYPE_POINT2)
        return vt == TYPE_POINT2;
    return false;
}

// The list flag is stripped, so a node list and a single node both give TYPE_INODE. Code that must
// tell them apart has to ask is_tab on the raw parameter type.
ParamType2 ParamTypeOf(IParamBlock2* pb, ParamID id) { return base_type(pb->GetParameterType(id)); }

}  // namespace

// ================================================================ FPValue conversions

FPValue GetFPValue(IParamBlock2* pb, ParamID id, TimeValue t)
{
    // With no such parameter the value goes back as constructed, with nothing loaded into it.
    FPValue v;
    if (!HasParam(pb, id))
        return v;
    // The many parameter types are reduced to a few value types, for example an angle and a world
    // distance both to TYPE_FLOAT. CompareFPValues relies on this, as it demands equal types.
    // TYPE_INDEX keeps its own type and must be tested before IsIntType, which accepts it too and
    // would load it as TYPE_INT.
    const ParamType2 pt = ParamTypeOf(pb, id);
    if (IsFloatType(pt))
        v.Load(TYPE_FLOAT, pb->GetFloat(id, t));
    else if (pt == TYPE_INDEX)
        v.Load(TYPE_INDEX, pb->GetInt(id, t));
    else if (IsIntType(pt))
        v.Load(TYPE_INT, pb->GetInt(id, t));
    else if (IsColorType(pt))
        v.Load(TYPE_COLOR, pb->GetColor(id, t));
    else if (IsBoolType(pt))
        v.Load(TYPE_bool, pb->GetInt(id, t) != 0);
    else if (IsStringType(pt)) {
        // A null string is loaded as empty text, so an unset text parameter compares equal to an
        // empty one.
        const MCHAR* s = pb->GetStr(id, t);
        v.Load(pt == TYPE_FILENAME ? TYPE_FILENAME : TYPE_STRING, s ? s : L"");
    } else if (pt == TYPE_INODE)
        v.Load(TYPE_INODE, static_cast<Animatable*>(pb->GetINode(id, t)));
    else if (pt == TYPE_POINT2)
        v.Load(TYPE_POINT2, pb->GetPoint2(id, t));
    else
        v.type = pt;
    // A type outside the groups above arrives here with its type set but no data loaded.
    // CompareFPValues answers false for such types, so two of them never count as equal.
    return v;
}

// Writes only when Fits accepts the pairing; false means that the parameter is missing, the kind
// is wrong or the block refused the value. It opens no undo step, so the caller has to hold.
bool SetFPValue(IParamBlock2* pb, ParamID id, TimeValue t, const FPValue& value)
{
    if (!HasParam(pb, id))
        return false;
    const ParamType2 pt = ParamTypeOf(pb, id);
    if (!Fits(pt, value))
        return false;
    if (IsFloatType(pt))
        return pb->SetValue(id, t, value.GetFloat()) != FALSE;
    if (IsIntType(pt) || IsBoolType(pt))
        return pb->SetValue(id, t, value.GetInt()) != FALSE;
    if (IsColorType(pt))
        return pb->SetValue(id, t, value.GetColor()) != FALSE;
    if (IsStringType(pt))
        return pb->SetValue(id, t, value.GetString()) != FALSE;
    if (IsNodeType(pt))
        return pb->SetValue(id, t, value.GetNode()) != FALSE;
    if (pt == TYPE_POINT2)
        return pb->SetValue(id, t, value.GetPoint2()) != FALSE;
    return false;
}

// Types must match exactly before the contents are looked at: an integer 1 and a float 1.0 are
// unequal. Floats are compared without tolerance, and lists are never equal, not even to
// themselves.
bool CompareFPValues(const FPValue& a, const FPValue& b)
{
    const ParamType2 ta = a.BaseType();
    if (ta != b.BaseType() || a.IsTab() || b.IsTab())
        return false;
    if (IsFloatType(ta))
        return a.GetFloat() == b.GetFloat();
    if (IsIntType(ta))
        return a.GetInt64() == b.GetInt64();
    if (IsBoolType(ta))
        return a.GetBool() == b.GetBool();
    if (ta == TYPE_POINT2) {
        const Point2 p = a.GetPoint2(), q = b.GetPoint2();
        return p.x == q.x && p.y == q.y;
    }
    if (IsColorType(ta)) {
        const Color p = a.GetColor(), q = b.GetColor();
        return p.r == q.r && p.g == q.g && p.b == q.b;
    }
    if (ta == TYPE_INODE)
        return a.GetNode() == b.GetNode();
    // Wrapping both sides in WStr compares the characters; comparing the bare pointers would tell
    // equal texts in different buffers apart.
    if (IsStringType(ta))
        return WStr(a.GetString()) == WStr(b.GetString());
    return false;
}

// ================================================================ position and size

void UIPanel::SetControlsPositionSize(const Tab<int>& indices, const Tab<float>& xPositions,
                                      const Tab<float>& yPositions, const Tab<float>& xSizes, const Tab<float>& ySizes)
{
    if (!pblock)
        return;
    // The shortest list sets the number of controls written: with three indices but two sizes, the
    // third control stays as it is.
    const int n = std::min({indices.Count(), xPositions.Count(), yPositions.Count(), xSizes.Count(), ySizes.Count()});
    const TimeValue t = Now();
    // Notification stays off for the whole batch. Nothing may return between here and the line
    // that sets it back to 1, or the panel would stay silent afterwards.
    notifyChanges = 0;
    theHold.Begin();
    for (int k = 0; k < n; ++k)
        if (IParamBlock2* pb = GetControlPBlock(indices[k])) {
            pb->SetValue(uic_position, t, Point2(xPositions[k], yPositions[k]));
            pb->SetValue(uic_size, t, Point2(xSizes[k], ySizes[k]));
        }
    theHold.Accept(Text(282));
    notifyChanges = 1;
}

// ================================================================ arrangement

void UIPanel::TransformSelectedControls(int transformType)
{
    if (!pblock)
        return;
    // From here each case must leave by break, never by return, so that the Accept at the end
    // closes the hold. With nothing selected, an empty step is accepted.
    theHold.Begin();
    const std::vector<IParamBlock2*> set = GetSelectedControlsPBlocks();
    const int n = static_cast<int>(set.size());
    // Layout is read and written at time 0, unlike SetControlsPositionSize, which writes at the
    // current time.
    auto P = [](IParamBlock2* pb) { return pb->GetPoint2(uic_position, 0); };
    auto S = [](IParamBlock2* pb) { return pb->GetPoint2(uic_size, 0); };
    auto setP = [](IParamBlock2* pb, const Point2& p) { pb->SetValue(uic_position, 0, p); };
    auto setS = [](IParamBlock2* pb, const Point2& s) { pb->SetValue(uic_size, 0, s); };
    const float fn = static_cast<float>(n);
    switch (transformType) {
    case kUITAlignHorizontal:
    case kUITAlignVertical: {
        if (n == 0)
            break;
        float sum = 0.0f;
        // Aligning horizontally puts the centres on one height, so only y changes. Controls at y 0
        // with height 20 and y 30 with height 10 have centres 10 and 35; the mean is 22.5, and
        // they move to y 12.5 and 17.5.
        const bool horiz = transformType == kUITAlignHorizontal;
        for (IParamBlock2* pb : set)
            sum += horiz ? P(pb).y + S(pb).y / 2.0f : P(pb).x + S(pb).x / 2.0f;
        const float c = sum / fn;
        for (IParamBlock2* pb : set) {
            Point2 p = P(pb);
            if (horiz)
                p.y = c - S(pb).y / 2.0f;
            else
                p.x = c - S(pb).x / 2.0f;
            setP(pb, p);
        }
        break;
    }
    case kUITMatchSize:
    case kUITMatchWidth:
    case kUITMatchHeight: {
        if (n == 0)
            break;
        Point2 sum(0.0f, 0.0f);
        for (IParamBlock2* pb : set)
            sum += S(pb);
        const Point2 mean(sum.x / fn, sum.y / fn);
        for (IParamBlock2* pb : set) {
            Point2 s = S(pb);
            // Each test excludes the opposite command, so kUITMatchSize passes both and sets width
            // and height. Widths 40 and 60 both become 50; positions are not touched.
            if (transformType != kUITMatchHeight)
                s.x = mean.x;
            if (transformType != kUITMatchWidth)
                s.y = mean.y;
            setS(pb, s);
        }
        break;
    }
    case kUITLayoutHorizontal:
    case kUITLayoutVertical: {
        if (n == 0)
            break;
        const bool horiz = transformType == kUITLayoutHorizontal;
        Point2 c(0.0f, 0.0f);
        float total = 0.0f;
        for (IParamBlock2* pb : set) {
            const Point2 p = P(pb), s = S(pb);
            c += Point2(p.x + s.x / 2.0f, p.y + s.y / 2.0f);
            // Each control brings a gap of 3, the last one included. Widths 10 and 20 around a
            // mean centre of 50 give a total of 36 and a start of 32, so they cover 32 to 42 and
            // 45 to 65.
            total += (horiz ? s.x : s.y) + 3.0f;
        }
        c = Point2(c.x / fn, c.y / fn);
        const float start = (horiz ? c.x : c.y) - total / 2.0f;
        float offset = 0.0f;
        // Controls are placed in the order of the selected set, not by where they stand now, so a
        // layout can swap neighbours on screen. On the other axis all are centred on the mean.
        for (IParamBlock2* pb : set) {
            const Point2 s = S(pb);
            if (horiz) {
                setP(pb, Point2(start + offset, c.y - s.y / 2.0f));
                offset += s.x + 3.0f;
            } else {
                setP(pb, Point2(c.x - s.x / 2.0f, start + offset));
                offset += s.y + 3.0f;
            }
        }
        break;
    }
    case kUITMirrorHorizontal:
    case kUITMirrorVertical: {
        if (n == 0)
            break;
        const bool horiz = transformType == kUITMirrorHorizontal;
        float lo = 1e30f, hi = -1e30f;
        for (IParamBlock2* pb : set) {
            const float p = horiz ? P(pb).x : P(pb).y;
            const float s = horiz ? S(pb).x : S(pb).y;
            // Both ends of a control are tested because a mirrored control has a negative size,
            // and then p + s is its lower edge.
            lo = std::min({lo, p, p + s});
            hi = std::max({hi, p, p + s});
        }
        for (IParamBlock2* pb : set) {
            Point2 p = P(pb), s = S(pb);
            if (horiz) {
                // Reflects the anchor about the middle of the common bounds and flips the size.
                // Controls covering 0 to 10 and 20 to 50 get x 50 with width -10 and x 30 with
                // width -30, so they cover 40 to 50 and 0 to 30. A second mirror restores them.
                p.x = lo + hi - p.x;
                s.x = -s.x;
            } else {
                p.y = lo + hi - p.y;
                s.y = -s.y;
            }
            setP(pb, p);
            setS(pb, s);
        }
        break;
    }
    case kUITMirrorHorizontalLocal:
    case kUITMirrorVerticalLocal:
        // Each control flips in place: the anchor moves to the opposite edge and the size changes
        // sign. From x 20 and width 30 it goes to x 50 and width -30, which still covers 20 to 50.
        for (IParamBlock2* pb : set) {
            Point2 p = P(pb), s = S(pb);
            if (transformType == kUITMirrorHorizontalLocal) {
                p.x += s.x;
                s.x = -s.x;
            } else {
                p.y += s.y;
                s.y = -s.y;
            }
            setP(pb, p);
            setS(pb, s);
        }
        break;
    case kUITBringToFront: {
        int count = NumControls();
        // A moved control leaves its slot to the next one, so i stays put, and count shrinks so
        // that the appended ones are not visited again. With B and D selected, A B C D becomes A C
        // B D; the selected controls keep their relative order.
        for (int i = 0; i < count;) {
            ReferenceTarget* c = pblock->GetReferenceTarget(uip_uiControls, 0, i);
            if (IsControlSelected(GetControlPBlock(i))) {
                // Appending before deleting keeps the control in the list throughout the move, so
                // the panel never drops its last entry for it.
                pblock->Append(uip_uiControls, 1, &c);
                pblock->Delete(uip_uiControls, i, 1);
                --count;
            } else {
                ++i;
            }
        }
        break;
    }
    case kUITSendToBack: {
        int moved = 0;
        // The walk runs backwards. An insert at 0 pushes the old entry to i + 1, and after the
        // delete slot i holds the control that was before it. The moved controls gather in front,
        // where the loop stops. With B and D selected, A B C D becomes B D A C.
        for (int i = NumControls() - 1; i >= moved;) {
            ReferenceTarget* c = pblock->GetReferenceTarget(uip_uiControls, 0, i);
            if (IsControlSelected(GetControlPBlock(i))) {
                pblock->Insert(uip_uiControls, 0, 1, &c);
                pblock->Delete(uip_uiControls, i + 1, 1);
                ++moved;
            } else {
                --i;
            }
        }
        break;
    }
    default:
        break;
    }
    theHold.Accept(Text(282));
}

// ================================================================ values and parameters

void UIPanel::SetControlsValues(const Tab<int>& indices, const Tab<float>& values1, const Tab<float>& values2)
{
    // No hold is opened here, so undo is up to the caller. Values are written as given, without
    // clamping to the control's range.
    if (!pblock)
        return;
    const int n = std::min({indices.Count(), values1.Count(), values2.Count()});
    const TimeValue t = Now();
    for (int k = 0; k < n; ++k) {
        IParamBlock2* pb = GetControlPBlock(indices[k]);
        if (!pb)
            continue;
        // The first parameter found decides how the numbers are used. A state is cut to a whole
        // number, so 1.9 becomes 1. Only two-axis controls use values2, yet it must be as long as
        // the other lists, since the shortest sets the count.
        if (HasParam(pb, uic_state))
            pb->SetValue(uic_state, t, static_cast<int>(values1[k]));
        else if (HasParam(pb, uic_value))
            pb->SetValue(uic_value, t, values1[k]);
        else if (HasParam(pb, uic_x_value) && HasParam(pb, uic_y_value)) {
            pb->SetValue(uic_x_value, t, values1[k]);
            pb->SetValue(uic_y_value, t, values2[k]);
        }
    }
}

void UIPanel::SetSelectedControlsParam(int paramID, const FPValue& paramValue)
{
    if (!pblock)
        return;
    const ParamID id = static_cast<ParamID>(paramID);
    const TimeValue t = Now();
    // A script value arrives as itself: undefined and other script values that are none of the kinds below.
    const FPValue& v = paramValue.BaseType() == TYPE_FPVALUE && paramValue.GetFPValue() ? *paramValue.GetFPValue()
                                                                                          : paramValue;
    const ParamType2 vt = v.BaseType();
    // These flags cover the whole selection, not one control; the clearing passes after the loop
    // depend on them.
    bool wroteNodeTab = false, wroteRefTab = false;
    theHold.Begin();
    for (int i = 0; i < NumControls(); ++i) {
        IParamBlock2* pb = GetControlPBlock(i);
        if (!IsSelectedWithParam(pb, id))
            continue;
        const ParamType2 pt = ParamTypeOf(pb, id);
        const bool tabParam = is_tab(pb->GetParameterType(id));
        if (v.IsTab()) {
            // Elements of a script array arrive nested; look through them.
            std::vector<const FPValue*> items;
            // Both start true, so an empty list counts as a valid list of nodes or references and
            // sets the count to 0.
            bool allNodes = true, allRefs = true;
            for (int k = 0; k < v.TabCount(); ++k) {
                const FPValue& e = v.TabItem(k);
                const FPValue* inner = e.BaseType() == TYPE_FPVALUE && e.GetFPValue() ? e.GetFPValue() : &e;
                // The pointers refer to elements inside the passed value, which outlives this
                // loop, so nothing is copied.
                items.push_back(inner);
                const ParamType2 et = inner->IsTab() ? TYPE_VOID : inner->BaseType();
                allNodes = allNodes && et == TYPE_INODE;
                allRefs = allRefs && (et == TYPE_INODE || et == TYPE_REFTARG || et == TYPE_CONTROL ||
                                      et == TYPE_OBJECT);
            }
            if (tabParam && pt == TYPE_INODE && allNodes) {
                // The list gets its new length first, so that each indexed write below has a slot
                // and surplus old entries go.
                pb->SetCount(id, static_cast<int>(items.size()));
                for (int k = 0; k < static_cast<int>(items.size()); ++k)
                    pb->SetValue(id, 0, items[static_cast<size_t>(k)]->GetNode(), k);
                wroteNodeTab = true;
            } else if (tabParam && pt == TYPE_REFTARG && allRefs) {
                pb->SetCount(id, static_cast<int>(items.size()));
                for (int k = 0; k < static_cast<int>(items.size()); ++k)
                    pb->SetValue(id, 0, items[static_cast<size_t>(k)]->GetRefTarg(), k);
                wroteRefTab = true;
            } else if (items.size() == 2 && pt == TYPE_POINT2 && !tabParam) {
                // Starting from the current point lets a non-numeric element leave its axis alone:
                // a number followed by a text changes x and keeps y.
                Point2 p = pb->GetPoint2(id, t);
                for (int c = 0; c < 2; ++c) {
                    const FPValue& inner = *items[static_cast<size_t>(c)];
                    if (!inner.IsTab() && (IsIntType(inner.BaseType()) || IsFloatType(inner.BaseType())))
                        (c == 0 ? p.x : p.y) = inner.GetFloat();
                }
                pb->SetValue(id, t, p);
            }
            continue;
        }
        if (tabParam)
            continue;
        // Only float values are clamped, against limits read at time 0; integers go through
        // SetFPValue further down as they are. When a range and a value both change, the range
        // must be written first, or the old limits cut the new value.
        if (IsFloatType(vt) && IsFloatType(pt)) {
            float f = v.GetFloat();
            if (id == uic_value && HasParam(pb, uic_value_min) && HasParam(pb, uic_value_max))
                f = ClampFloat(f, pb->GetFloat(uic_value_min, 0), pb->GetFloat(uic_value_max, 0));
            else if (id == uic_x_value && HasParam(pb, uic_x_value_min) && HasParam(pb, uic_x_value_max))
                f = ClampFloat(f, pb->GetFloat(uic_x_value_min, 0), pb->GetFloat(uic_x_value_max, 0));
            else if (id == uic_y_value && HasParam(pb, uic_y_value_min) && HasParam(pb, uic_y_value_max))
                f = ClampFloat(f, pb->GetFloat(uic_y_value_min, 0), pb->GetFloat(uic_y_value_max, 0));
            pb->SetValue(id, t, f);
        } else if (IsColorType(vt) && IsColorType(pt)) {
            // The colour is converted on its way in, and GetSelectedControlsParam reads back what
            // is stored, without converting it again.
            pb->SetValue(id, t, ApplyDisplayGamma(v.GetColor()));
        } else if (IsColorType(pt)) {
            // Only a colour is written into a colour.
        } else if (vt == TYPE_VALUE || vt == TYPE_VOID) {
            // A script value of no other kind (undefined ...) clears a node parameter and nothing else.
            if (pt == TYPE_INODE)
                pb->SetValue(id, t, static_cast<INode*>(nullptr));
        } else {
            // Integers, booleans, text, nodes and points end here. A value that does not fit
            // leaves that control unchanged, and the result is ignored so the other controls still
            // get theirs.
            SetFPValue(pb, id, t, v);
        }
    }
    // Anything but a node list empties the node lists of the selected controls, for example
    // undefined or a single node. This runs inside the same hold, so one undo brings the lists
    // back. The reference lists below follow the same rule.
    if (id == uic_nodes && !wroteNodeTab)
        for (int i = 0; i < NumControls(); ++i)
            if (IParamBlock2* pb = GetControlPBlock(i); IsSelectedWithParam(pb, id))
                pb->ZeroCount(uic_nodes);
    if (id == uic_ui_controls && !wroteRefTab)
        for (int i = 0; i < NumControls(); ++i)
            if (IParamBlock2* pb = GetControlPBlock(i); IsSelectedWithParam(pb, id))
                pb->ZeroCount(uic_ui_controls);
    theHold.Accept(Text(282));
}

// The first selected control that has the parameter supplies the result; the others are only
// compared with it. Values 5, 5 and 7 give 5, a count of 3 and different set. Without a parameter
// block different is not written, so read it only when count is above 0.
FPValue UIPanel::GetSelectedControlsParam(int paramID, int& count, bool& different)
{
    count = 0;
    FPValue result;
    if (!pblock)
        return result;
    different = false;
    const TimeValue t = Now();
    for (int i = 0; i < NumControls(); ++i) {
        IParamBlock2* pb = GetControlPBlock(i);
        if (!IsSelectedWithParam(pb, static_cast<ParamID>(paramID)))
            continue;
        FPValue v = GetFPValue(pb, static_cast<ParamID>(paramID), t);
        if (count == 0)
            result = v;
        else if (!CompareFPValues(result, v))
            different = true;
        ++count;
    }
    return result;
}

// ================================================================ copy and paste

void UIPanel::CopySelectedControls()
{
    UIPanelHolder* holder = GetUIPanelHolder();
    if (!pblock || !holder || !holder->pblock)
        return;
    // Emptying the list belongs to the undo step too. Copying with nothing selected leaves an
    // empty list, and IsControlCopied then answers false.
    theHold.Begin();
    holder->pblock->ZeroCount(uih_ui_controls_copy);
    for (int i = 0; i < NumControls(); ++i)
        if (UIControl* c = GetControl(i); c && IsControlSelected(c->pblock)) {
            // The list takes the controls themselves, not clones. PasteControls clones them later,
            // so edits made to an original in between show up in the pasted control.
            ReferenceTarget* r = c;
            holder->pblock->Append(uih_ui_controls_copy, 1, &r);
        }
    theHold.Accept(Text(826));
}

void UIPanel::PasteControls(Point2 pos, bool select)
{
    UIPanelHolder* holder = GetUIPanelHolder();
    if (!pblock || !holder || !holder->pblock)
        return;
    IParamBlock2* hb = holder->pblock;
    const int n = hb->Count(uih_ui_controls_copy);
    if (n < 1)
        return;
    theHold.Begin();
    // The smallest x and y of the copied controls form the corner that lands on pos. Controls at
    // (10, 20) and (40, 25) pasted at (100, 100) go to (100, 100) and (130, 105), keeping their
    // arrangement.
    float minX = 1e30f, minY = 1e30f;
    bool anyPos = false;
    for (int i = 0; i < n; ++i)
        if (UIControl* c = AsUIControl(hb->GetReferenceTarget(uih_ui_controls_copy, 0, i));
            c && HasParam(c->pblock, uic_position)) {
            const Point2 p = c->pblock->GetPoint2(uic_position, 0);
            minX = std::min(minX, p.x);
            minY = std::min(minY, p.y);
            anyPos = true;
        }
    // Without any position the minima would still be 1e30, so they fall back to 0.
    if (!anyPos)
        minX = minY = 0.0f;
    // One remap directory serves all the clones, so references among the copied controls can be
    // led to their clones. Backpatch has to follow the last CloneRef, and the directory must not
    // be used after DeleteThis.
    RemapDir& remap = NewRemapDir();
    Tab<int> added;
    for (int i = 0; i < n; ++i) {
        ReferenceTarget* src = hb->GetReferenceTarget(uih_ui_controls_copy, 0, i);
        if (!AsUIControl(src))
            continue;  // only controls are pasted (a file could hold anything in the list)
        ReferenceTarget* clone = remap.CloneRef(src);
        if (!clone)
            continue;
        // The new control sits at the end of the list; its index is kept so that SelectControls
        // can pick the pasted controls afterwards.
        const int at = pblock->Append(uip_uiControls, 1, &clone) - 1;
        added.Append(1, &at);
        if (UIControl* c = AsUIControl(clone); c && HasParam(c->pblock, uic_position)) {
            const Point2 p = c->pblock->GetPoint2(uic_position, 0);
            c->pblock->SetValue(uic_position, 0, Point2(p.x + pos.x - minX, p.y + pos.y - minY));
        }
    }
    remap.Backpatch();
    remap.DeleteThis();
    if (select && added.Count() > 0)
        SelectControls(added, true);
    theHold.Accept(Text(828));
}

bool UIPanel::IsControlCopied()
{
    UIPanelHolder* holder = GetUIPanelHolder();
    return holder && holder->pblock && holder->pblock->Count(uih_ui_controls_copy) > 0;
}

// ================================================================ reset, keys, colours

void UIPanel::ResetControls(bool selected) { ResetControlsImpl(selected, true); }

// The kind of control decides what gets keyed: a picker keys the nodes it lists, others their
// state, their value or whichever of the x and y values they have. A control with none of these is
// passed over. DeleteControlsKey makes the same choice and should be kept in step.
void UIPanel::AddControlsKey(bool selected)
{
    if (!pblock)
        return;
    const TimeValue t = Now();
    theHold.Begin();
    for (int i = 0; i < NumControls(); ++i) {
        UIControl* c = GetControl(i);
        IParamBlock2* pb = c ? c->pblock : nullptr;
        if (!pb || (selected && !IsControlSelected(pb)))
            continue;
        if (c->ClassID() == UIPICKER_CLASS_ID) {
            for (int k = 0; k < pb->Count(uic_nodes); ++k)
                if (INode* node = pb->GetINode(uic_nodes, 0, k))
                    AddNodeKeys(node, t);
        } else if (HasParam(pb, uic_state)) {
            AddParamKey(pb, uic_state, 0, t, 0);
        } else if (!HasParam(pb, uic_value)) {
            if (HasParam(pb, uic_x_value))
                AddParamKey(pb, uic_x_value, 0, t, 0);
            if (HasParam(pb, uic_y_value))
                AddParamKey(pb, uic_y_value, 0, t, 0);
        } else {
            AddParamKey(pb, uic_value, 0, t, 0);
        }
    }
    theHold.Accept(Text(282));
}

void UIPanel::DeleteControlsKey(bool selected, bool allKeys)
{
    if (!pblock)
        return;
    const TimeValue t = Now();
    theHold.Begin();
    // The parameter check sits in the helper, so the branches below can name both axes without
    // testing which of them the control has.
    auto del = [&](IParamBlock2* pb, ParamID id) {
        if (!HasParam(pb, id))
            return;
        // With allKeys the parameter loses its keys whatever their time; otherwise only a key at
        // the current time goes.
        if (allKeys)
            DeleteParamKeys(pb, id, 0, 2);
        else
            DeleteParamKeyAtTime(pb, id, 0, t);
    };
    for (int i = 0; i < NumControls(); ++i) {
        UIControl* c = GetControl(i);
        IParamBlock2* pb = c ? c->pblock : nullptr;
        if (!pb || (selected && !IsControlSelected(pb)))
            continue;
        if (c->ClassID() == UIPICKER_CLASS_ID) {
            for (int k = 0; k < pb->Count(uic_nodes); ++k)
                if (INode* node = pb->GetINode(uic_nodes, 0, k))
                    DeleteKeysRecursive(node, t, allKeys);
        } else if (HasParam(pb, uic_state)) {
            del(pb, uic_state);
        } else if (!HasParam(pb, uic_value)) {
            del(pb, uic_x_value);
            del(pb, uic_y_value);
        } else {
            del(pb, uic_value);
        }
    }
    theHold.Accept(Text(282));
}

// Works without a parameter block and opens no undo step, since the colour is looked up by name
// and not stored in this panel. The detour through QString turns the wide name into UTF-8.
void UIPanel::SetColor(const WStr& colorName, float r, float g, float b)
{
    SetUIColorByName(QString::fromStdWString(colorName).toStdString(), r, g, b);
}
