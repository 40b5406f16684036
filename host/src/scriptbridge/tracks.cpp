// Tracks and keys for scripts: the track behind a node's pos, rotation, scale and transform, keys as objects
// (`c.keys[i].time`, `.value`), the key primitives (getKeyTime, addNewKey, deleteKey, deleteKeys), node
// transforms in the `in coordsys` system, and the host's reference coordinate system (refCoordSys).
#include "bridge_internal.h"

#include <orvane/control.h>
#include <orvane/core.h>
#include <orvane/node.h>

#include <algorithm>

namespace OrvaneSDK::ScriptBridge::Impl {

namespace {

// One key of a track, by index (the index it has when the script reads it).
class KeyObject : public ScriptObject {
public:
    // index is 0-based here, while scripts see it plus one in PrintForm and in the index property.
    KeyObject(Animatable* anim, int index) : anim_(anim), index_(index) {}

    std::wstring ClassName() const override { return L"Key"; }
    std::wstring PrintForm() const override
    {
        Animatable* a = anim_.get();
        // The track may have lost keys since this object was made, so the index is compared with
        // the present count before the key is read.
        if (!a || index_ >= a->NumKeys())
            return L"<Deleted key>";
        return L"<Key " + std::to_wstring(index_ + 1) + L" @ " + Value::Time(a->GetKeyTime(index_)).PrintForm() +
               L">";
    }
    // A key counts as deleted when its track is gone, when the track itself is marked deleted, or
    // when the track now has too few keys. With index_ 2, the object is deleted as soon as fewer
    // than 3 keys are left.
    bool IsDeleted() const override
    {
        Animatable* a = anim_.get();
        return !a || IsDeletedAnim(a) || index_ >= a->NumKeys();
    }
    bool GetProperty(Engine& engine, const std::wstring& name, Value& out) override
    {
        Animatable* a = anim_.get();
        auto is = [&name](std::wstring_view w) { return IsName(name, w); };
        if (is(L"time"sv)) {
            out = Value::Time(a->GetKeyTime(index_));
        } else if (is(L"value"sv)) {
            // Keys can be listed for any Animatable, but only a Control can be evaluated, so the
            // value needs this cast.
            auto* c = dynamic_cast<Control*>(a);
            if (!c)
                throw RuntimeError(L"This key has no value: ", Value::Object(shared_from_this()));
            // Evaluates the controller as if the script stood at the key's time, so the result is
            // the value at this key and not at the current time.
            TimeScope at(engine, a->GetKeyTime(index_));
            out = GetControllerValue(engine, c);
        } else if (is(L"selected"sv)) {
            out = Value::Bool(a->IsKeySelected(index_) != FALSE);
        } else if (is(L"index"sv)) {
            out = Value::Integer(index_ + 1);
        } else {
            return false;
        }
        return true;
    }
    bool SetProperty(Engine& engine, const std::wstring& name, const Value& value) override
    {
        Animatable* a = anim_.get();
        auto is = [&name](std::wstring_view w) { return IsName(name, w); };
        if (is(L"value"sv)) {
            auto* c = dynamic_cast<Control*>(a);
            if (!c)
                throw RuntimeError(L"This key has no value: ", Value::Object(shared_from_this()));
            // Set in animate mode at the key's time: the key takes the value.
            TimeScope at(engine, a->GetKeyTime(index_));
            OrvaneSDK::AnimateScope animate(true);
            SetControllerValue(engine, c, value);
        } else if (is(L"time"sv)) {
            // Moving can change the key's position in the track, so MoveKey also updates index_;
            // afterwards this object still means the same key.
            MoveKey(a, value.ToTime());
        } else if (is(L"selected"sv)) {
            a->SelectKeyByIndex(index_, value.ToBool() ? TRUE : FALSE);
        } else {
            // Also reached for index, which GetProperty offers but which cannot be assigned here.
            return false;
        }
        return true;
    }
    bool Equals(const ScriptObject& other) const override
    {
        // Reading c.keys[1] twice makes two objects. They are equal because the track and the
        // index are compared, not the objects themselves.
        auto* o = dynamic_cast<const KeyObject*>(&other);
        return o && o->anim_.get() == anim_.get() && o->index_ == index_;
    }

private:
    // Replaces the engine's time for one block and restores it in the destructor, so the old time
    // also comes back when evaluation throws. saved is optional because there may have been no
    // time context, and that state is restored too.
    struct TimeScope {
        TimeScope(Engine& e, TimeValue t) : engine(e), saved(e.timeContext) { e.timeContext = t; }
        ~TimeScope() { engine.timeContext = saved; }
        Engine& engine;
        std::optional<int> saved;
    };
    // The time map given to MapKeys: it moves a time by a fixed distance, and prevmap is its
    // inverse. For a move from 10 to 25 delta is 15, so map(10) gives 25 and prevmap(25) gives 10.
    struct Shift : TimeMap {
        explicit Shift(TimeValue d) : delta(d) {}
        TimeValue map(TimeValue t) override { return t + delta; }
        TimeValue prevmap(TimeValue t) override { return t - delta; }
        TimeValue delta;
    };
    // Moves this key alone to t (the other keys keep their times and their selection).
    void MoveKey(Animatable* a, TimeValue t)
    {
        const TimeValue from = a->GetKeyTime(index_);
        if (t == from)
            return;
        // The code below finds the moved key again by its time, so two keys at one time could not
        // be told apart. The refusal comes before any selection is touched.
        if (a->IsKeyAtTime(t, 0))
            throw RuntimeError(L"A key is already at " + Value::Time(t).PrintForm());
        const int n = a->NumKeys();
        // The selection is remembered by time and not by index, because the move may change the
        // order of the keys. The moved key is kept apart in wasSelected, since its time is about
        // to change.
        std::vector<TimeValue> selected;
        for (int i = 0; i < n; ++i) {
            if (a->IsKeySelected(i) && i != index_)
                selected.push_back(a->GetKeyTime(i));
        }
        const bool wasSelected = a->IsKeySelected(index_) != FALSE;
        // MapKeys with TRACK_DOSEL moves the selected keys, so this key has to be the only
        // selected one while it runs.
        for (int i = 0; i < n; ++i)
            a->SelectKeyByIndex(i, i == index_ ? TRUE : FALSE);
        Shift shift(t - from);
        a->MapKeys(&shift, TRACK_DOSEL);
        // Puts the old selection back by looking up each key's time; the key now at t gets its own
        // former state.
        for (int i = 0; i < a->NumKeys(); ++i) {
            const TimeValue kt = a->GetKeyTime(i);
            const bool sel = kt == t ? wasSelected : std::find(selected.begin(), selected.end(), kt) != selected.end();
            a->SelectKeyByIndex(i, sel ? TRUE : FALSE);
        }
        // With keys at 0, 10 and 20, moving the second to 30 gives 0, 20 and 30 once the track is
        // in time order, so index_ goes from 1 to 2.
        for (int i = 0; i < a->NumKeys(); ++i) {
            if (a->GetKeyTime(i) == t)
                index_ = i;
        }
    }

