#pragma once
// Wavefront OBJ files into triangle meshes: positions (v), normals (vn,
// normalised on reading), texture coordinates (vt), faces (f, in any of the
// forms v, v/t, v/t/, v//n and v/t/n, fan-triangulated) and, for the group
// reader, groups (g). Everything else is ignored. Lines may be of any length
// and end in LF or CR LF; numbers are read without the user's locale.
//
// Differences from the classic line-wise reader of this format: long lines
// are read in full, every face with more than three corners is
// fan-triangulated whatever its form, blanks after the last corner are
// skipped, a corner that is not a number ends the face there (a face with
// fewer than three corners is dropped), and components missing from a v, vn
// or vt line read as 0.

#include <LUMERIX/mview/utils/SimpleTriMesh.h>

#include <boost/filesystem/path.hpp>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace LUMERIX::mview {

using TriMeshPtr = std::shared_ptr<SimpleTriMesh<float>>;

// The whole file as one mesh (groups ignored): empties the mesh, fills its
// arrays with 0-based indices (an index outside the file's entries of its
// kind becomes one that validateIndices finds out of range), computes the
// face normals ("TriMesh is empty" without positions) and the box. The name
// stays. A file that cannot be read reads as empty.
void loadOBJ(const std::wstring& path, SimpleTriMesh<float>& mesh);
void parseOBJ(const char* data, std::size_t size, SimpleTriMesh<float>& mesh);

// One mesh per group that has faces, in file order, each with only the
// entries it uses (numbered in ascending OBJ order) and named after its
// group. A face index that is neither -1 (absent) nor within the file's
// entries of its kind throws "Invalid vertex index", "Invalid normal index"
// or "Invalid texcoord index". A file that cannot be read gives no meshes.
std::vector<TriMeshPtr> loadOBJGroups(const boost::filesystem::path& path);
std::vector<TriMeshPtr> parseOBJGroups(const char* data, std::size_t size);

} // namespace LUMERIX::mview
