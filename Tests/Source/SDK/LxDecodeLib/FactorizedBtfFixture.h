#pragma once
// A factorised BTF material written by factorized_btf_fixture.py (h5py and
// numpy), opened through the Wvf layer, with numpy's matrices, products and
// colour transform beside it.

#include <Wvf/WvfFile.h>
#include <Wvf/WvfMaterialNodes.h>
#include <Wvf/WvfRepresentationNodes.h>
#include <base/Logging.h>

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace btftest {

template <typename T>
std::vector<T> readRaw(const std::string& path)
{
    const std::string bytes = lxtest::readFileBytes(path);
    std::vector<T> v(bytes.size() / sizeof(T));
    std::memcpy(v.data(), bytes.data(), v.size() * sizeof(T));
    return v;
}

// The files factorized_btf_fixture.py wrote in this process, by kind and
// options ("dfmf views=2"), in a folder that lives as long as the process.
inline std::map<std::string, std::string>& writtenBtfFiles()
{
    static std::map<std::string, std::string> files;
    return files;
}

// Writes the fixtures of the given (kind, options) pairs not written yet, in
// one run of the script: Python and its numpy and h5py start once for all of
// them instead of once per fixture. A test that builds several BtfFiles names
// them here first; each BtfFile copies its file.
inline void writeBtfFiles(const std::vector<std::pair<std::string, std::string>>& fixtures)
{
    static lxtest::TempDir folder;
    static int runs = 0;
    std::string jobs;
    std::vector<std::pair<std::string, std::string>> pending;   // key, path
    for (const auto& [kind, options] : fixtures) {
        const std::string key = kind + " " + options;
        if (writtenBtfFiles().count(key) ||
            std::any_of(pending.begin(), pending.end(), [&](const auto& p) { return p.first == key; }))
            continue;
        const std::string path =
            folder.file("btf" + std::to_string(writtenBtfFiles().size() + pending.size()) + ".wvf");
        std::error_code ec;
        std::filesystem::create_directories(path + ".dir", ec);
        // The script's arguments, split at blanks as the shell split them.
        jobs += path + " " + key + "\n";
        pending.push_back({key, path});
    }
    if (pending.empty())
        return;
    const std::string script = lxtest::sourceDir() + "/Tests/Source/SDK/LxDecodeLib/factorized_btf_fixture.py";
    const std::string list = folder.file("jobs" + std::to_string(++runs) + ".txt");
    const std::string driver = folder.file("write_all.py");
    EXPECT_TRUE(lxtest::writeFileBytes(list, jobs));
    EXPECT_TRUE(lxtest::writeFileBytes(driver, "import runpy, sys\n"
                                               "script, jobs = sys.argv[1:3]\n"
                                               "for line in open(jobs):\n"
                                               "    sys.argv = [script] + line.split()\n"
                                               "    runpy.run_path(script, run_name='__main__')\n"));
    // The matrices are tiny: OpenBLAS threads would only cost their start.
    const auto r = lxtest::runCommand("OPENBLAS_NUM_THREADS=1 " + lxtest::pythonWithScience() + " " + driver + " " +
                                      script + " " + list);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    if (r.exitCode == 0)
        for (const auto& [key, path] : pending)
            writtenBtfFiles()[key] = path;
}

struct BtfFile {
    lxtest::TempDir dir;
    std::string path;
    std::unique_ptr<wvf::WvfFile> file;
    wvf::WvfChunkedDataNode* node = nullptr;

    // kind "dfmf" or "dpvf"; options as the script's key=value arguments.
    // A copy of the file the script wrote for them in this process, its own
    // to change; opened read-only when asked.
    BtfFile(const std::string& kind, const std::string& options, bool readOnly = false)
    {
        path = dir.file("btf.wvf");
        writeBtfFiles({{kind, options}});
        const auto written = writtenBtfFiles().find(kind + " " + options);
        if (written != writtenBtfFiles().end()) {
            std::error_code ec;
            std::filesystem::copy_file(written->second, path, ec);
            EXPECT_FALSE(ec) << ec.message();
            std::filesystem::copy(written->second + ".dir", path + ".dir", std::filesystem::copy_options::recursive,
                                  ec);
            EXPECT_FALSE(ec) << ec.message();
        }
        open(readOnly);
    }

    void open(bool readOnly)
    {
        node = nullptr;
        file.reset();
        file = std::make_unique<wvf::WvfFile>(std::wstring(path.begin(), path.end()), false, readOnly, false);
        wvf::WvfMaterialNode* material = file->material(0, true);
        node = material ? dynamic_cast<wvf::WvfChunkedDataNode*>(material->representation(0)) : nullptr;
        EXPECT_NE(node, nullptr);
    }

    std::vector<float> u(int channel, int chunk) const { return readRaw<float>(oracle("U", channel, chunk)); }
    std::vector<float> sxv(int channel, int chunk) const { return readRaw<float>(oracle("S", channel, chunk)); }
    // numpy's float16 of the spatial matrix, as raw bits.
    std::vector<std::uint16_t> sxvHalf(int channel, int chunk) const
    {
        return readRaw<std::uint16_t>(oracle("H", channel, chunk));
    }
    // numpy's U @ SxV.T in double: angular rows by texels.
    std::vector<double> product(int channel, int chunk) const
    {
        return readRaw<double>(oracle("P", channel, chunk));
    }
    // numpy's (Y, U, V) -> linear "sRGB,E" matrix, row-major, row vectors.
    std::vector<double> transform() const { return readRaw<double>(path + ".dir/T.bin"); }

private:
    std::string oracle(const char* what, int channel, int chunk) const
    {
        return path + ".dir/" + what + "_" + std::to_string(channel) + "_" + std::to_string(chunk) + ".bin";
    }
};

inline std::size_t countLogged(const base::logging::CaptureSink& sink, const std::string& text)
{
    std::size_t n = 0;
    for (const auto& r : sink.records())
        if (r.message.find(text) != std::string::npos)
            ++n;
    return n;
}

inline std::string allLogged(const base::logging::CaptureSink& sink)
{
    std::string s;
    for (const auto& r : sink.records())
        s += r.message + "\n";
    return s;
}

} // namespace btftest
