/*
 * Feeds one input to the verdict store in several roles: as a store's file that is loaded and
 * queried, as store bytes and marks parsed in memory, and as a file of marks next to a valid
 * store. The look-ups and the seeds build their entries with the same helper, so the key a run
 * asks for is one the seeds hold. The count a run answers separates input that was read as
 * something from input that was not.
 */
#include "VerdictStoreFuzz.h"

#include <Libraries/Materials/Files/MaterialVerdictStore.h>

#include <boost/filesystem/operations.hpp>

#include <fstream>
#include <string>

namespace lxfuzz {

namespace {

using Libraries::Materials::Files::MaterialVerdictStore;

// The file identity and checker text are fixed, so entries differ only by the arguments. After a
// change to a value here the seeds must be written again, or the look-ups in runVerdictStore ask
// for an entry they no longer hold.
MaterialVerdictStore::Entry seedEntry(const std::string& path, const std::string& reads, bool admitted,
                                      long long storedNs)
{
    MaterialVerdictStore::Entry entry;
    entry.path = path;
    entry.reads = reads;
    entry.file.size = 94302;
    entry.file.modifiedNs = 1700000000123456789LL;
    entry.file.inode = 131077;
    entry.file.changedNs = 1700000000223456789LL;
    entry.checker = "1.5.1.0 45770832:0123456789abcdef 2048MB";
    entry.admitted = admitted;
    if (!admitted)
        entry.message = "The material file " + path + " stopped the file checker; it is not opened.";
    entry.storedNs = storedNs;
    return entry;
}

} // namespace

std::size_t runVerdictStore(const std::uint8_t* data, std::size_t size)
{
    const std::string path = writeScratchFile("verdictstore", ".verdicts", data, size);
    MaterialVerdictStore store(path);
    store.load();
    // Counted before the look-ups, so the result tells what load() took from the file.
    const std::size_t read = store.size();
    // The look-ups the gate makes: one that a seed holds, one that none does.
    const MaterialVerdictStore::Entry asked = seedEntry("/materials/a.wvf", "listing", true, 1);
    (void)store.find(asked.path, asked.reads, asked.file, asked.checker);
    (void)store.find("/materials/none.wvf", "listing", asked.file, asked.checker);
    // The same bytes under a tight bound, as a store of a small limit reads them.
    MaterialVerdictStore::Limits tight;
    // The second store seed has four entries, twice this bound, so it exceeds the limit without
    // any mutation.
    tight.entries = 2;
    tight.bytes = 4096;
    std::vector<MaterialVerdictStore::Entry> entries;
    // Built with an explicit length, so zero bytes in the input do not cut it short.
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    MaterialVerdictStore::parse(bytes, tight, entries);
    // The same bytes as the marks that a run which ended uncleanly left
    // beside a store (read when the store is first read), and parsed as
    // marks under the tight bound.
    std::vector<std::string> paths;
    // The flag is kept apart from the paths, since valid marks may name no file: with no store
    // entry read, those answer 1, and three paths answer 4.
    const bool marks = MaterialVerdictStore::parseMarks(bytes, MaterialVerdictStore::Limits(), paths);
    std::vector<std::string> tightPaths;
    MaterialVerdictStore::parseMarks(bytes, tight, tightPaths);
    const std::vector<MaterialVerdictStore::Entry> kept = {seedEntry("/materials/a.wvf", "listing", true, 1),
                                                           seedEntry("/materials/b.wvf", "listing", false, 2)};
    const std::string storeBytes = MaterialVerdictStore::serialize(kept);
    const std::string marked = writeScratchFile("verdictmarks", ".verdicts",
                                                reinterpret_cast<const std::uint8_t*>(storeBytes.data()),
                                                storeBytes.size());
    // Has to be written before the look-up below: the new store gets no load() call of its own, so
    // find() is the first to read.
    writeScratchFile("verdictmarks.verdicts-reading.1", ".fuzzed", data, size);
    MaterialVerdictStore beside(marked);
    (void)beside.find(asked.path, asked.reads, asked.file, asked.checker);
    // Marks count as read with their files (marks of none too).
    return read > 0 ? read : marks ? paths.size() + 1 : 0;
}

// The count is dropped, so input read as nothing also answers 0.
int fuzzVerdictStore(const std::uint8_t* data, std::size_t size)
{
    initialize();
    runVerdictStore(data, size);
    return 0;
}

const std::vector<Harness>& verdictStoreHarnesses()
{
    static const std::vector<Harness> all = {{"verdictstore", runVerdictStore}};
    return all;
}

std::size_t writeVerdictStoreSeeds(const std::string& folder)
{
    const boost::filesystem::path target = boost::filesystem::path(folder) / "verdictstore";
    // An ofstream does not create missing folders, so this comes before the first file.
    boost::filesystem::create_directories(target);
    const std::vector<std::vector<MaterialVerdictStore::Entry>> stores = {
        {seedEntry("/materials/a.wvf", "listing", true, 1)},
        {seedEntry("/materials/a.wvf", "listing", true, 1), seedEntry("/materials/b.wvf", "listing", false, 2),
         seedEntry("/materials/a.wvf", "load -1 gauss 0\n", true, 3),
         seedEntry("/materials/c.wvf", "load 1 plain 5\nPaint", false, 4)},
        {seedEntry("/materials/" + std::string(300, 'x') + ".wvf", "listing", false, 5)},
    };
    std::size_t written = 0;
    for (const auto& entries : stores) {
        // The running count also numbers the stores, 0 to 2; the marks below are numbered by their
        // own index, and the total comes to 6.
        std::ofstream((target / ("store-" + std::to_string(written) + ".verdicts")).string(), std::ios::binary)
            << MaterialVerdictStore::serialize(entries);
        ++written;
    }
    // Marks of files read under kept admissions, as the store writes them.
    const std::vector<std::vector<std::string>> marks = {
        {},
        {"/materials/a.wvf"},
        {"/materials/a.wvf", "/materials/b.wvf", "/materials/" + std::string(300, 'x') + ".wvf"},
    };
    for (std::size_t i = 0; i < marks.size(); ++i) {
        std::ofstream((target / ("marks-" + std::to_string(i) + ".marks")).string(), std::ios::binary)
            << MaterialVerdictStore::serializeMarks(marks[i]);
        ++written;
    }
    return written;
}

} // namespace lxfuzz
