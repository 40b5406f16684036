// Polygon meshes in and out of the scene: Wavefront OBJ text read into and written from an MNMesh, importing an OBJ
// file as an editable-poly node, exporting the meshes of nodes, and undoable vertex edits of an editable-poly object.
//
// OBJ reading takes the vertex ("v x y z [w]") and face ("f a b c ...", each corner "v", "v/vt", "v//vn" or
// "v/vt/vn", 1-based, negative counting back from the last vertex read so far) statements; every other statement
// (normals, texture coordinates, groups, materials, comments) is passed over. A file is refused as a whole, with the
// line and the reason in the error text and the mesh untouched, when a vertex has fewer than three numbers or a
// coordinate that is not a finite float, or a face has fewer than three corners, an index that names no vertex, or
// the same vertex twice in a row. Lines may end in LF or CR LF.
//
// OBJ writing gives "v" lines (shortest text that reads back the same float) and "f" lines of 1-based indices, one
// "o name" group per mesh part, with vertex indices running on across parts. Files are written beside the target and
// renamed over it only when every byte was written: a failed write answers false and leaves the old file.
#pragma once

#include <orvane/base.h>
#include <orvane/matrix3.h>
#include <orvane/polymesh.h>

#include <cstddef>
#include <string>
#include <vector>

class INode;

namespace OrvaneSDK {

// Reads OBJ text. True on success (the mesh is replaced); false with error set (when given) otherwise.
bool ParseObjMesh(const char* data, std::size_t size, MNMesh& mesh, std::wstring* error = nullptr);
// Reads an OBJ file (files over 1 GiB are refused).
bool ReadObjMeshFile(const std::wstring& path, MNMesh& mesh, std::wstring* error = nullptr);

// One mesh of an OBJ file: its group name and its vertices carried by tm (when given).
struct ObjMeshPart {
    std::wstring name;
    const MNMesh* mesh = nullptr;
    const Matrix3* tm = nullptr;
};
// The OBJ text of the parts (parts without a mesh are passed over).
std::string FormatObjMesh(const std::vector<ObjMeshPart>& parts);
bool WriteObjMeshFile(const std::wstring& path, const std::vector<ObjMeshPart>& parts, std::wstring* error = nullptr);

// Reads an OBJ file into a new node holding an editable-poly object, named after the file's base name (made
// unique by the scene), at the origin. Null (with error) when the file cannot be read; the scene is then unchanged.
INode* ImportObjFile(const std::wstring& path, std::wstring* error = nullptr);
// Writes the meshes of the nodes as they are at t (the result of their pipelines, carried into world space by the
// nodes' object transforms), one group per node named after it. Nodes whose result is not an editable-poly object
// are passed over; false (with error) when none is left or the write failed.
bool ExportObjFile(const std::wstring& path, const std::vector<INode*>& nodes, TimeValue t,
                   std::wstring* error = nullptr);

// Moves vertex i of the object's mesh to p, with an undo record while the hold is holding, and tells the object's
// dependents (PART_GEOM). False (nothing changed) for a null object or an index outside the mesh.
bool SetPolyVertex(PolyObject* obj, int i, const Point3& p);
// Makes exactly the vertices of sel selected (MN_SEL), undoable like SetPolyVertex; dependents are told
// PART_SELECT. False for a null object.
bool SetPolyVertexSelection(PolyObject* obj, const BitArray& sel);

}  // namespace OrvaneSDK
