// DocumentLoad/<images>: loading the document of a material holding four
// single-channel float images, with a filter that reads nothing in full.
// The baseline's images are 256 x 256, the other's 4096 x 4096 (256 times the
// data); the element bound leaves both unread, so the two take about as long
// (target: at most 1.2x).

#include <Wvf/WvfFile.h>
#include <Wvf/WvfNodes.h>
#include <Wvf/document/WvfDocument.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class Scratch {
public:
    Scratch()
    {
        std::random_device rd;
        m_dir = fs::temp_directory_path() / ("wvf-doc-bench-" + std::to_string(rd()));
        fs::create_directories(m_dir);
    }
    ~Scratch()
    {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    std::string file(const std::string& name) const { return (m_dir / name).string(); }

private:
    fs::path m_dir;
};

Scratch& scratch()
{
    static Scratch s;
    return s;
}

std::wstring wide(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

// The file of a material "M" with four images of size x size floats in its
// resources, plus a few small metadata datasets; written once per size.
const std::string& materialFile(std::uint64_t size)
{
    static std::map<std::uint64_t, std::string> files;
    auto it = files.find(size);
    if (it != files.end())
        return it->second;
    const std::string path = scratch().file("material" + std::to_string(size) + ".wvf");
    {
        wvf::WvfFile file(wide(path), true, false, false);
        file.setCompressionLevel(1);
        auto* material = file.materials(true)->createMaterialChild("M", false);
        auto* resources = material ? material->resources(true) : nullptr;
        if (!resources)
            std::abort();
        std::vector<float> pixels(size * size);
        for (std::uint64_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<float>(i % size) / static_cast<float>(size);
        const std::uint64_t dims[2] = {size, size};
        for (int k = 0; k < 4; ++k) {
            auto* image = resources->createChildAs<wvf::WvfDataNode>("Image" + std::to_string(k), false);
            const float mm[1] = {10.0f};
            const std::uint64_t one[1] = {1};
            if (!image || !image->writeFloatArray("Data", pixels.data(), 2, dims) ||
                !image->writeFloatArray("WidthMM", mm, 1, one) || !image->writeWString("Type", L"Color"))
                std::abort();
        }
    }
    return files.emplace(size, path).first->second;
}

void loadDocument(benchmark::State& state, std::uint64_t size)
{
    const std::string& path = materialFile(size);
    wvf::WvfFile file(wide(path), false, true, true);
    wvf::WvfBaseNode* material = file.findNode("com.orvex.Materials/M");
    if (!material) {
        state.SkipWithError("material not found");
        return;
    }
    wvf::WvfDocLoadFilter filter;
    filter.readFully = [](wvf::WvfBaseNode*) { return false; };
    for (auto _ : state) {
        wvf::WvfDocument document(material, &filter, false);
        benchmark::DoNotOptimize(document.rootEntry());
    }
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::RegisterBenchmark("DocumentLoad/baseline", loadDocument, 256)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("DocumentLoad/images4096", loadDocument, 4096)->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
