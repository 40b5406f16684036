// The plain nodes motion import makes for bones and figure parts: a point helper in the scene, or null (with no
// object left behind) when the node cannot be made.
#pragma once

#include <orvane/core.h>
#include <orvane/node.h>
#include <orvane/object.h>
#include <orvane/stdobjects.h>

namespace OrvaneSDK {

inline INode* NewPointNode(Interface* ip)
{
    auto* obj = static_cast<Object*>(ip->CreateInstance(HELPER_CLASS_ID, POINTHELP_CLASS_ID));
    INode* node = obj ? ip->CreateObjectNode(obj) : nullptr;
    if (!node && obj)
        obj->DeleteThis();
    return node;
}

}  // namespace OrvaneSDK
