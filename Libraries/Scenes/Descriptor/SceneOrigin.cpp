/*
 * Supplies copying and comparison for file origins; the comparison goes by path alone, so two
 * descriptors of one file match even when their write times differ.
 */
#include <Libraries/Scenes/Descriptor/SceneOrigin.h>

#include <Libraries/Basics/FileSystem/Paths.h>

namespace Libraries::Scenes::Descriptor {

SceneOrigin::~SceneOrigin() = default;

FileSceneOrigin::FileSceneOrigin(std::wstring path, boost::posix_time::ptime lastWriteTime)
    : SceneOrigin(kFileOrigin), m_path(std::move(path)), m_lastWriteTime(lastWriteTime)
{
}

FileSceneOrigin::~FileSceneOrigin() = default;

std::shared_ptr<SceneOrigin> FileSceneOrigin::clone() const
{
    return std::make_shared<FileSceneOrigin>(*this);
}

bool FileSceneOrigin::isEqual(const SceneOrigin* other) const
{
    if (!other || other->originType() != originType())
        return false;
    // The cast is checked as well, since any subclass could pass the same type number to the base
    // constructor.
    const auto* file = dynamic_cast<const FileSceneOrigin*>(other);
    return file && Basics::comparePaths(m_path, file->m_path);
}

} // namespace Libraries::Scenes::Descriptor
