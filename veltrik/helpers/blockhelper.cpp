/*
 * Forwards snapping of a block-based helper to the shared pivot snap.
 */
#include "helpers/blockhelper.h"

#include "helperdisplay.h"

void BlockHelperObject::Snap(TimeValue t, INode* inode, SnapInfo* snap, IPoint2* p, ViewExp* vpt)
{
    SnapHelperPivot(t, inode, snap, p, vpt);
}
