// The loaders that make scene objects of OBJ files.
#include <LUMERIX/mview/TriangleMeshObject.h>

#include <LUMERIX/mview/utils/OBJReader.h>

#include <LUMERIX/utils/core/StringUtils.h>

#include <boost/filesystem/operations.hpp>

#include <stdexcept>

namespace LUMERIX::mview {
namespace {

boost::filesystem::path toPath(const std::wstring& path)
{
    return boost::filesystem::path(utils::toNarrowString(path, utils::StringEncoding::Utf8));
}

void requireExisting(const boost::filesystem::path& path)
{
    // With the error_code overload a failed query does not throw by itself, so a missing file and
    // an unreadable status both end in the same runtime_error below.
    boost::system::error_code error;
    const boost::filesystem::file_status status = boost::filesystem::status(path, error);
    if (error || !boost::filesystem::exists(status))
        throw std::runtime_error("Cannot read " + path.string() + ": file not found");
}

// Shared last step of both loaders. It changes the mesh in place, and the flag picks between
// smooth normals with tangents in one call and face normals followed by tangents.
void finishNormals(SimpleTriMesh<float>& mesh, bool recomputeNormals)
{
    mesh.validateIndices(recomputeNormals, true);
    if (recomputeNormals) {
        mesh.computeSmoothNormalsAndTangents();
    } else {
        mesh.computeFaceNormals();
        mesh.computeTangents();
    }
}

} // namespace

void TriangleMeshObject::loadOBJ(const std::wstring& path, bool recomputeNormals)
{
    const boost::filesystem::path file = toPath(path);
    // Checked before m_mesh is touched, so a missing file throws and leaves the object as it was.
    requireExisting(file);
    mview::loadOBJ(path, m_mesh);
    finishNormals(m_mesh, recomputeNormals);
    setName(utils::toWideString(file.filename().string(), utils::StringEncoding::Utf8));
    m_sourcePath = path;
    // Runs only once the mesh has its final normals; the group loader keeps the same order.
    updateDerivedData();
    m_geometryChanged = true;
}

std::vector<std::shared_ptr<TriangleMeshObject>> loadTriangleMeshGroups(const std::wstring& path,
                                                                         bool recomputeNormals)
{
    const boost::filesystem::path file = toPath(path);
    requireExisting(file);
    const std::vector<TriMeshPtr> groups = loadOBJGroups(file);
    const std::wstring stem = utils::toWideString(file.stem().string(), utils::StringEncoding::Utf8);
    std::vector<std::shared_ptr<TriangleMeshObject>> objects;
    int counter = 1;
    for (const TriMeshPtr& group : groups) {
        finishNormals(*group, recomputeNormals);
        std::shared_ptr<TriangleMeshObject> object = createTriangleMeshObject();
        // Assigns from the group after its normals are finished, so the object's mesh receives
        // them too.
        object->mesh() = *group;
        object->setSourcePath(path);
        object->updateDerivedData();
        object->setGeometryChanged(true);
        // A lone group takes the file stem even if it has its own name. Otherwise the counter
        // advances only for unnamed groups: in box.obj, groups "", "lid", "" become "box 1",
        // "lid", "box 2".
        if (groups.size() == 1)
            object->setName(stem);
        else if (!group->name.empty())
            object->setName(utils::toWideString(group->name, utils::StringEncoding::AnsiCodePage));
        else
            object->setName(stem + L" " + std::to_wstring(counter++));
        objects.push_back(std::move(object));
    }
    return objects;
}

} // namespace LUMERIX::mview
