/*
 * Wide text is turned into a Boost path on entry, worked on there, and turned back on return.
 * Queries to the file system take an error code, so a missing or unreadable path becomes an
 * ordinary result instead of an exception. Normalising underlies both the executable's folder and
 * the splitting of paths, while the test for being inside a folder builds its own written and
 * link-resolved forms. Nothing is cached: the answers follow the disk at the time of the call.
 */
#include "PathOperations.h"

#include <base/Text/Strings.h>
#include <base/Text/Utf8.h>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <type_traits>

namespace fs = boost::filesystem;

namespace Libraries::Basics {
namespace {

// Text that encodes as it stands takes the short way out. Only after a failure is a copy made in
// which each bad value becomes U+FFFD, so one bad character does not cost the whole path.
std::string toUtf8Replacing(const std::wstring& text)
{
    std::string out;
    if (text::encodeUtf8(text, out))
        return out;
    std::wstring cleaned;
    cleaned.reserve(text.size());
    for (wchar_t ch : text) {
        // wchar_t may be signed; as unsigned, a negative value is large and falls under the first
        // test below.
        const auto cp = static_cast<std::make_unsigned_t<wchar_t>>(ch);
        cleaned.push_back(cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) ? static_cast<wchar_t>(0xFFFD) : ch);
    }
    text::encodeUtf8(cleaned, out);
    return out;
}

// Follows links, so a dangling link counts as missing here, unlike in statusReadable(). A status
// that cannot be read counts as missing too.
bool existsQuietly(const fs::path& path)
{
    boost::system::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    return status.type() != fs::status_error && status.type() != fs::file_not_found;
}

// Whether the file's status can be read at all (a dangling link counts).
bool statusReadable(const fs::path& path)
{
    boost::system::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    return status.type() != fs::status_error && status.type() != fs::file_not_found;
}

} // namespace

fs::path toFileSystemPath(const std::wstring& path)
{
    return fs::path(toUtf8Replacing(path));
}

std::wstring fromFileSystemPath(const fs::path& path)
{
    return toUtf16(path.string());
}

std::wstring executableDirectory()
{
    boost::system::error_code ec;
    const fs::path executable = fs::read_symlink("/proc/self/exe", ec);
    if (ec || executable.empty())
        return std::wstring();
    return normalizePath(fromFileSystemPath(executable.parent_path()));
}

// When the executable's folder is unknown, the result is the relative path alone.
std::wstring pathInExecutableDirectory(const std::wstring& relativePath)
{
    return fromFileSystemPath(toFileSystemPath(executableDirectory()) / toFileSystemPath(relativePath));
}

std::wstring joinPath(const std::wstring& folder, const std::wstring& name)
{
    return fromFileSystemPath(toFileSystemPath(folder) / toFileSystemPath(name));
}

// Meant to be put straight into a message: a failed conversion gives empty text rather than an
// exception.
std::wstring quotedPath(const std::wstring& path, bool fullPath)
{
    try {
        const std::wstring shown = fullPath ? path : fromFileSystemPath(toFileSystemPath(path).filename());
        return L" \"" + shown + L"\"";
    } catch (...) {
        return std::wstring();
    }
}

std::wstring normalizePath(const std::wstring& path)
{
    const fs::path p = toFileSystemPath(path);
    if (p.is_absolute()) {
        boost::system::error_code ec;
        // This needs the whole path to exist; on failure the path is handled below like a relative
        // one.
        const fs::path canonical = fs::canonical(p, ec);
        if (!ec)
            return fromFileSystemPath(canonical);
    }
    // A trailing separator shows up as a last element ".", so "docs/" becomes "docs". The parent
    // is taken once, and links and ".." stay as written.
    if (p.filename() == ".")
        return fromFileSystemPath(p.parent_path());
    return path;
}

std::wstring nativePath(const std::wstring& path)
{
    // The native separator is the slash already.
    return normalizePath(path);
}

std::vector<std::wstring> splitPath(const std::wstring& path)
{
    std::vector<std::wstring> elements;
    fs::path rest = toFileSystemPath(normalizePath(path));
    // Collects from the end towards the root: "/a/b" yields "b", "a", "/", which is reversed
    // afterwards.
    while (!rest.empty()) {
        elements.push_back(fromFileSystemPath(rest.filename()));
        const fs::path parent = rest.parent_path();
        // A path that is its own parent would keep this loop running forever.
        if (parent == rest)
            break;
        rest = parent;
    }
    std::reverse(elements.begin(), elements.end());
    // A root name followed by the root directory ("//host" then "/") is one
    // element, like the drive and its backslash elsewhere.
    if (elements.size() >= 2 && (elements[1] == L"/" || elements[1] == L"\\")) {
        elements[0] = fromFileSystemPath(toFileSystemPath(elements[0]) / toFileSystemPath(elements[1]));
        elements.erase(elements.begin() + 1);
    }
    return elements;
}

