// What a parameter block's tables do beyond the block's own interface: entries put in another order, and tables
// that list a node at most once.
#pragma once

#include <orvane/paramblock.h>

#include <vector>

namespace OrvaneSDK {

// Puts the entries of tab `id` of pb in another order: entry j takes the entry that stood at order[j] (order holds
// each number below the count once; else FALSE and nothing changes). Whole entries move (value, controller,
// reference, watch and the name the undo records know them by), so that the records of earlier steps find each
// entry where it went; the accessor's Set hears each entry that moved. Recorded while holding: its undo and redo put
// back the order of the entries it moved that are still in the table, among the places they hold then.
BOOL ReorderTab(IParamBlock2& pb, ParamID id, const std::vector<int>& order);

// Parameter `id` of block `block` of the class of `cd` is a node table that lists each node, and the empty entry, at
// most once (its holder refuses a repeat): an entry that an undo or redo puts back for a node, or empty, that another
// entry of the table lists already leaves again, as its node's deletion would take it (docs/paramblock.md, "Undo,
// saving, cloning"). Other node tables may list a node on purpose more than once (a space switch back to an earlier
// target). Said once per class, where its block is declared.
void ListNodesOnce(ClassDesc2* cd, BlockID block, ParamID id);
bool ListsNodesOnce(const ParamBlockDesc2* desc, ParamID id);

}  // namespace OrvaneSDK
