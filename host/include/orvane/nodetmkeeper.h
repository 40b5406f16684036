// Keeping nodes' world transforms over many times while an operation runs: a keeper, installed for the span of the
// operation (NodeTMKeeperScope), is asked by INode::GetNodeTM when the node's own cache (one time) misses, before the
// node evaluates, and is offered every transform a node then evaluates. An operation that asks the same nodes at
// many times over and over (writing a rig's keys node after node, each write reading its parents and targets at
// every key time) so evaluates each node once per time.
//
// Inputs and outputs: Find answers the matrix kept for a node at a time and the span it holds over, which the node
// then takes into its own cache and answers as if it had evaluated it; Offer hands over what a node evaluated (its
// matrix and span at that time); Dropped tells that a node's transform may have changed at every time.
// Rules:
//  - Dropped comes exactly where the node's own cache is dropped (a change message of its controller, of an
//    ancestor, of a constraint's target or a chain it follows; a new controller or parent; InvalidateTM) and when the
//    node is destroyed, also where its own cache was already dropped. A keeper must then forget every matrix of
//    that node. Nothing else tells it: a change made with reference messages off (or without a message) reaches no
//    keeper, so a keeper must not answer, nor keep, the matrices of the nodes such changes move while they are made.
//  - Find and Offer are not called for the root, nor while the node is being evaluated (a controller asking the
//    node's own transform).
//  - Without a keeper installed nothing changes: the node's cache hit costs what it did.
#pragma once

#include <orvane/interval.h>
#include <orvane/matrix3.h>

class INode;

class INodeTMKeeper {
public:
    virtual ~INodeTMKeeper() = default;
    // The world matrix kept for node at t, with its span in valid; null when none is kept (or the keeper will not
    // answer for node now).
    virtual const Matrix3* Find(INode* node, TimeValue t, Interval& valid) = 0;
    // node evaluated tm at t, holding over valid (which contains t).
    virtual void Offer(INode* node, TimeValue t, const Matrix3& tm, const Interval& valid) = 0;
    // node's transform may have changed (at any time), or node is being destroyed: forget its matrices.
    virtual void Dropped(INode* node) = 0;
};

// The keeper installed now, or null.
INodeTMKeeper* GetNodeTMKeeper();

// Installs keeper (may be null: none) for the lifetime of the scope; the one installed before is back afterwards.
class NodeTMKeeperScope {
public:
    explicit NodeTMKeeperScope(INodeTMKeeper* keeper);
    ~NodeTMKeeperScope();
    NodeTMKeeperScope(const NodeTMKeeperScope&) = delete;
    NodeTMKeeperScope& operator=(const NodeTMKeeperScope&) = delete;

private:
    INodeTMKeeper* previous;
};