bool comparePaths(const std::wstring& a, const std::wstring& b)
{
    const fs::path pa = toFileSystemPath(a);
    const fs::path pb = toFileSystemPath(b);
    auto ia = pa.begin();
    auto ib = pb.begin();
    for (; ia != pa.end() && ib != pb.end(); ++ia, ++ib) {
        if (ia->native() != ib->native())
            return false;
    }
    // Both must be used up: for "/a" and "/a/b" the loop ends without a difference, but "b" is
    // left over.
    return ia == pa.end() && ib == pb.end();
}

namespace {

// The path without "." and ".." elements and without a trailing separator,
// links left as they are.
fs::path lexicalForm(const std::wstring& path)
{
    fs::path p = toFileSystemPath(path).lexically_normal();
    // Normalising can leave a last "." for a trailing separator. With it the folder would never
    // equal a parent reached by climbing in isBelow().
    while (p.filename_is_dot())
        p = p.parent_path();
    return p;
}

// The path with every link resolved, as far as it exists.
fs::path resolvedForm(const fs::path& path)
{
    boost::system::error_code ec;
    const fs::path resolved = fs::weakly_canonical(path, ec);
    return ec ? path : resolved;
}

// Climbs from the candidate through its parents and compares whole paths, so "/data2/x" is not
// below "/data". The candidate itself counts as a match, which is why isInsideFolder() passes the
// parent of the path in question.
bool isBelow(const fs::path& folder, fs::path candidate)
{
    while (!candidate.empty()) {
        if (candidate == folder)
            return true;
        const fs::path parent = candidate.parent_path();
        if (parent == candidate)
            break;
        candidate = parent;
    }
    return false;
}

} // namespace

// Inside when it is so as written or with the links resolved, on either side:
// a file reached through a link into the folder, or a folder reached through
// a link, still lies inside it.
bool isInsideFolder(const std::wstring& folder, const std::wstring& path)
{
    if (folder.empty() || path.empty())
        return false;
    const fs::path folderWritten = lexicalForm(folder);
    const fs::path folderResolved = resolvedForm(folderWritten);
    // The parent is taken before links are resolved. An entry of the folder that is itself a link
    // therefore counts as inside, wherever it points, and the folder is not inside itself.
    const fs::path parentWritten = lexicalForm(path).parent_path();
    const fs::path parentResolved = resolvedForm(parentWritten);
    for (const fs::path* f : {&folderWritten, &folderResolved})
        for (const fs::path* p : {&parentWritten, &parentResolved})
            if (isBelow(*f, *p))
                return true;
    return false;
}

// If the executable's folder cannot be found, isInsideFolder() gets an empty folder and says no,
// so every path that is not empty counts as outside.
bool isOutsideExecutableDirectory(const std::wstring& path)
{
    if (path.empty())
        return false;
    return !isInsideFolder(executableDirectory(), path);
}

bool isHiddenFile(const std::wstring& path)
{
    fs::path p = toFileSystemPath(path);
    if (!statusReadable(p))
        return true;
    // For "/a/.git/" the last element is "."; its parent gives the real name, ".git".
    if (p.filename() == ".")
        p = p.parent_path();
    const std::string name = p.filename().string();
    // The length test keeps a bare "." from counting as hidden, and ".." is excluded by name.
    return name.size() > 1 && name[0] == '.' && name != "..";
}

bool isSystemFile(const std::wstring& path)
{
    return !statusReadable(toFileSystemPath(path));
}

std::wstring localizedFilePath(const std::wstring& path, const std::wstring& language, const std::wstring& separator)
{
    std::vector<std::wstring> parts;
    boost::algorithm::split(parts, language, boost::algorithm::is_any_of(L"_"));

    const fs::path original = toFileSystemPath(path);
    const fs::path extension = original.extension();
    // Only the extension is dropped and the folder stays, so a suffix can be appended directly.
    const std::string stem = fs::path(original).replace_extension().string();

    // Each round uses the first k parts, the most specific first. With "guide.txt", "de_DE" and
    // the separator "_", k = 2 tries "guide_de_DE.txt" and k = 1 tries "guide_de.txt". A language
    // without an underscore has one part and gets one round.
    for (size_t k = parts.size(); k >= 1; --k) {
        std::wstring suffix;
        for (size_t i = 0; i < k; ++i)
            suffix += separator + parts[i];
        fs::path candidate(stem + toFileSystemPath(suffix).string());
        candidate.replace_extension(extension);
        if (existsQuietly(candidate))
            return fromFileSystemPath(candidate);
    }
    // Subfolders are tried only after all the suffixed names have failed, so "guide_de.txt" wins
    // over "de/DE/guide.txt".
    for (size_t k = parts.size(); k >= 1; --k) {
        fs::path candidate = original.parent_path();
        for (size_t i = 0; i < k; ++i)
            candidate /= toFileSystemPath(parts[i]);
        candidate /= original.filename();
        if (existsQuietly(candidate))
            return fromFileSystemPath(candidate);
    }
    // The fallback is returned without a look at whether it exists.
    return path;
}

} // namespace Libraries::Basics
