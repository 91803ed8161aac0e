/*
 * Feeds one input through the metadata definitions reader and then works the loaded set hard.
 * runDefinitions first parses the raw bytes as XML, writes them to a scratch file for the reader,
 * and passes the result to walk for the group tree and useDependencies for the dependency lists.
 * Both apply overrides to clones, so the loaded definitions are not the target of an override. The
 * counts they return add up to the harness's answer. The seed writer fills the folder named after
 * the harness.
 */
#include "DefinitionsFuzz.h"

#include <BuildPaths.h>

#include <Libraries/Materials/MetaData/WvfMetaDataDefinitionsReader.h>
#include <LUMERIX/utils/XmlDocWrapperClass.h>
#include <Wvf/document/WvfVariantType.h>

#include <boost/filesystem/operations.hpp>

#include <string>


namespace lxfuzz {
namespace {

using namespace Libraries::Materials::MetaData;

// Definitions of a group tree, each property's default asked for, and each
// one cloned and overridden by itself as a dependency override would be.
std::size_t walk(const WvfGroupDefinition& group, int depth)
{
    // The group counts itself, so a group with two plain properties and one list of an empty item
    // group gives 1 + 2 + 1 + 1 = 5.
    std::size_t used = 1;
    // Bounds the recursion on deeply nested input: a group at depth 301 still counts as 1, but its
    // properties, lists and children are left alone.
    if (depth > 300)
        return used;
    for (const auto& property : group.properties()) {
        ++used;
        (void)property->defaultValue();
        property->clone()->applyOverride(*property);
        if (const auto* structure = dynamic_cast<const WvfStructureDefinition*>(property.get()))
            used += structure->members().size();
    }
    for (const auto& list : group.lists())
        used += 1 + walk(*list->listItem(), depth + 1);
    for (const auto& child : group.groups())
        used += walk(*child, depth + 1);
    return used;
}

// Each value's list applied onto clones of the definitions it names, as the
// property tree applies a dependency.
std::size_t applyLists(const WvfDefinitionList& list, const WvfDefinitionList& base)
{
    std::size_t used = 0;
    for (const auto& definition : *list) {
        // Pairs by id with a full scan. A definition whose id is not in base overrides nothing yet
        // is still counted, and an id that base holds twice is overridden twice.
        for (const auto& original : *base)
            if (original->id() == definition->id())
                original->clone()->applyOverride(*definition);
        ++used;
    }
    return used;
}

std::size_t useDependencies(const WvfMetaDataDefinitions& set)
{
    std::size_t used = 0;
    for (const auto& [source, dependency] : set.dependencies()) {
        // Asked without a value, the dependency gives the list that serves as the base for each
        // value's overrides below.
        const WvfDefinitionList base = dependency->definitionsFor(std::nullopt);
        if (const auto* flags = dynamic_cast<const WvfBoolDependency*>(dependency.get())) {
            for (const auto& entry : flags->valueDefinitions())
                used += applyLists(dependency->definitionsFor(wvf::WvfVariantType(entry.first)), base);
        } else if (const auto* choices = dynamic_cast<const WvfEnumerationDependency*>(dependency.get())) {
            for (const auto& entry : choices->valueDefinitions())
                used += applyLists(dependency->definitionsFor(wvf::WvfVariantType(entry.first)), base);
        }
        used += dependency->affects(source) ? 1 : 0;
    }
    return used;
}

} // namespace

std::size_t runDefinitions(const std::uint8_t* data, std::size_t size)
{
    // Bytes that are no XML document at all are refused as a whole.
    try {
        LUMERIX::XmlDocWrapperClass::parse(reinterpret_cast<const char*>(data), static_cast<unsigned>(size), nullptr);
    } catch (const std::exception&) {
        return 0;
    }
    const std::string path = writeScratchFile("definitions", ".xml", data, size);
    WvfMetaDataDefinitionsPtr set;
    try {
        set = WvfMetaDataDefinitionsReader().readFile(std::wstring(path.begin(), path.end()));
    } catch (const std::exception&) {
        return 1;
    }
    // walk answers at least 1, so a loaded set gives 2 or more and the answer 1 stays reserved for
    // a refused document.
    return 1 + walk(*set->rootGroup(), 0) + useDependencies(*set) + set->dedicatedProperties().size() +
           (set->xmlText().empty() ? 0 : 1);
}

int fuzzDefinitions(const std::uint8_t* data, std::size_t size)
{
    initialize();
    runDefinitions(data, size);
    return 0;
}

const std::vector<Harness>& definitionsHarnesses()
{
    static const std::vector<Harness> all = {{"definitions", runDefinitions}};
    return all;
}

std::size_t writeDefinitionsSeeds(const std::string& folder)
{
    namespace fs = boost::filesystem;
    const fs::path target = fs::path(folder) / "definitions";
    fs::create_directories(target);
    const fs::path source(lxbuild::sourceDir());
    std::size_t written = 0;
    fs::copy_file(source / "Data/Wvf/Definitions/Standard.xml", target / "Standard.xml",
                  fs::copy_options::overwrite_existing);
    ++written;
    for (const auto& entry : fs::directory_iterator(source / "Tests/Libraries/Materials/MetaData/Failures")) {
        // The malformed fixture is no document at all; the XML harnesses cover those.
        if (entry.path().extension() != ".xml" || entry.path().filename() == "Malformed.xml")
            continue;
        // The prefix keeps a fixture that shares the name Standard.xml from overwriting the
        // program's own set copied above.
        fs::copy_file(entry.path(), target / ("failure-" + entry.path().filename().string()),
                      fs::copy_options::overwrite_existing);
        ++written;
    }
    return written;
}

} // namespace lxfuzz
