/*
 * Prints the reference messages of one watched object to the script listener and can run a script
 * after each. Script calls arrive in _dispatch_fn, which hands them to SetRef or SetScript. SetRef
 * registers the target with the host as reference 0, and from then on the host delivers its
 * messages to NotifyRefChanged. That method looks up the message name, adds the last changed
 * parameter when the target is a parameter block, ends the line and then runs the script. The
 * class and interface descriptors at the end are single objects built on first use.
 */
#include "extra/msgchecker.h"

#include "registry.h"
#include "stringtable.h"

#include <orvane/paramblock.h>
#include <orvane/script.h>

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace {

// The text points to a string literal, which MessageName hands out directly: it stays valid for
// the whole run and must not be freed.
struct MessageText {
    RefMessage message;
    const wchar_t* text;
};

// The names as the checker prints them, some with a trailing blank or tab.
constexpr MessageText kMessageNames[] = {
    {0x10, L"REFMSG_LOOPTEST"},
    {0x20, L"REFMSG_TARGET_DELETED"},
    {0x21, L"REFMSG_MODAPP_DELETING"},
    {0x30, L"REFMSG_EVAL"},
    {0x40, L"REFMSG_RESET_ORIGIN"},
    {0x50, L"REFMSG_CHANGE "},
    {0x70, L"REFMSG_FLAGDEPENDENTS"},
    {0x80, L"REFMSG_TARGET_SELECTIONCHANGE"},
    {0x90, L"REFMSG_BEGIN_EDIT"},
    {0xA0, L"REFMSG_END_EDIT"},
    {0xB0, L"REFMSG_DISABLE"},
    {0xC0, L"REFMSG_ENABLE"},
    {0xD0, L"REFMSG_TURNON"},
    {0xE0, L"REFMSG_TURNOFF"},
    {0xF0, L"REFMSG_LOOKAT_TARGET_DELETED "},
    {0xF1, L"REFMSG_INVALIDATE_IF_BG"},
    {0xF2, L"REFMSG_MOD_DISPLAY_ON"},
    {0xF3, L"REFMSG_MOD_DISPLAY_OFF"},
    {0xF4, L"REFMSG_MOD_EVAL"},
    {0xF5, L"REFMSG_IS_OK_TO_CHANGE_TOPOLOGY"},
    {0xF6, L"REFMSG_NODE_LINK"},
    {0xF7, L"REFMSG_NODE_NAMECHANGE"},
    {0xF8, L"REFMSG_OBREF_CHANGE"},
    {0xF9, L"REFMSG_MODIFIER_ADDED\t"},
    {0xFA, L"REFMSG_CONTROLREF_CHANGE"},
    {0xFB, L"REFMSG_GET_PARAM_NAME"},
    {0xFC, L"REFMSG_GET_PARAM_DIM"},
    {0xFD, L"REFMSG_GET_CONTROL_DIM"},
    {0xFE, L"REFMSG_TM_CHANGE"},
    {0xFF, L"REFMSG_RANGE_CHANGE"},
    {0x100, L"REFMSG_LINEHEIGHT_CHANGE"},
    {0x101, L"REFMSG_BECOMING_ANIMATED"},
    {0x102, L"REFMSG_SUBANIM_STRUCTURE_CHANGED "},
    {0x103, L"REFMSG_REF_DELETED"},
    {0x104, L"REFMSG_REF_ADDED"},
    {0x105, L"REFMSG_BRANCHED_HISTORY_CHANGED"},
    {0x106, L"REFMSG_NODEINSELSET_CHANGED"},
    {0x107, L"REFMSG_TEST_DEPENDENCY"},
    {0x108, L"REFMSG_WANT_SHOWPARAMLEVEL"},
    {0x109, L"REFMSG_BEFORE_PASTE"},
    {0x10A, L"REFMSG_NOTIFY_PASTE"},
    {0x10B, L"REFMSG_UV_SYM_CHANGE"},
    {0x10C, L"REFMSG_GET_NODE_NAME"},
    {0x10D, L"REFMSG_SEL_NODES_DELETED"},
    {0x10E, L"REFMSG_PRENOTIFY_PASTE"},
    {0x10F, L"REFMSG_SHAPE_START_CHANGE"},
    {0x110, L"REFMSG_SHAPE_END_CHANGE"},
    {0x111, L"REFMSG_TEXMAP_REMOVED"},
    {0x112, L"REFMSG_FLAG_NODES_WITH_SEL_DEPENDENTS"},
    {0x120, L"REFMSG_CONTAINED_SHAPE_POS_CHANGE"},
    {0x121, L"REFMSG_CONTAINED_SHAPE_SEL_CHANGE "},
    {0x122, L"REFMSG_CONTAINED_SHAPE_GENERAL_CHANGE "},
    {0x130, L"REFMSG_SELECT_BRANCH"},
    {0x140, L"REFMSG_MOUSE_CYCLE_STARTED"},
    {0x150, L"REFMSG_MOUSE_CYCLE_COMPLETED"},
    {0x161, L"REFMSG_CHECK_FOR_INVALID_BIND"},
    {0x162, L"REFMSG_OBJECT_CACHE_DUMPED"},
    {0x170, L"REFMSG_SFX_CHANGE"},
    {0x180, L"REFMSG_OBJXREF_UPDATEMAT"},
    {0x181, L"REFMSG_OBJXREF_UPDATECTRL\t"},
    {0x190, L"REFMSG_OBJXREF_GETNODES"},
    {0x191, L"REFMSG_CTRLXREF_GETNODES"},
    {0x192, L"REFMSG_MTLXREF_GETNODES"},
    {0x200, L"REFMSG_OBJECT_REPLACED"},
    {0x210, L"REFMSG_NODE_WIRECOLOR_CHANGED"},
    {0x211, L"REFMSG_NUM_SUBOBJECTTYPES_CHANGED"},
    {0x220, L"REFMSG_GET_NODE_HANDLE"},
    {0x230, L"REFMSG_END_MODIFY_PARAMS"},
    {0x231, L"REFMSG_BEGIN_MODIFY_PARAMS"},
    {0x232, L"REFMSG_TAB_ELEMENT_NULLED"},
    {0x233, L"REFMSG_NODE_HANDLE_CHANGED"},
    {0x234, L"REFMSG_NODE_WSCACHE_UPDATED"},
    {0x235, L"REFMSG_NODE_MATERIAL_CHANGED"},
    {0x236, L"REFMSG_SUBANIM_NUMBER_CHANGED"},
    {0x237, L"REFMSG_NODE_FLAGOMB_RENDER"},
    {0x238, L"REFMSG_NODE_GI_PROP_CHANGED"},
    {0x239, L"REFMSG_KEY_SELECTION_CHANGED"},
    {0x240, L"REFMSG_NODE_RENDERING_PROP_CHANGED"},
    {0x241, L"REFMSG_NODE_DISPLAY_PROP_CHANGED"},
    {0x250, L"REFMSG_OVS_CUSTATTRIB_CHANGE"},
    {0x255, L"REFMSG_NODE_PRE_DELETE "},
    {0x260, L"REFMSG_LOCKED"},
    {0x261, L"REFMSG_UNLOCKED"},
    {0x270, L"REFMSG_OBJECT_DEFINITION_CHANGE_BEGIN "},
    {0x271, L"REFMSG_OBJECT_DEFINITION_CHANGE_END"},
    {0x10000, L"REFMSG_USER"},
};
// Adding or dropping a row stops the build until this count is changed too, so the table cannot
// change size unnoticed.
static_assert(std::size(kMessageNames) == 86);

// The watched parameter block's last notified parameter and its value (", ParamID: ..., value: ...").
void PrintParamBlockPart(IParamBlock2* pb)
{
    int tabIndex = 0;
    const ParamID id = pb->LastNotifyParamID(tabIndex);
    the_listener->Printf(L", ParamID: %d, tabIndex: %d", static_cast<int>(id), tabIndex);
    // A negative id names no parameter, so the line ends here and no definition is looked up for
    // it.
    if (id < 0)
        return;
    const ParamDef& def = pb->GetParamDef(id);
    const int type = def.type;
    int index = 0;
    if (is_tab(type)) {
        const int count = pb->Count(id);
        the_listener->Printf(L", tabSize: %d", count);
        // The index is checked against the present size before anything is read: with a tabSize of
        // 3 and a tabIndex of 3 the line shows both numbers but no value. For a parameter that is
        // not a tab, index stays 0.
        if (tabIndex < 0 || tabIndex >= count)
            return;
        index = tabIndex;
    }
    // base_type lets a tab share the case of its element type, so one element of a float tab
    // prints like a single float.
    switch (base_type(type)) {
    case TYPE_INT:
    case TYPE_BOOL:
    case TYPE_TIMEVALUE:
    case TYPE_RADIOBTN_INDEX:
    case TYPE_INDEX:
        the_listener->Printf(L", value: %d", pb->GetInt(id, 0, index));
        break;
    case TYPE_FLOAT:
    case TYPE_ANGLE:
    case TYPE_PCNT_FRAC:
    case TYPE_WORLD:
    case TYPE_COLOR_CHANNEL:
        the_listener->Printf(L", value: %f", static_cast<double>(pb->GetFloat(id, 0, index)));
        break;
    case TYPE_STRING:
    case TYPE_FILENAME: {
        // The string goes through Write because, as a Printf format, its percent signs would be
        // read as conversions. A null string leaves the value blank.
        the_listener->Write(L", value: ");
        if (const MCHAR* s = pb->GetStr(id, 0, index))
            the_listener->Write(s);
        break;
    }
    // TYPE_RGBA is read as a Point3 and so prints three numbers, while TYPE_FRGBA takes the Point4
    // case below and prints four.
    case TYPE_RGBA:
    case TYPE_POINT3: {
        const Point3 p = pb->GetPoint3(id, 0, index);
        the_listener->Printf(L", valueX: %f, valueY: %f, valueZ: %f", static_cast<double>(p.x),
                             static_cast<double>(p.y), static_cast<double>(p.z));
        break;
    }
    case TYPE_POINT4:
    case TYPE_FRGBA: {
        const Point4 p = pb->GetPoint4(id, 0, index);
        the_listener->Printf(L", valueX: %f, valueY: %f, valueZ: %f, valueW: %f", static_cast<double>(p.x),
                             static_cast<double>(p.y), static_cast<double>(p.z), static_cast<double>(p.w));
        break;
    }
    default: {
        // Types without a case of their own are read as reference targets. Only the low 32 bits of
        // the pointer are printed, as a signed number: low bits of 0xFFFFFFF0 show as -16, and
        // null shows as 0. The cast goes through an unsigned integer so that the mask works on
        // 64-bit pointers.
        const auto ref = reinterpret_cast<std::uintptr_t>(pb->GetReferenceTarget(id, 0, index));
        the_listener->Printf(L", ref: %d", static_cast<int>(static_cast<std::int32_t>(ref & 0xFFFFFFFFu)));
        break;
    }
    }
}

}  // namespace

