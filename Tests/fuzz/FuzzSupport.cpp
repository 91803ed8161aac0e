/*
 * Holds what the harnesses have in common: scratch files, the checker's time limit, the libraries'
 * start-up and the table of harnesses. An input enters through a fuzz body or the table, its run
 * function may put the bytes in a scratch file, and the reader under test opens that path. The
 * fuzz bodies call initialize() themselves; code that goes through the table has to call it first.
 * The path registry, the time limit and the once flag last for the whole process.
 */
#include "FuzzTargets.h"

#include <LUMERIX/utils/OpenExrImage.h>
#include <LUMERIX/utils/XmlDocWrapperClass.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace lxfuzz {
namespace {

// Scratch files of this process, removed when it ends normally. A crashed run
// leaves its file behind, which is what one wants to look at then.
class ScratchFiles {
public:
    ~ScratchFiles()
    {
        for (const auto& entry : m_paths)
            std::remove(entry.second.c_str());
    }
    std::string path(const std::string& key)
    {
        // The lock guards the map only, not the files. One key keeps one path, so the next input
        // of a harness replaces the file of the last one.
        std::lock_guard<std::mutex> lock(m_mutex);
        auto found = m_paths.find(key);
        if (found != m_paths.end())
            return found->second;
        // Process 1234 with the key "exr.exr" gets /dev/shm/lxfuzz-1234-exr.exr, so parallel
        // fuzzing processes do not overwrite each other's inputs.
        const std::string path = folder() + "/lxfuzz-" + std::to_string(::getpid()) + "-" + key;
        m_paths.emplace(key, path);
        return path;
    }

private:
    static std::string folder()
    {
        struct stat info {};
        if (::stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode) && ::access("/dev/shm", W_OK) == 0)
            return "/dev/shm";
        const char* tmp = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset; otherwise the path would start at the root folder.
        return tmp && *tmp ? std::string(tmp) : std::string("/tmp");
    }

    std::mutex m_mutex;
    std::map<std::string, std::string> m_paths;
};

ScratchFiles& scratchFiles()
{
    static ScratchFiles files;
    return files;
}

// Whether the file at `path` holds exactly these bytes.
bool holds(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    struct stat info {};
    // A different size settles the question without reading the file.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::size_t>(info.st_size) != size)
        return false;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    std::vector<std::uint8_t> content(size);
    // An empty file skips the read and compares equal; a short read counts as different, which
    // leads to a rewrite.
    const bool same = (size == 0 || std::fread(content.data(), 1, size, file) == size) &&
                      std::equal(content.begin(), content.end(), data);
    std::fclose(file);
    return same;
}

std::atomic<int> g_checkerTimeLimitMs{5000};

} // namespace

std::string writeScratchFile(const char* harness, const char* extension, const std::uint8_t* data, std::size_t size)
{
    const std::string path = scratchFiles().path(std::string(harness) + extension);
    if (holds(path, data, size))
        return path;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        std::abort();   // the harness cannot run at all: stop loudly rather than report nothing read
    if (size > 0 && std::fwrite(data, 1, size, file) != size)
        std::abort();
    std::fclose(file);
    return path;
}

void setCheckerTimeLimitMs(int ms) { g_checkerTimeLimitMs = ms; }

int checkerTimeLimitMs() { return g_checkerTimeLimitMs; }

void initialize()
{
    static std::once_flag once;
    // Threads that arrive during the first call wait until it has finished; later calls return at
    // once, so calling this for each input costs little.
    std::call_once(once, [] {
        scratchFiles();   // constructed first, so destroyed after every user
        LUMERIX::XmlDocWrapperClass::initializeXerces();
        LUMERIX::utils::initializeOpenEXR();
    });
}

const std::vector<Harness>& harnesses()
{
    static const std::vector<Harness> all = {
        {"wvf", runWvf},           {"exr", runExr},           {"image", runImage},
        {"xmlparser", runXmlParser}, {"xmldoc", runXmlDoc},   {"xmlheader", runXmlHeader},
        {"colormeta", runColorMeta}, {"camera", runCamera},   {"thumbnailcache", runThumbnailCache},
    };
    return all;
}

// The run function's count is dropped, because libFuzzer gives other return values a meaning of
// their own.
#define LX_FUZZ_BODY(name, run)                                 \
    int name(const std::uint8_t* data, std::size_t size)        \
    {                                                           \
        initialize();                                           \
        run(data, size);                                        \
        return 0;                                               \
    }
LX_FUZZ_BODY(fuzzWvf, runWvf)
LX_FUZZ_BODY(fuzzExr, runExr)
LX_FUZZ_BODY(fuzzImage, runImage)
LX_FUZZ_BODY(fuzzXmlParser, runXmlParser)
LX_FUZZ_BODY(fuzzXmlDoc, runXmlDoc)
LX_FUZZ_BODY(fuzzXmlHeader, runXmlHeader)
LX_FUZZ_BODY(fuzzColorMeta, runColorMeta)
LX_FUZZ_BODY(fuzzCamera, runCamera)
LX_FUZZ_BODY(fuzzThumbnailCache, runThumbnailCache)
#undef LX_FUZZ_BODY

} // namespace lxfuzz
