#include <LUMERIX/utils/core/Error.h>

#include <boost/format.hpp>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string_view>

namespace LUMERIX::utils {

namespace {

// A path's components in lexical normal form: "." and empty components
// dropped, "name/.." folded. Views into the path, on the stack: raising an
// error costs no allocation beyond its text.
struct Components {
    static constexpr std::size_t kCapacity = 128;
    std::array<std::string_view, kCapacity> part;
    std::size_t count = 0;
    bool overflow = false; // deeper than kCapacity: the path is used as it is
};

Components normalComponents(std::string_view path)
{
    Components c;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view part = path.substr(start, end - start);
        const bool fold = part == ".." && c.count > 0 && c.part[c.count - 1] != "..";
        if (fold) {
            --c.count;
        } else if (!part.empty() && part != ".") {
            if (c.count == Components::kCapacity) {
                c.overflow = true;
                return c;
            }
            c.part[c.count++] = part;
        }
        start = end + 1;
    }
    return c;
}

// The components of the tree's root as this unit's compiler saw it: the
// build names every unit of a program from the same folder, so they share it.
const Components& treeRoot()
{
    static const Components root = [] {
        // This file's place in the tree.
        static const char* const kHere[] = {"Source", "SDK", "src", "LUMERIX", "LxUtilsLib", "core", "Error.cpp"};
        Components parts = normalComponents(__FILE__);
        const std::size_t n = sizeof kHere / sizeof kHere[0];
        if (parts.overflow || parts.count < n)
            return Components();
        for (std::size_t i = 0; i < n; ++i)
            if (parts.part[parts.count - n + i] != kHere[i])
                return Components();
        parts.count -= n;
        return parts;
    }();
    return root;
}

} // namespace

std::string sourcePathInTree(const char* compilerPath)
{
    const std::string_view path = compilerPath ? compilerPath : "";
    const Components parts = normalComponents(path);
    if (parts.overflow)
        return std::string(path);
    const bool absolute = !path.empty() && path[0] == '/';
    const Components& root = treeRoot();
    const bool rootAbsolute = __FILE__[0] == '/';
    std::size_t skip = 0;
    if (absolute == rootAbsolute && parts.count > root.count &&
        std::equal(root.part.begin(), root.part.begin() + root.count, parts.part.begin()))
        skip = root.count;
    const bool leadingSlash = absolute && skip == 0;
    std::size_t length = leadingSlash ? 1 : 0;
    for (std::size_t i = skip; i < parts.count; ++i)
        length += parts.part[i].size() + (i > skip ? 1 : 0);
    std::string out;
    out.reserve(length);
    if (leadingSlash)
        out += '/';
    for (std::size_t i = skip; i < parts.count; ++i) {
        if (i > skip)
            out += '/';
        out += parts.part[i];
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
