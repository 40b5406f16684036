/*
 * Gives out one shared CUIFrameMgr, built on the first call.
 */
#include <orvane/cuiframe.h>

CUIFrameMgr* GetCUIFrameMgr()
{
    static CUIFrameMgr manager;
    return &manager;
}