// ---------------------------------------------------------------- MsgChecker
MsgChecker::MsgChecker() = default;

// The reference must be dropped here, while this class's GetReference and SetReference still
// answer virtual calls; in a base destructor the calls would no longer reach them.
MsgChecker::~MsgChecker() { DeleteAllRefsFromMe(); }

// Going through ReplaceReference makes the host record the dependency and store the pointer
// through SetReference. Assigning watched directly would bring no messages.
void MsgChecker::SetRef(ReferenceTarget* target) { ReplaceReference(0, target, TRUE); }

void MsgChecker::SetScript(const MCHAR* text) { script = text ? text : L""; }

// Both base classes have a GetInterface, so each call names the base it means; an unqualified call
// would enter this override again.
BaseInterface* MsgChecker::GetInterface(Interface_ID id)
{
    // The mixin for its own id (and the host's generic interface ids), the base's answer otherwise.
    if (BaseInterface* mixin = MsgCheckerInterface::FPMixinInterface::GetInterface(id))
        return mixin;
    return ReferenceTarget::GetInterface(id);
}

void MsgChecker::GetClassName(WStr& s)
{
    // Falls back to the fixed name when the string table gives null.
    const MCHAR* name = GetString(6);
    s = name ? name : L"MsgChecker";
}

const wchar_t* MsgChecker::MessageName(RefMessage message)
{
    // Only an exact number matches, so the rows need no order. REFMSG_USER covers just 0x10000:
    // message 0x10001 finds nothing and is printed as UNKNOWN - 65537.
    const auto* it = std::find_if(std::begin(kMessageNames), std::end(kMessageNames),
                                  [message](const MessageText& m) { return m.message == message; });
    return it != std::end(kMessageNames) ? it->text : nullptr;
}

