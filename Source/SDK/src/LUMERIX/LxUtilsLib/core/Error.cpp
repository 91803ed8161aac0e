#include <LUMERIX/utils/core/Error.h>

#include <boost/format.hpp>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace LUMERIX::utils {

namespace {

// Lexical normal form: "." and empty components dropped, "name/.." folded.
std::vector<std::string> normalComponents(const std::string& path)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else
                parts.push_back(part);
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    return parts;
}

// The components of the tree's root as this unit's compiler saw it: the
// build names every unit of a program from the same folder, so they share it.
const std::vector<std::string>& treeRoot()
{
    static const std::vector<std::string> root = [] {
        // This file's place in the tree.
        static const char* const kHere[] = {"Source", "SDK", "src", "LUMERIX", "LxUtilsLib", "core", "Error.cpp"};
        std::vector<std::string> parts = normalComponents(__FILE__);
        const std::size_t n = sizeof kHere / sizeof kHere[0];
        if (parts.size() < n)
            return std::vector<std::string>();
        for (std::size_t i = 0; i < n; ++i)
            if (parts[parts.size() - n + i] != kHere[i])
                return std::vector<std::string>();
        parts.resize(parts.size() - n);
        return parts;
    }();
    return root;
}

} // namespace

std::string sourcePathInTree(const char* compilerPath)
{
    const std::string path = compilerPath ? compilerPath : "";
    const bool absolute = !path.empty() && path[0] == '/';
    std::vector<std::string> parts = normalComponents(path);
    const std::vector<std::string>& root = treeRoot();
    const bool rootAbsolute = __FILE__[0] == '/';
    std::size_t skip = 0;
    if (absolute == rootAbsolute && parts.size() > root.size() && std::equal(root.begin(), root.end(), parts.begin()))
        skip = root.size();
    std::string out = absolute && skip == 0 ? "/" : "";
    for (std::size_t i = skip; i < parts.size(); ++i) {
        if (i > skip)
            out += '/';
        out += parts[i];
    }
    return out;
}

std::string formatErrorText(const std::string& file, int line, const std::string& message)
{
    return (boost::format("EXCEPTION(%1$s:%2$d): %3$s") % file % line % message).str();
}

void throwRuntimeError(const std::string& file, int line, const std::string& message)
{
    throw std::runtime_error(formatErrorText(file, line, message));
}

void throwInvalidArgument(const std::string& file, int line, const std::string& message)
{
    throw std::invalid_argument(formatErrorText(file, line, message));
}

} // namespace LUMERIX::utils
