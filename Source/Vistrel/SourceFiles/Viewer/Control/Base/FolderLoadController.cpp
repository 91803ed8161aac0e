/*
 * Keeps the path check and the compiled file-name expression out of the controller template, which
 * uses them without naming a boost or std::regex type.
 */
#include <Viewer/Control/Base/FolderLoadController.h>

#include <Libraries/Basics/FileSystem/Paths.h>

#include <boost/filesystem/operations.hpp>

#include <regex>

namespace Vistrel::Viewer::Control::Base::detail {

bool pathExists(const std::wstring& path)
{
    return boost::filesystem::exists(Libraries::Basics::toFileSystemPath(path));
}

struct FileNamePattern::Compiled {
    std::wregex expression;
};

// An ill-formed pattern makes std::wregex throw std::regex_error out of this constructor.
FileNamePattern::FileNamePattern(const wchar_t* pattern)
    : m_compiled(std::make_unique<const Compiled>(
          Compiled{std::wregex(pattern, std::regex::ECMAScript | std::regex::icase)}))
{
}

// Defaulted here because unique_ptr needs the complete Compiled type to delete it.
FileNamePattern::~FileNamePattern() = default;

bool FileNamePattern::matches(const std::wstring& name) const
{
    return std::regex_match(name, m_compiled->expression);
}

} // namespace Vistrel::Viewer::Control::Base::detail