RefResult MsgChecker::NotifyRefChanged(const Interval&, RefTargetHandle hTarget, PartID& partID, RefMessage message,
                                       BOOL)
{
    the_listener->Write(L"Msg: ");
    if (const wchar_t* name = MessageName(message))
        the_listener->Write(name);
    else
        the_listener->Printf(L"UNKNOWN - %d", static_cast<int>(message));
    // The low 32 bits are shown as a signed number, so a mask with all of them set reads -1.
    // Message 0x50 with that mask starts the line as "Msg: REFMSG_CHANGE , PartID: -1", the blank
    // before the comma coming from the table.
    the_listener->Printf(L", PartID: %d", static_cast<int>(static_cast<std::int32_t>(partID & 0xFFFFFFFFu)));
    // The watched object takes precedence over the handle passed in, which is used only while
    // nothing is watched.
    ReferenceTarget* target = watched ? watched : hTarget;
    // static_cast does not check the object's real type, so the superclass id has to be tested
    // first.
    if (target && target->SuperClassID() == PARAMETER_BLOCK2_CLASS_ID)
        PrintParamBlockPart(static_cast<IParamBlock2*>(target));
    // The line is ended and flushed before the script runs, so that output of the script cannot
    // land in the middle of it.
    the_listener->Write(L"\n");
    the_listener->Flush();

    if (!script.empty())
        ExecuteOrvaneScriptScript(script.c_str(), false, nullptr, true);
    return REF_STOP;
}

