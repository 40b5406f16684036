// A test modifier that animates a mesh: every point rises by t / 100 (validity: the instant t only).
#pragma once

#include <orvane/modifier.h>

namespace morphtest {

class TimeLift : public OSModifier {
public:
    void DeleteThis() override { delete this; }
    Class_ID ClassID() override { return Class_ID(0x7E570001, 0x7E570001); }
    RefTargetHandle Clone(RemapDir&) override { return new TimeLift; }
    ChannelMask ChannelsUsed() override { return GEOM_CHANNEL; }
    ChannelMask ChannelsChanged() override { return GEOM_CHANNEL; }
    Interval LocalValidity(TimeValue t) override { return Interval(t, t); }
    void ModifyObject(TimeValue t, ModContext&, ObjectState* os, INode*) override
    {
        for (int i = 0; i < os->obj->NumPoints(); ++i)
            os->obj->SetPoint(i, os->obj->GetPoint(i) + Point3(0.0f, 0.0f, t / 100.0f));
        os->obj->PointsWereChanged();
    }
};

}  // namespace morphtest
