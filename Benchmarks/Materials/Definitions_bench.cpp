// DefinitionFiles: reading five generated definition files of about 500 KB
// each (groups of typed properties, enumerations, structures, lists, links,
// dedicated keys and dependencies). The baseline parses the same bytes into
// Xerces-C DOM documents with the reader's parser settings (validation
// always, namespaces, no external resources), reading the files as well;
// target: the reader at most 1.5x the baseline. (A set writes its document
// back as text only when first asked for it; that is not measured here.)

#include <Libraries/Materials/MetaData/WvfMetaDataDefinitionsReader.h>
#include <LUMERIX/utils/XercesSupport.h>

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include <benchmark/benchmark.h>

#include "BenchScratch.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Also the number of sets the reader must return for its run to count as complete.
constexpr int kFiles = 5;
// A lower limit of 512,000 bytes, not an exact size: definitionFile tests it between groups only
// and then adds the closing sections.
constexpr std::size_t kFileBytes = 500 * 1024;

lxbench::Scratch& scratch()
{
    // Lives until the program ends, so the generated files serve both benchmarks.
    static lxbench::Scratch s("definitions-bench-");
    return s;
}

// Builds an enumeration property whose values are v0 to v(values - 1). The extra text goes
// verbatim into the opening tag, so it must be empty or start with a space, and nothing is
// escaped.
std::string enumeration(const std::string& id, int values, const std::string& extra)
{
    std::string text = "      <Property ID=\"" + id + "\" DisplayName=\"Choice " + id +
                       "\" DataType=\"Enumeration\" WvfProperty=\"" + id + "\"" + extra + ">\n";
    for (int v = 0; v < values; ++v)
        text += "        <Value DisplayName=\"Value " + std::to_string(v) + "\" WvfValue=\"v" + std::to_string(v) +
                "\"/>\n";
    return text + "      </Property>\n";
}

