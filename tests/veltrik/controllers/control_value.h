// The absolute value of a controller at t, read as T (float, Point3, Quat, ScaleValue ...); valid, when given,
// receives the validity of the value. A controller that writes nothing leaves T's value-initialised state.
#pragma once

#include <orvane/control.h>

template <class T>
T AbsValue(Control* c, TimeValue t = 0, Interval* valid = nullptr)
{
    T v{};
    Interval iv = FOREVER;
    c->GetValue(t, &v, iv, CTRL_ABSOLUTE);
    if (valid)
        *valid = iv;
    return v;
}
