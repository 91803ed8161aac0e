#pragma once
// Meshes built in code: a UV sphere, an axis-aligned box and a square
// ground plane, each with normals, tangents and texture coordinates, and an
// OBJ writer for them. The rendering tests draw them, and the program's
// objects folder gets them as OBJ files.

#include <LUMERIX/mview/utils/SimpleTriMesh.h>

#include <base/Vector.h>

#include <string>

namespace meshbuilders {

using Mesh = LUMERIX::mview::SimpleTriMesh<float>;

// A unit sphere around the origin, normals exactly radial; the poles on z.
Mesh sphereMesh(int slices, int stacks);

// An axis-aligned box, faces counter-clockwise seen from outside, flat normals.
Mesh boxMesh(const base::Vector3f& lo, const base::Vector3f& hi);

// A square of side `size` in the x-y plane around the origin, facing +z
// (the viewer, as a flat sample), texture coordinates 0 to 1 over it.
Mesh planeMesh(float size);

// Writes positions, texture coordinates, normals and faces (v/vt/vn, 1-based)
// with numbers in the C locale whatever the user's, so that any reader takes
// them. Throws std::runtime_error when the file cannot be written.
void writeOBJ(const Mesh& mesh, const std::string& path, const std::string& comment);

} // namespace meshbuilders