// One definition file of at least kFileBytes: groups of about forty
// definitions each, until the size is reached; the dependencies and
// dedicated keys of the first group at the end.
std::string definitionFile(int file)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MetaDataDefinitions ID=\"Bench" +
                       std::to_string(file) + "\" DisplayName=\"Bench\" WvfNode=\"MetaData\">\n  <Properties>\n";
    int group = 0;
    while (text.size() < kFileBytes) {
        // Every ID in a group starts with this prefix, which keeps IDs unique within a file. They
        // do repeat from file to file, where only the root ID differs.
        const std::string g = "G" + std::to_string(group);
        text += "    <Group ID=\"" + g + "\" DisplayName=\"Group " + g + "\" WvfNode=\"" + g + "\">\n";
        for (int i = 0; i < 6; ++i) {
            // One letter is added per data type, so the fourth round of group 0 yields G0_3S,
            // G0_3I, G0_3D, G0_3B and G0_3E. The links and dependencies further down rebuild these
            // names and must follow any change made here.
            const std::string p = g + "_" + std::to_string(i);
            text += "      <Property ID=\"" + p + "S\" DisplayName=\"Text " + p +
                    "\" Description=\"A text property of the benchmark\" DataType=\"String\" WvfProperty=\"" + p +
                    "S\" MaxLength=\"128\" Required=\"false\" Editable=\"true\"/>\n";
            text += "      <Property ID=\"" + p + "I\" DisplayName=\"Number " + p + "\" DataType=\"Integer\" "
                    "WvfProperty=\"" + p + "I\" MinValue=\"0\" MaxValue=\"255\" DefaultValue=\"7\" StepSize=\"1\"/>\n";
            text += "      <Property ID=\"" + p + "D\" DisplayName=\"Decimal " + p + "\" DataType=\"Decimal\" "
                    "WvfProperty=\"" + p + "D\" MinValue=\"-1.5\" MaxValue=\"1e3\" DefaultValue=\"0.25\" "
                    "Decimals=\"1\"/>\n";
            text += "      <Property ID=\"" + p + "B\" DisplayName=\"Flag " + p + "\" DataType=\"Boolean\" "
                    "WvfProperty=\"" + p + "B\" DefaultValue=\"yes\" TrueText=\"On\" FalseText=\"Off\"/>\n";
            // The default has to be one of the generated values; with six of them, v0 to v5 exist.
            text += enumeration(p + "E", 6, " DefaultValue=\"v2\"");
        }
        text += "      <Property ID=\"" + g + "T\" DisplayName=\"Time\" DataType=\"DateTime\" WvfProperty=\"" + g +
                "T\" UseCurrentAsDefault=\"true\"/>\n";
        // Links to the integer property of the first round in the same group, so the target always
        // exists.
        text += "      <Property ID=\"" + g + "L\" DisplayName=\"Linked\" DataType=\"Integer\" WvfProperty=\"" + g +
                "L\" LinkedProperty=\"" + g + "_0I\"/>\n";
        // UnitID names the enumeration appended below as a child of this structure; the two IDs
        // have to stay the same.
        text += "      <Structure ID=\"" + g + "Size\" DisplayName=\"Size\" WvfProperty=\"Size\" UnitID=\"" + g +
                "Unit\">\n        <Property ID=\"" + g + "W\" DataType=\"Decimal\" WvfProperty=\"Width\"/>\n"
                "        <Property ID=\"" + g + "H\" DataType=\"Decimal\" WvfProperty=\"Height\"/>\n";
        text += enumeration(g + "Unit", 4, "");
        text += "      </Structure>\n";
        // DefaultProperty refers to the first of the two properties declared inside the item.
        text += "      <List ID=\"" + g + "List\" WvfNode=\"" + g + "/Items\">\n        <ListItem DefaultProperty=\"" +
                g + "N\">\n          <Property ID=\"" + g + "N\" WvfProperty=\"Name\"/>\n          <Property ID=\"" +
                g + "V\" DataType=\"Decimal\" WvfProperty=\"Value\"/>\n        </ListItem>\n      </List>\n";
        text += "    </Group>\n";
        ++group;
    }
    // These IDs can be fixed text because the loop above runs at least once: the header alone is
    // far below the size limit, so group 0 is always there.
    text += "  </Properties>\n  <DedicatedProperties>\n    <Approved ID=\"G0_0B\"/>\n    <MaterialName ID=\"G0_0S\"/>\n"
            "    <SubMaterialsList ID=\"G0List\"/>\n  </DedicatedProperties>\n  <Dependencies>\n";
    // Every fourth group gets two dependencies, both driven by properties of its second round.
    for (int g = 0; g < group; g += 4) {
        const std::string p = "G" + std::to_string(g) + "_1";
        text += "    <Dependency SourceID=\"" + p + "B\">\n      <SourceValue WvfValue=\"true\">\n        <Property ID=\"" +
                p + "S\" Visible=\"true\"/>\n      </SourceValue>\n      <SourceValue WvfValue=\"false\">\n"
                "        <Property ID=\"" + p + "S\" Visible=\"false\"/>\n        <Group ID=\"G" +
                std::to_string(g + 1 < group ? g + 1 : g) + "\" Visible=\"false\"/>\n      </SourceValue>\n"
                "    </Dependency>\n";
        // Selecting v0 changes the default of the integer property to 3, which lies within its
        // range of 0 to 255.
        text += "    <Dependency SourceID=\"" + p + "E\" ApplyDefaultValues=\"true\">\n      <SourceValue WvfValue=\"v0\">"
                "\n        <Property ID=\"" + p + "I\" DefaultValue=\"3\"/>\n      </SourceValue>\n    </Dependency>\n";
    }
    return text + "  </Dependencies>\n</MetaDataDefinitions>\n";
}

const std::string& folder()
{
    // The initialiser runs once, at the first call. Both benchmarks call this function before
    // their loops, so generating and writing the files is not measured.
    static const std::string path = [] {
        const std::string dir = scratch().file("definitions");
        std::filesystem::create_directories(dir);
        for (int f = 0; f < kFiles; ++f) {
            const std::string text = definitionFile(f);
            std::FILE* file = std::fopen((dir + "/set" + std::to_string(f) + ".xml").c_str(), "wb");
            // A file cut short would no longer be well-formed XML and would spoil both
            // measurements, so the program stops at once.
            if (!file || std::fwrite(text.data(), 1, text.size(), file) != text.size())
                std::abort();
            std::fclose(file);
        }
        return dir;
    }();
    return path;
}

