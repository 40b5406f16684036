/*
 * Gives each panel test a fresh start in a host whose state is shared by the whole process. Set-up
 * and tear-down both reset the scene, the undo hold, animate mode, the active panel and the host
 * UI, so that these do not carry over from one test to the next. In between, helpers build
 * controls, panels and point nodes, and the scene can be saved to bytes and loaded back in place.
 */
#include "uipanel_fixture.h"

#include <orvane/classdir.h>
#include <orvane/hostui.h>
#include <orvane/stdobjects.h>

namespace uitest {

Recorder::Recorder(ReferenceTarget* t) { ReplaceReference(0, t); }

// Drops the reference so that the target stops notifying a recorder that is gone.
Recorder::~Recorder() { DeleteAllRefsFromMe(); }

std::vector<PartID> Recorder::ControlParts() const
{
    std::vector<PartID> parts;
    for (const auto& [msg, part] : got)
        if (msg == REFMSG_UICONTROL_CHANGED)
            parts.push_back(part);
    return parts;
}

void Fixture::SetUp()
{
    core()->SetHomeDir(WStr(home.path().toStdWString()));
    OrvaneSDK::ResetScene();
    theHold.Reset();
    theHold.ClearUndoBuffer();
    AnimateOff();
    SetUIPanelTransforming(FALSE);
    SetActiveUIPanel(nullptr);
    UIPanelColors::ResetToDefaults();
    OrvaneSDK::GetHostUI().Reset();
}

UIControl* Fixture::Make(const Class_ID& cid)
{
    auto* t = dynamic_cast<ReferenceTarget*>(
        ClassDirectory::GetInstance().CreateInstance(REF_TARGET_CLASS_ID, cid, FALSE));
    made.emplace_back(t);
    return AsUIControl(t);
}

void Fixture::TearDown()
{
    AnimateOff();
    SetActiveUIPanel(nullptr);
    SetUIPanelTransforming(FALSE);
    theHold.Reset();
    theHold.ClearUndoBuffer();
    // The test's controls are released before the scene reset and the flush, so that deletions
    // deferred by either step are carried out within this test.
    made.clear();
    OrvaneSDK::ResetScene();
    OrvaneSDK::FlushDeferredDeletions();
    OrvaneSDK::GetHostUI().Reset();
}

UIPanel* Fixture::MakePanel(INode** node)
{
    auto* p = new UIPanel(FALSE);
    INode* n = core()->CreateObjectNode(p);
    if (node)
        *node = n;
    return p;
}

INode* Fixture::MakePointNode(const MCHAR* name)
{
    auto* obj = static_cast<Object*>(
        ClassDirectory::GetInstance().CreateInstance(HELPER_CLASS_ID, POINTHELP_CLASS_ID, FALSE));
    INode* n = core()->CreateObjectNode(obj);
    n->SetName(name);
    return n;
}

void Fixture::Select(UIPanel* p, std::initializer_list<int> indices)
{
    OrvaneSDK::HoldSuspend suspend;
    for (int i : indices)
        if (IParamBlock2* pb = p->GetControlPBlock(i))
            pb->SetValue(uic_selected, 0, 1);
}

Tab<int> Fixture::Ints(std::initializer_list<int> v)
{
    Tab<int> t;
    for (int x : v)
        t.Append(1, &x);
    return t;
}

Tab<float> Fixture::Floats(std::initializer_list<float> v)
{
    Tab<float> t;
    for (float x : v)
        t.Append(1, &x);
    return t;
}

std::vector<std::uint8_t> Fixture::SceneBytes()
{
    std::vector<std::uint8_t> bytes;
    MSTR error;
    // ADD_FAILURE marks the test failed but lets it run on, so RoundTrip checks for empty bytes
    // itself.
    if (!core()->SaveSceneToBytes(bytes, &error))
        ADD_FAILURE() << "save: " << QString::fromStdWString(error).toStdString();
    return bytes;
}

bool Fixture::RoundTrip()
{
    // The bytes are taken first because the reset discards the scene; node and panel pointers from
    // before the call must be looked up again afterwards.
    const std::vector<std::uint8_t> first = SceneBytes();
    if (first.empty())
        return false;
    core()->ResetScene();
    MSTR error;
    if (!core()->LoadSceneFromBytes(first, &error)) {
        ADD_FAILURE() << "load: " << QString::fromStdWString(error).toStdString();
        return false;
    }
    return true;
}

}  // namespace uitest
