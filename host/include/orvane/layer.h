// Layers: named groups of nodes, each node in exactly one layer. Layers may nest (a parent layer); the layer "0"
// always exists and takes new nodes unless another layer is made current. Creating a layer, re-parenting it and
// moving a node between layers are undoable while theHold is holding. Layers are saved with the scene.
#pragma once

#include <orvane/base.h>

class INode;
class INodeTab;

class ILayer {
public:
    virtual ~ILayer() = default;
    virtual const MCHAR* GetName() const = 0;
    // Renames the layer; FALSE when another layer has that name (or the name is empty).
    virtual BOOL SetName(const MSTR& name) = 0;
    // Moves the node into this layer (out of its previous one). FALSE for null or a node not in the scene.
    virtual BOOL AddToLayer(INode* node) = 0;
    // The nodes of the layer, in the order they joined it.
    virtual int NumNodes() const = 0;
    virtual INode* GetNode(int i) const = 0;
    virtual void GetNodes(INodeTab& nodes) const = 0;
    // Parent layer: null for a top-level layer. FALSE when it would make a layer its own ancestor.
    virtual ILayer* GetParentLayer() const = 0;
    virtual BOOL SetParentLayer(ILayer* parent) = 0;
    virtual int GetNumOfChildLayers() const = 0;
    virtual ILayer* GetChildLayer(int i) const = 0;
    // Display state of the layer's nodes (kept on the layer; the nodes' own flags are not changed).
    virtual void Hide(bool onOff) = 0;
    virtual bool IsHidden() const = 0;
    virtual void Freeze(bool onOff) = 0;
    virtual bool IsFrozen() const = 0;
    virtual DWORD GetWireColor() const = 0;
    virtual void SetWireColor(DWORD colour) = 0;
};

class ILayerManager {
public:
    virtual ~ILayerManager() = default;
    virtual int GetLayerCount() const = 0;
    virtual ILayer* GetLayer(int i) const = 0;
    // The layer with that name (exact match), or null.
    virtual ILayer* GetLayer(const MSTR& name) const = 0;
    // A new layer with that name; null when the name is empty or taken.
    virtual ILayer* CreateLayer(const MSTR& name) = 0;
    // A new layer with a unique name "Layer001", "Layer002" ...; the name is written back.
    virtual ILayer* CreateLayer(MSTR& name, bool makeUnique) = 0;
    // Deletes an empty layer that has no child layers (never "0"). FALSE otherwise.
    virtual BOOL DeleteLayer(const MSTR& name) = 0;
    // The layer new nodes go into.
    virtual ILayer* GetCurrentLayer() const = 0;
    virtual BOOL SetCurrentLayer(const MSTR& name) = 0;
    // The layer "0".
    virtual ILayer* GetRootLayer() const = 0;
    // The layer that holds the node (null for a node not in the scene).
    virtual ILayer* GetLayerOfNode(INode* node) const = 0;
};