RefTargetHandle MsgChecker::Clone(RemapDir& remap)
{
    auto* copy = new MsgChecker;
    copy->script = script;
    // The copy first watches the same object through a proper reference. PatchPointer then gets
    // the address of the copy's own slot, the one ReferenceSlotIndex knows as 0, so that it can be
    // redirected to the target's clone. With nothing watched there is nothing to patch.
    copy->ReplaceReference(0, watched);
    if (watched)
        remap.PatchPointer(&copy->watched, watched);
    BaseClone(this, copy, remap);
    return copy;
}

// ---------------------------------------------------------------- descriptors
namespace {

class MsgCheckerClassDesc : public Veltrik::RegistryClassDesc {
public:
    MsgCheckerClassDesc() : RegistryClassDesc(2) {}
    Animatable* Create(BOOL) override { return new MsgChecker; }
};

MsgCheckerClassDesc& TheClassDesc()
{
    // Built on the first call, so it does not depend on the order in which the source files'
    // globals are initialised.
    static MsgCheckerClassDesc desc;
    return desc;
}

FPInterfaceDesc& TheMsgDesc()
{
    // TheClassDesc is called while this object is being built, so the class descriptor is complete
    // before it and is destroyed after it. The function ids and the parameter order must agree
    // with _dispatch_fn, which reads the arguments by position.
    static FPInterfaceDesc desc(
        FPInterfaceBuilder(MSGCHECKER_INTERFACE_ID, L"Msg", 0, &TheClassDesc(), FP_MIXIN)
            .Function(MsgCheckerInterface::kSetRef, L"SetRef", TYPE_VOID).Param(L"RefTarg", TYPE_REFTARG)
            .Function(MsgCheckerInterface::kSetScript, L"SetScript", TYPE_VOID).Param(L"Script", TYPE_STRING));
    return desc;
}

}  // namespace

FPInterfaceDesc* MsgCheckerInterface::GetDesc() { return &TheMsgDesc(); }

// Both functions are declared void, so the result value is left untouched. A new function needs an
// id in MsgFunction, an entry in TheMsgDesc and a case here.
FPStatus MsgCheckerInterface::_dispatch_fn(FunctionID fid, TimeValue, FPValue&, FPParams* p)
{
    switch (fid) {
    case kSetRef:
        SetRef(p->GetRefTarg(0));
        return FPS_OK;
    case kSetScript:
        SetScript(p->GetString(0));
        return FPS_OK;
    default:
        return FPS_NO_SUCH_FUNCTION;
    }
}

ClassDesc2* GetMsgCheckerDesc()
{
    // The interface descriptor registers itself with the class descriptor when it is built.
    TheMsgDesc();
    // The call above matters only for its effect: the first one builds and registers the
    // interface, and later ones find it already built.
    return &TheClassDesc();
}