    // Asked through get() at each use, because it can turn null when the track goes away;
    // IsDeleted depends on that.
    AnimRef anim_;
    int index_;
};

// The track argument of a key primitive: a controller or a sub-animatable that has one.
Animatable* TrackArg(const Value& v, const std::wstring& fn)
{
    // A deleted object gets its own error before ToAnimatable is tried, as that would only report
    // a wrong type.
    if (v.IsObject() && v.AsObject()->IsDeleted())
        throw DeletedObjectError(v);
    Animatable* a = ToAnimatable(v);
    if (!a)
        throw RuntimeError(fn + L" needs a controller, got: ", v);
    return a;
}

// Turns a 1-based key number into the host's 0-based index. With 4 keys, 4 becomes 3 and 5 throws;
// a track without keys refuses every number.
int KeyIndexArg(Animatable* a, const Value& v, const std::wstring& fn)
{
    if (!v.IsNumber())
        throw ConversionError(v, L"Integer");
    const std::int64_t i = v.ToInt64();
    if (i < 1 || i > a->NumKeys())
        throw RuntimeError(fn + L": key index out of range (1 to " + std::to_wstring(a->NumKeys()) + L"): ", v);
    return static_cast<int>(i - 1);
}

// Only an exact match of the time counts. The answer is the 0-based index, or -1 if no key is at
// t.
int KeyIndexAt(Animatable* a, TimeValue t)
{
    for (int i = 0; i < a->NumKeys(); ++i) {
        if (a->GetKeyTime(i) == t)
            return i;
    }
    return -1;
}

struct CoordSysName {
    const wchar_t* name;
    int value;
};
// The one table for both directions of refCoordSys: reading looks up the name by value, and
// writing looks up the value by name. A new system needs an entry here and its name in the
// setter's error text.
constexpr CoordSysName kCoordSys[] = {{L"view", COORDS_HYBRID},   {L"screen", COORDS_SCREEN},
                                      {L"world", COORDS_WORLD},   {L"parent", COORDS_PARENT},
                                      {L"local", COORDS_LOCAL},   {L"object", COORDS_OBJECT},
                                      {L"gimbal", COORDS_GIMBAL}, {L"working_pivot", COORDS_WORKINGPIVOT}};

// The rotation controller the host works on in its gimbal reference system (a transform controller may hand
// out a stand-in for its real rotation track there): a track with .controller, .value, .keys, .isAnimated.
class GimbalTrackObject : public ScriptObject {
public:
    // Accepts only a Control, which is what makes the static_cast from the stored Animatable valid
    // in GetProperty and SetProperty.
    explicit GimbalTrackObject(Control* c) : c_(c) {}
    std::wstring ClassName() const override { return L"SubAnim"; }
    std::wstring PrintForm() const override { return L"SubAnim:Rotation"; }
    bool IsDeleted() const override { return !c_.get() || IsDeletedAnim(c_.get()); }
    bool GetProperty(Engine& engine, const std::wstring& name, Value& out) override
    {
        auto* c = static_cast<Control*>(c_.get());
        auto is = [&name](std::wstring_view w) { return IsName(name, w); };
        // Only these three names are answered here. Others, such as isAnimated, go to the generic
        // property code with the same controller.
        if (is(L"controller"sv))
            out = FromAnimatable(c);
        else if (is(L"value"sv))
            out = GetControllerValue(engine, c);
        else if (is(L"keys"sv))
            out = KeysOf(c);
        else
            return GetGenericProperty(engine, c, name, out);
        return true;
    }
    bool SetProperty(Engine& engine, const std::wstring& name, const Value& value) override
    {
        auto* c = static_cast<Control*>(c_.get());
        if (EqualNoCase(name, L"value")) {
            SetControllerValue(engine, c, value);
            return true;
        }
        if (EqualNoCase(name, L"controller"))
            throw RuntimeError(L"Cannot assign a rotation controller in the gimbal coordinate system");
        return SetGenericProperty(engine, c, name, value);
    }

private:
    AnimRef c_;
};

}  // namespace

// Makes one KeyObject per key present now. The array does not grow or shrink with the track later,
// and a track without keys gives an empty array.
Value KeysOf(Animatable* anim)
{
    ArrayData items;
    const int n = anim->NumKeys();
    for (int i = 0; i < n; ++i)
        items.push_back(Value::Object(std::make_shared<KeyObject>(anim, i)));
    return Value::Array(std::move(items));
}

// Finds the track behind a property name of a node. False means that the name is not one of these
// tracks or that the node has no such track, and out is then left alone.
bool TrackOfNode(INode* n, const std::wstring& name, Value& out)
{
    auto is = [&name](std::wstring_view w) { return IsName(name, w); };
    // Answered from the node itself, before its transform controller is asked for, so this name
    // does not depend on the controller's sub-tracks.
    if (is(L"transform"sv)) {
        out = FromSubAnim(n, NODE_TM_SUBANIM);
        return true;
    }
    const wchar_t* sub = (is(L"pos"sv) || is(L"position"sv)) ? L"Position"
                         : is(L"rotation"sv)                ? L"Rotation"
                         : is(L"scale"sv)                   ? L"Scale"
                                                           : nullptr;
    Control* tm = n->GetTMController();
    if (!sub || !tm)
        return false;
    if (is(L"rotation"sv) && GetCOREInterface()->GetRefCoordSys() == COORDS_GIMBAL) {
        // In gimbal the host edits what the transform controller hands out as its rotation controller.
        if (Control* r = tm->GetRotationController()) {
            out = Value::Object(std::make_shared<GimbalTrackObject>(r));
            return true;
        }
    }
    // The track is found by its name because different transform controllers may keep it at
    // different positions.
    for (int i = 0; i < tm->NumSubs(); ++i) {
        if (SameScriptName(tm->SubAnimName(i), sub)) {
            out = FromSubAnim(tm, i);
            return true;
        }
    }
    return false;
}

// The transform is in world space unless a coordsys context other than world is active; then it is
// relative to the parent. For plain moves, a node at x 15 under a parent at x 10 gives 5.
Matrix3 NodeTMIn(Engine& engine, INode* n, TimeValue t)
{
    Matrix3 tm = n->GetNodeTM(t);
    if (engine.coordsysContext && *engine.coordsysContext != L"world")
        tm = HeldProduct(tm, Inverse(n->GetParentTM(t)));
    return tm;
}

// The inverse of NodeTMIn, so both must test the context in the same way. A relative matrix is
// multiplied by the parent's to get the world matrix SetNodeTM receives: x 5 under a parent at x
// 10 sets x 15.
void SetNodeTMIn(Engine& engine, INode* n, TimeValue t, const Matrix3& tm)
{
    if (engine.coordsysContext && *engine.coordsysContext != L"world")
        n->SetNodeTM(t, HeldProduct(tm, n->GetParentTM(t)));
    else
        n->SetNodeTM(t, tm);
}

void RegisterTrackPrimitives()
{
    Registry& r = Registry::Instance();
    r.AddPrimitive(L"getKeyTime", [](Engine&, Args& a) {
        a.CheckCount(L"getKeyTime", 2);
        // The track is resolved first, since KeyIndexArg needs its key count for the range and the
        // error text.
        Animatable* anim = TrackArg(a[0], L"getKeyTime");
        return Value::Time(anim->GetKeyTime(KeyIndexArg(anim, a[1], L"getKeyTime")));
    });
    r.AddPrimitive(L"getKey", [](Engine&, Args& a) {
        a.CheckCount(L"getKey", 2);
        Animatable* anim = TrackArg(a[0], L"getKey");
        return Value::Object(std::make_shared<KeyObject>(anim, KeyIndexArg(anim, a[1], L"getKey")));
    });
    // addNewKey track time: a key at time holding the track's value there (an existing key stays); answers it.
    r.AddPrimitive(L"addNewKey", [](Engine&, Args& a) {
        a.CheckCount(L"addNewKey", 2);
        Animatable* anim = TrackArg(a[0], L"addNewKey");
        const TimeValue t = a[1].ToTime();
        anim->AddNewKey(t, 0);
        // The new key is looked up by time, as its index depends on the keys around it. Finding
        // none is how a track that takes no keys shows itself.
        const int i = KeyIndexAt(anim, t);
        if (i < 0)
            throw RuntimeError(L"addNewKey: this track takes no keys: ", a[0]);
        return Value::Object(std::make_shared<KeyObject>(anim, i));
    });
    r.AddPrimitive(L"deleteKey", [](Engine&, Args& a) {
        a.CheckCount(L"deleteKey", 2);
        Animatable* anim = TrackArg(a[0], L"deleteKey");
        // KeyIndexArg throws for a number out of range before DeleteKeyByIndex is reached.
        anim->DeleteKeyByIndex(KeyIndexArg(anim, a[1], L"deleteKey"));
        return Value::Ok();
    });
    // deleteKeys track [#allKeys | #selection]
    r.AddPrimitive(L"deleteKeys", [](Engine&, Args& a) {
        // Checked by hand because CheckCount is for a fixed number of arguments and the second one
        // is optional here.
        if (a.positional.empty() || a.positional.size() > 2)
            throw RuntimeError(L"deleteKeys takes a track and optionally #allKeys or #selection");
        Animatable* anim = TrackArg(a[0], L"deleteKeys");
        // Without a second argument all keys go, the same as with #allKeys. An unknown name throws
        // before anything is deleted, instead of falling back to this.
        DWORD flags = TRACK_DOALL;
        if (a.positional.size() == 2) {
            if (!a[1].IsName())
                throw ConversionError(a[1], L"Name");
            if (EqualNoCase(a[1].AsString(), L"selection"))
                flags = TRACK_DOSEL;
            else if (!EqualNoCase(a[1].AsString(), L"allKeys"))
                throw RuntimeError(L"deleteKeys: #allKeys or #selection, got: ", a[1]);
        }
        anim->DeleteKeys(flags);
        return Value::Ok();
    });
    // Unlike selection and objects, this global has a setter as well, so a script can assign it.
    r.AddSystemGlobal(
        L"refCoordSys",
        [](Engine&) {
            const int sys = GetCOREInterface()->GetRefCoordSys();
            for (const auto& c : kCoordSys)
                if (c.value == sys)
                    return Value::Name(c.name);
            // A system that is not in the table is still reported, as its plain number.
            return Value::Integer(sys);
        },
        [](Engine&, const Value& v) {
            if (!v.IsName() && !v.IsString())
                throw ConversionError(v, L"Name");
            for (const auto& c : kCoordSys) {
                // Upper and lower case make no difference, and a string works like a name: #World
                // and "world" both set COORDS_WORLD.
                if (EqualNoCase(v.AsString(), c.name)) {
                    GetCOREInterface()->SetRefCoordSys(c.value);
                    return;
                }
            }
            throw RuntimeError(L"Unknown coordinate system (#view, #screen, #world, #parent, #local, #object, "
                               L"#gimbal, #working_pivot): ",
                               v);
        });
}

}  // namespace OrvaneSDK::ScriptBridge::Impl
