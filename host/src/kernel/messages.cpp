// The host's names of its reference messages.
#include <orvane/ref.h>

#include <algorithm>
#include <iterator>

namespace {

// Turns the number of a reference message into its name as text, by way of a constant table and
// one lookup function. The lookup compares numbers exactly and answers null for one the table does
// not list. Nothing is allocated or changed on the way, so it needs no setup and can be called at
// any time.
struct MessageName {
    RefMessage msg;
    // Points at a string literal, which lasts as long as the program; RefMessageName hands out
    // this same pointer, so a caller may keep it but must not free it.
    const char* name;
};

// The numbers stand here as plain values, so a message added or renumbered elsewhere needs its row
// changed by hand. They rise from row to row and none occurs twice; the search does not need the
// order, but of two rows with one number it would find only the first. The array takes its size
// from the rows, so there is no count to update.
constexpr MessageName kNames[] = {
        {0x10, "REFMSG_LOOPTEST"},
        {0x20, "REFMSG_TARGET_DELETED"},
        {0x21, "REFMSG_MODAPP_DELETING"},
        {0x30, "REFMSG_EVAL"},
        {0x40, "REFMSG_RESET_ORIGIN"},
        {0x50, "REFMSG_CHANGE"},
        {0x70, "REFMSG_FLAGDEPENDENTS"},
        {0x80, "REFMSG_TARGET_SELECTIONCHANGE"},
        {0x90, "REFMSG_BEGIN_EDIT"},
        {0xA0, "REFMSG_END_EDIT"},
        {0xB0, "REFMSG_DISABLE"},
        {0xC0, "REFMSG_ENABLE"},
        {0xD0, "REFMSG_TURNON"},
        {0xE0, "REFMSG_TURNOFF"},
        {0xF0, "REFMSG_LOOKAT_TARGET_DELETED"},
        {0xF1, "REFMSG_INVALIDATE_IF_BG"},
        {0xF2, "REFMSG_MOD_DISPLAY_ON"},
        {0xF3, "REFMSG_MOD_DISPLAY_OFF"},
        {0xF4, "REFMSG_MOD_EVAL"},
        {0xF5, "REFMSG_IS_OK_TO_CHANGE_TOPOLOGY"},
        {0xF6, "REFMSG_NODE_LINK"},
        {0xF7, "REFMSG_NODE_NAMECHANGE"},
        {0xF8, "REFMSG_OBREF_CHANGE"},
        {0xF9, "REFMSG_MODIFIER_ADDED"},
        {0xFA, "REFMSG_CONTROLREF_CHANGE"},
        {0xFB, "REFMSG_GET_PARAM_NAME"},
        {0xFC, "REFMSG_GET_PARAM_DIM"},
        {0xFD, "REFMSG_GET_CONTROL_DIM"},
        {0xFE, "REFMSG_TM_CHANGE"},
        {0xFF, "REFMSG_RANGE_CHANGE"},
        {0x100, "REFMSG_LINEHEIGHT_CHANGE"},
        {0x101, "REFMSG_BECOMING_ANIMATED"},
        {0x102, "REFMSG_SUBANIM_STRUCTURE_CHANGED"},
        {0x103, "REFMSG_REF_DELETED"},
        {0x104, "REFMSG_REF_ADDED"},
        {0x105, "REFMSG_BRANCHED_HISTORY_CHANGED"},
        {0x106, "REFMSG_NODEINSELSET_CHANGED"},
        {0x107, "REFMSG_TEST_DEPENDENCY"},
        {0x108, "REFMSG_WANT_SHOWPARAMLEVEL"},
        {0x109, "REFMSG_BEFORE_PASTE"},
        {0x10A, "REFMSG_NOTIFY_PASTE"},
        {0x10B, "REFMSG_UV_SYM_CHANGE"},
        {0x10C, "REFMSG_GET_NODE_NAME"},
        {0x10D, "REFMSG_SEL_NODES_DELETED"},
        {0x10E, "REFMSG_PRENOTIFY_PASTE"},
        {0x10F, "REFMSG_SHAPE_START_CHANGE"},
        {0x110, "REFMSG_SHAPE_END_CHANGE"},
        {0x111, "REFMSG_TEXMAP_REMOVED"},
        {0x112, "REFMSG_FLAG_NODES_WITH_SEL_DEPENDENTS"},
        {0x120, "REFMSG_CONTAINED_SHAPE_POS_CHANGE"},
        {0x121, "REFMSG_CONTAINED_SHAPE_SEL_CHANGE"},
        {0x122, "REFMSG_CONTAINED_SHAPE_GENERAL_CHANGE"},
        {0x130, "REFMSG_SELECT_BRANCH"},
        {0x140, "REFMSG_MOUSE_CYCLE_STARTED"},
        {0x150, "REFMSG_MOUSE_CYCLE_COMPLETED"},
        {0x161, "REFMSG_CHECK_FOR_INVALID_BIND"},
        {0x162, "REFMSG_OBJECT_CACHE_DUMPED"},
        {0x170, "REFMSG_SFX_CHANGE"},
        {0x180, "REFMSG_OBJXREF_UPDATEMAT"},
        {0x181, "REFMSG_OBJXREF_UPDATECTRL"},
        {0x190, "REFMSG_OBJXREF_GETNODES"},
        {0x191, "REFMSG_CTRLXREF_GETNODES"},
        {0x192, "REFMSG_MTLXREF_GETNODES"},
        {0x200, "REFMSG_OBJECT_REPLACED"},
        {0x210, "REFMSG_NODE_WIRECOLOR_CHANGED"},
        {0x211, "REFMSG_NUM_SUBOBJECTTYPES_CHANGED"},
        {0x220, "REFMSG_GET_NODE_HANDLE"},
        {0x230, "REFMSG_END_MODIFY_PARAMS"},
        {0x231, "REFMSG_BEGIN_MODIFY_PARAMS"},
        {0x232, "REFMSG_TAB_ELEMENT_NULLED"},
        {0x233, "REFMSG_NODE_HANDLE_CHANGED"},
        {0x234, "REFMSG_NODE_WSCACHE_UPDATED"},
        {0x235, "REFMSG_NODE_MATERIAL_CHANGED"},
        {0x236, "REFMSG_SUBANIM_NUMBER_CHANGED"},
        {0x237, "REFMSG_NODE_FLAGOMB_RENDER"},
        {0x238, "REFMSG_NODE_GI_PROP_CHANGED"},
        {0x239, "REFMSG_KEY_SELECTION_CHANGED"},
        {0x240, "REFMSG_NODE_RENDERING_PROP_CHANGED"},
        {0x241, "REFMSG_NODE_DISPLAY_PROP_CHANGED"},
        {0x250, "REFMSG_OVS_CUSTATTRIB_CHANGE"},
        {0x255, "REFMSG_NODE_PRE_DELETE"},
        {0x260, "REFMSG_LOCKED"},
        {0x261, "REFMSG_UNLOCKED"},
        {0x270, "REFMSG_OBJECT_DEFINITION_CHANGE_BEGIN"},
        {0x271, "REFMSG_OBJECT_DEFINITION_CHANGE_END"},
        {0x10000, "REFMSG_USER"},
};

}  // namespace

// For 0x50 the answer is "REFMSG_CHANGE", for 0x51 it is null, so a caller must test the result
// before printing it. The last row names 0x10000 alone: 0x10001 gives null as well.
const char* RefMessageName(RefMessage msg)
{
    // A linear search from the first row: 0x10 is found at once, while an unlisted number is
    // compared with every row.
    auto it = std::find_if(std::begin(kNames), std::end(kNames), [msg](const MessageName& m) { return m.msg == msg; });
    // The end iterator is no row, so it has to be ruled out before the name is read.
    return it != std::end(kNames) ? it->name : nullptr;
}
