// Writing a run of keys on any controller: through its run writer, or value after value in animate mode.
#include "ctrlcommon.h"

#include <orvane/keyrun.h>

namespace OrvaneSDK {

// Offers a whole run of keys to the controller's run interface first, and goes key by key only if
// there is none or its call returns false. The fallback for values picks the element type from the
// superclass; the one for appending walks raw key bytes. The two checks at the end stand apart:
// neither writer calls them.
void SetKeyRun(Control* c, const TimeValue* times, const void* values, int count) {
    if (!c || count <= 0 || !times || !values) return;
    if (IKeyRun* run = GetKeyRunInterface(c); run && run->SetKeyRun(times, values, count)) return;
    auto each = [&]<class V>() {
        AnimateScope on(true);
        const V* v = static_cast<const V*>(values);
        for (int i = 0; i < count; ++i) {
            // SetValue takes a non-const pointer, so it gets a copy and the caller's array stays
            // const.
            V x = v[i];
            c->SetValue(times[i], &x, 1, CTRL_ABSOLUTE);
        }
    };
    // The untyped values must hold the type chosen here; any other superclass writes nothing, and
    // the caller isn't told.
    switch (c->SuperClassID()) {
        case CTRL_FLOAT_CLASS_ID: each.template operator()<float>(); break;
        case CTRL_POSITION_CLASS_ID:
        case CTRL_POINT3_CLASS_ID: each.template operator()<Point3>(); break;
        case CTRL_ROTATION_CLASS_ID: each.template operator()<Quat>(); break;
        case CTRL_SCALE_CLASS_ID: each.template operator()<ScaleValue>(); break;
        case CTRL_MATRIX3_CLASS_ID: each.template operator()<SetXFormPacket>(); break;
        default: break;
    }
}

void AppendKeyRun(Control* c, IKeyControl* kc, IKey* first, int count, int keySize) {
    if (!c || !kc || !first || count <= 0 || keySize <= 0) return;
    if (IKeyRun* run = GetKeyRunInterface(c); run && run->AppendKeyRun(first, count, keySize)) return;
    // Keys lie keySize bytes apart, not sizeof(IKey): with keySize 24, key 2 starts at byte 48.
    auto* bytes = reinterpret_cast<unsigned char*>(first);
    for (int i = 0; i < count; ++i)
        kc->AppendKey(reinterpret_cast<IKey*>(bytes + static_cast<size_t>(i) * static_cast<size_t>(keySize)));
}

}  // namespace OrvaneSDK

namespace ctrl {

bool StrictlyIncreasing(const TimeValue* times, int count) {
    if (count < 0 || (count > 0 && !times)) return false;
    // Equal neighbours fail too: 0, 10, 10 returns false at i = 2. Zero or one time passes.
    for (int i = 1; i < count; ++i)
        if (times[i] <= times[i - 1]) return false;
    return true;
}

bool AllRunWriters(Control* const* subs, int n) {
    // Null entries are skipped, so an empty or all-null array returns true.
    for (int i = 0; i < n; ++i)
        if (subs[i] && !GetKeyRunInterface(subs[i])) return false;
    return true;
}

}  // namespace ctrl
