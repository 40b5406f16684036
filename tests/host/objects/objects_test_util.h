// Small fixtures of the object tests: modifiers that log and move points, a custom attribute class.
#pragma once

#include "block_owner.h"
#include "keep_alive.h"

#include <orvane/classdesc.h>
#include <orvane/classdir.h>
#include <orvane/custattrib.h>
#include <orvane/derivedobj.h>
#include <orvane/hold.h>
#include <orvane/iosave.h>
#include <orvane/stdobjects.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace objtest {

// A modifier that records its applications and, when it changes geometry, scales every point by `scale`.
class LogModifier : public OSModifier {
public:
    // The log pointer is borrowed, so the vector must outlive the modifier; with a null log
    // nothing is recorded. With the default mask of 0 the points stay put whatever the scale,
    // because ModifyObject tests the geometry bit first.
    LogModifier(std::vector<std::string>* log, std::string tag, ChannelMask changed = 0, float scale = 1.0f,
                Interval validity = FOREVER)
        : log(log), tag(std::move(tag)), changed(changed), scale(scale), validity(validity)
    {
    }

    void DeleteThis() override { delete this; }
    Class_ID ClassID() override { return Class_ID(0x7E570001, 0x1); }
    const MCHAR* GetObjectName() override { return L"Log"; }
    ChannelMask ChannelsUsed() override { return changed; }
    ChannelMask ChannelsChanged() override { return changed; }
    Interval LocalValidity(TimeValue) override { return validity; }
    void ModifyObject(TimeValue t, ModContext& mc, ObjectState* os, INode* node) override
    {
        if (log)
            log->push_back(tag + "@" + std::to_string(t));
        // Both pointers are kept just so that a test can compare them after evaluation; the
        // modifier does not own them.
        lastObject = os->obj;
        lastContext = &mc;
        // Points are scaled in place, so two such modifiers in a stack compound: scales 2 and 3
        // take x = 1 to 6.
        if ((changed & GEOM_CHANNEL) && os->obj) {
            for (int i = 0; i < os->obj->NumPoints(); ++i)
                os->obj->SetPoint(i, os->obj->GetPoint(i) * scale);
            // The object is told once, after the last point has moved, so it never reacts to a
            // half-scaled set.
            os->obj->PointsWereChanged();
        }
    }
    void NotifyInputChanged(const Interval&, PartID, RefMessage, ModContext*) override { ++inputChanges; }

    std::vector<std::string>* log;
    std::string tag;
    ChannelMask changed;
    float scale;
    Interval validity;
    Object* lastObject = nullptr;
    ModContext* lastContext = nullptr;
    int inputChanges = 0;
};

// A custom attribute with a saved value.
inline constexpr Class_ID kTestAttribClassID{0x7E570002, 0x2};

class TestAttrib : public CustAttrib {
public:
    int value = 0;
    void DeleteThis() override { delete this; }
    Class_ID ClassID() override { return kTestAttribClassID; }
    const MCHAR* GetName() override { return L"Test Attribute"; }
    RefTargetHandle Clone(RemapDir& remap) override
    {
        auto* c = new TestAttrib();
        // The value has to be copied by hand here; BaseClone sees both objects only as their base
        // class.
        c->value = value;
        BaseClone(this, c, remap);
        return c;
    }
    IOResult Save(ISave* isave) override
    {
        ULONG nb = 0;
        isave->BeginChunk(1);
        // The result is held back until EndChunk has run, so the chunk is closed even when the
        // write fails.
        const IOResult r = isave->Write(&value, sizeof(value), &nb);
        isave->EndChunk();
        return r;
    }
    IOResult Load(ILoad* iload) override
    {
        IOResult r;
        // Chunks with an id other than 1 are opened and closed unread, which leaves value as it
        // was. The loop stops at the first result that is not IO_OK, and only IO_END counts as
        // success.
        while ((r = iload->OpenChunk()) == IO_OK) {
            ULONG nb = 0;
            if (iload->CurChunkID() == 1 && iload->Read(&value, sizeof(value), &nb) != IO_OK)
                return IO_ERROR;
            iload->CloseChunk();
        }
        return r == IO_END ? IO_OK : r;
    }
};

inline void RegisterTestAttrib()
{
    // The directory is given the address of the descriptor, so it is static and outlives the call;
    // calling again passes the same object.
    static blocktest::TestClassDesc<TestAttrib> desc(L"TestAttrib", CUST_ATTRIB_CLASS_ID, kTestAttribClassID, L"");
    ClassDirectory::GetInstance().AddClass(&desc);
}

using testsupport::Keep;

}  // namespace objtest
