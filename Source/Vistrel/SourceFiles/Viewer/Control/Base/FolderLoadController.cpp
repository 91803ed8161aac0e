#include <Viewer/Control/Base/FolderLoadController.h>

#include <Libraries/Basics/FileSystem/Paths.h>

#include <boost/filesystem/operations.hpp>

namespace Vistrel::Viewer::Control::Base::detail {

bool pathExists(const std::wstring& path)
{
    return boost::filesystem::exists(Libraries::Basics::toFileSystemPath(path));
}

} // namespace Vistrel::Viewer::Control::Base::detail
