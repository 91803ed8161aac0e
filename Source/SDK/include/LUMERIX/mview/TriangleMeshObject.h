#pragma once
// The engine's one concrete scene object: a triangle mesh with the data
// derived from it, its two GL buffers (44-byte interleaved vertices: position,
// normal, tangent, texture coordinate; and 32-bit triangle indices), drawing
// as triangles or tessellation patches, back-to-front sorting for transparent
// materials, ray and texture-coordinate queries, and the mesh block of scene
// files. Registered under the class key "TriMesh".
//
// GL names rule: every GL name (texture, buffer, frame or render buffer,
// shader, program) is deleted on a thread where the context it was made in (or
// one sharing its objects) is current, whether by a release call or by a
// destructor; debug builds log and assert a missing context in the
// destructors that delete names.
// Here: releaseGL and the destructor delete the two buffers.

#include <LUMERIX/mview/SceneObject.h>
#include <LUMERIX/mview/utils/SimpleTriMesh.h>
#include <LUMERIX/mview/utils/VertexBufferObject.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace LUMERIX::mview {

// Floats per interleaved vertex and their byte offsets.
constexpr int kVertexFloats = 11;
constexpr int kVertexStride = 44;

class TriangleMeshObject : public SceneObject {
public:
    struct SortRecord {
        float depth = 0.0f;
        base::Vector3f centroid;
        std::uint32_t indices[3] = {0, 0, 0};
    };

    TriangleMeshObject();
    ~TriangleMeshObject() override;

    SceneObject* clone() const override;
    bool intersect(const Ray& ray, SurfacePoint& hit, float tMin, float tMax) const override;
    bool locateTexCoord(SurfacePoint& point, bool allowOutside) const override;
    void getTexCoordBoundingBox(base::Vector3f& min, base::Vector3f& max) const override;
    const BoundingBox& getLocalBoundingBox() const override { return m_localBounds; }
    void prePrepare(const RenderSettings&, Scene&, utils::ProgressListener*) override {}
    void prepare(const RenderSettings& settings, Scene& scene, utils::ProgressListener* progress) override;
    void draw(bool depthOnly, bool noTessellation) override;
    void drawTransparent(const Scene& scene, const Camera& camera) override;
    void releaseGL() override;
    // The base block, then the mesh block (version 2 written; 1 and 2 read).
    // Every array count is bounded and every index triple checked before the
    // mesh changes.
    void writeBlock(std::ostream& out, utils::ProgressListener* progress) const override;
    void readBlock(std::istream& in, utils::ProgressListener* progress) override;

    // Box, texture-coordinate box and millimetres per unit from the mesh.
    void updateDerivedData();
    // Fills the object from an OBJ file; throws "Cannot read <path>: file
    // not found" for a missing file and the mesh's errors for a bad one.
    void loadOBJ(const std::wstring& path, bool recomputeNormals);

    SimpleTriMesh<float>& mesh() noexcept { return m_mesh; }
    const SimpleTriMesh<float>& mesh() const noexcept { return m_mesh; }
    const std::wstring& sourcePath() const noexcept { return m_sourcePath; }
    void setSourcePath(const std::wstring& path) { m_sourcePath = path; }
    bool geometryChanged() const noexcept { return m_geometryChanged; }
    void setGeometryChanged(bool changed) noexcept { m_geometryChanged = changed; }
    const std::vector<std::uint32_t>& drawIndices() const noexcept { return m_drawIndices; }
    const std::vector<SortRecord>& sortRecords() const noexcept { return m_sortRecords; }
    const VertexBufferObject& vertexBuffer() const noexcept { return m_vertexBuffer; }
    const VertexBufferObject& indexBuffer() const noexcept { return m_indexBuffer; }

    // The interleaved vertices and the triangle indices the GL buffers get.
    static void buildInterleaved(const SimpleTriMesh<float>& unified, std::vector<float>& vertices,
                                 std::vector<std::uint32_t>& indices);

private:
    BoundingBox m_localBounds = BoundingBox::empty();
    bool m_geometryChanged = false;
    base::Vector3f m_texCoordBoundsMin;
    base::Vector3f m_texCoordBoundsMax;
    std::wstring m_sourcePath;
    SimpleTriMesh<float> m_mesh;
    VertexBufferObject m_vertexBuffer;
    VertexBufferObject m_indexBuffer;
    std::vector<std::uint32_t> m_drawIndices;
    std::vector<SortRecord> m_sortRecords;
};

std::shared_ptr<TriangleMeshObject> createTriangleMeshObject();

// One object per group of an OBJ file (see loadOBJGroups): named after the
// file's stem when there is one group, else after the group or "<stem> <n>".
std::vector<std::shared_ptr<TriangleMeshObject>> loadTriangleMeshGroups(const std::wstring& path,
                                                                         bool recomputeNormals);

} // namespace LUMERIX::mview
