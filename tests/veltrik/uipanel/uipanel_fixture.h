// What the panel tests share (the Qt application comes from tests/support): a fresh scene per test, panels and
// point nodes, a recorder of the messages an object sends to its dependents, scene bytes and scene-file round trips.
#pragma once

#include "uipanel/uiaction.h"
#include "uipanel/uicolors.h"
#include "uipanel/uicontrol.h"
#include "uipanel/uidecorcontrols.h"
#include "uipanel/uinodecontrols.h"
#include "uipanel/uipanel.h"
#include "uipanel/uipanelholder.h"
#include "uipanel/uivaluecontrols.h"
#include "veltrikinterface.h"

#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/modes.h>
#include <orvane/node.h>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdint>
#include <utility>
#include <vector>

namespace uitest {

// Records every message its one target sends (message, part).
class Recorder : public ReferenceMaker {
public:
    explicit Recorder(ReferenceTarget* t);
    ~Recorder() override;
    Class_ID ClassID() override { return Class_ID(0x7E57AA01, 1); }
    SClass_ID SuperClassID() override { return REF_MAKER_CLASS_ID; }
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int) override { return target; }
    void SetReference(int, RefTargetHandle t) override { target = t; }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID& part, RefMessage msg, BOOL) override
    {
        got.emplace_back(msg, part);
        return REF_SUCCEED;
    }
    // The parts of the REFMSG_UICONTROL_CHANGED messages, in order.
    std::vector<PartID> ControlParts() const;

    ReferenceTarget* target = nullptr;
    std::vector<std::pair<RefMessage, PartID>> got;
};

class Fixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    Interface* core() { return GetCOREInterface(); }

    // A control of the class, held by the test until it ends.
    UIControl* Make(const Class_ID& cid);
    // A panel on a new node.
    UIPanel* MakePanel(INode** node = nullptr);
    INode* MakePointNode(const MCHAR* name);
    // The panel's control at index and its block.
    static IParamBlock2* PB(UIPanel* p, int i) { return p->GetControlPBlock(i); }
    // Sets the selected flag of the controls at the indices that exist (time 0, no undo).
    static void Select(UIPanel* p, std::initializer_list<int> indices);
    static Tab<int> Ints(std::initializer_list<int> v);
    static Tab<float> Floats(std::initializer_list<float> v);

    // The scene saved to bytes (empty on failure).
    std::vector<std::uint8_t> SceneBytes();
    // Saves, resets, loads back; false when either step failed.
    bool RoundTrip();

    QTemporaryDir home;
    std::vector<OrvaneSDK::KeepAliveRef> made;
};

}  // namespace uitest