std::string readBytes(const std::string& path)
{
    std::string bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        std::abort();
    char buffer[65536];
    std::size_t n = 0;
    // Reads blocks of 64 KB until nothing more arrives; the last block is usually shorter, which
    // is why n and not the buffer size is appended. A file of 512,000 bytes takes eight blocks.
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, n);
    std::fclose(file);
    return bytes;
}

// What the baseline does once: every file read and parsed into a DOM.
std::size_t parseAll(const std::string& dir)
{
    std::size_t bytes = 0;
    for (int f = 0; f < kFiles; ++f) {
        const std::string text = readBytes(dir + "/set" + std::to_string(f) + ".xml");
        // A fresh parser for each file: it owns its document, so the tree is freed at the end of
        // every round and the cost of freeing is part of the baseline.
        XERCES_CPP_NAMESPACE::XercesDOMParser parser;
        parser.setValidationScheme(XERCES_CPP_NAMESPACE::XercesDOMParser::Val_Always);
        parser.setDoNamespaces(true);
        LUMERIX::utils::forbidExternalResources(parser);
        // The default handler ignores warnings and validation errors but throws on a fatal error.
        // Definitions without a grammar therefore still parse to the end, while malformed XML does
        // not pass unnoticed.
        XERCES_CPP_NAMESPACE::HandlerBase errors;
        parser.setErrorHandler(&errors);
        // The final false leaves the buffer with the caller. The parser reads straight from text,
        // which must stay alive and unchanged until parse returns.
        XERCES_CPP_NAMESPACE::MemBufInputSource source(reinterpret_cast<const XMLByte*>(text.data()), text.size(),
                                                      "bench", false);
        parser.parse(source);
        benchmark::DoNotOptimize(parser.getDocument()->getDocumentElement());
        bytes += text.size();
    }
    return bytes;
}

void DefinitionFiles_baseline(benchmark::State& state)
{
    const std::string& dir = folder();
    // Xerces has to be initialised before the first parser is constructed; doing it here also
    // keeps it out of the measured loop.
    LUMERIX::utils::initializeXercesOnce();
    std::size_t bytes = 0;
    for (auto _ : state)
        bytes += parseAll(dir);
    // The sum runs over all iterations, as the library divides it by the total time to get a rate.
    // One iteration adds at least 5 × 512,000 = 2,560,000 bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(DefinitionFiles_baseline)->Name("DefinitionFiles/baseline")->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Besides its own time, the reader's time over the baseline's with the two
// interleaved iteration by iteration (ratio_interleaved), which a busy machine
// disturbs less than two benchmarks run one after the other.
void DefinitionFiles_readAll(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const std::string& dir = folder();
    // Widens character by character, which is correct for ASCII paths only.
    const std::wstring wide(dir.begin(), dir.end());
    LUMERIX::utils::initializeXercesOnce();
    Clock::duration reader{};
    Clock::duration baseline{};
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        auto sets = Libraries::Materials::MetaData::WvfMetaDataDefinitionsReader().readAll(wide);
        // The count is taken before the sets are released below, but judged only after the clock
        // has been read.
        const bool complete = sets->size() == static_cast<std::size_t>(kFiles);
        benchmark::DoNotOptimize(sets);
        sets.reset();   // the baseline frees its documents too
        reader += Clock::now() - start;
        if (!complete) {
            state.SkipWithError("not every file was read");
            // SkipWithError does not leave the loop by itself.
            break;
        }
        // The baseline pass must not count towards this benchmark's own time, so the library's
        // timer is paused while the separate clock measures the pass.
        state.PauseTiming();
        const Clock::time_point parseStart = Clock::now();
        parseAll(dir);
        baseline += Clock::now() - parseStart;
        state.ResumeTiming();
    }
    // Stays zero when the very first read was incomplete, and the ratio is then left out instead
    // of dividing by zero. With 30 ms for the reader and 24 ms for the baseline per iteration it
    // would be 1.25, within the target of 1.5.
    if (baseline.count() > 0)
        state.counters["ratio_interleaved"] =
            std::chrono::duration<double>(reader).count() / std::chrono::duration<double>(baseline).count();
}
BENCHMARK(DefinitionFiles_readAll)->Name("DefinitionFiles/readAll")->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
