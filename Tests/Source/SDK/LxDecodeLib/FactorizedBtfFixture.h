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

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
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

struct BtfFile {
    lxtest::TempDir dir;
    std::string path;
    std::unique_ptr<wvf::WvfFile> file;
    wvf::WvfChunkedDataNode* node = nullptr;

    // kind "dfmf" or "dpvf"; options as the script's key=value arguments.
    BtfFile(const std::string& kind, const std::string& options)
    {
        path = dir.file("btf.wvf");
        lxtest::runCommand("mkdir -p '" + path + ".dir'");
        const std::string script =
            lxtest::sourceDir() + "/Tests/Source/SDK/LxDecodeLib/factorized_btf_fixture.py";
        const auto r =
            lxtest::runCommand(lxtest::pythonWithScience() + " " + script + " " + path + " " + kind + " " + options);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        open(false);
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
