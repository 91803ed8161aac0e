// Listing a group that keeps its links in dense storage (a fractal heap with
// a name index and a creation-order index, as our files store any group of
// more than eight links): the order asked for, and a damaged heap block that
// fails cleanly whatever the process's heap held before.

#include "Hdf5Util.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <hdf5.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Link names in creation order, not in name order.
const std::vector<std::string> kNames = {"k", "b", "x", "a", "m", "c", "z", "d", "q", "e", "n", "f"};

// A file whose group /g holds kNames (hard links to groups of their own),
// created in that order, with creation order tracked and indexed.
void writeDenseGroup(const std::string& path)
{
    const hid_t access = H5Pcreate(H5P_FILE_ACCESS);
    H5Pset_libver_bounds(access, H5F_LIBVER_V18, H5F_LIBVER_V18);
    const hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, access);
    const hid_t groupProps = H5Pcreate(H5P_GROUP_CREATE);
    H5Pset_link_creation_order(groupProps, H5P_CRT_ORDER_TRACKED | H5P_CRT_ORDER_INDEXED);
    const hid_t group = H5Gcreate2(file, "g", H5P_DEFAULT, groupProps, H5P_DEFAULT);
    for (const std::string& name : kNames)
        H5Gclose(H5Gcreate2(group, name.c_str(), H5P_DEFAULT, groupProps, H5P_DEFAULT));
    H5Gclose(group);
    H5Pclose(groupProps);
    H5Fclose(file);
    H5Pclose(access);
}

std::vector<std::string> namesOf(const std::vector<wvf::hdf::ListedLink>& links)
{
    std::vector<std::string> names;
    for (const auto& link : links)
        names.push_back(link.name);
    return names;
}

// Lists /g of the file; throws what the listing throws.
std::vector<std::string> listGroup(const std::string& path, bool byCreationOrder)
{
    wvf::hdf::quiet();
    const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    if (file < 0)
        throw std::runtime_error("no file");
    const hid_t group = H5Gopen2(file, "g", H5P_DEFAULT);
    std::vector<std::string> names;
    try {
        names = namesOf(wvf::hdf::listLinks(group, byCreationOrder));
    } catch (...) {
        H5Gclose(group);
        H5Fclose(file);
        throw;
    }
    H5Gclose(group);
    H5Fclose(file);
    return names;
}

TEST(DenseLinkListing, LinksComeInCreationOrderOrInNameOrder)
{
    lxtest::TempDir dir;
    const std::string path = dir.file("dense.h5");
    writeDenseGroup(path);
    H5G_info_t info{};
    {
        const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
        const hid_t group = H5Gopen2(file, "g", H5P_DEFAULT);
        ASSERT_GE(H5Gget_info(group, &info), 0);
        H5Gclose(group);
        H5Fclose(file);
    }
    ASSERT_EQ(info.storage_type, H5G_STORAGE_TYPE_DENSE) << "the group this test needs";
    EXPECT_EQ(listGroup(path, true), kNames);
    std::vector<std::string> sorted = kNames;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(listGroup(path, false), sorted);
}

// One name in the group's heap block changed: the block fails its checksum,
// and the listing of the group stops there. In a process whose heap holds
// what earlier reads left (here: a pattern), HDF5 1.10 must not be handed
// memory it never wrote to free.
TEST(DenseLinkListing, ADamagedHeapBlockFailsTheListingWhateverTheHeapHeld)
{
    lxtest::TempDir dir;
    const std::string path = dir.file("damaged.h5");
    writeDenseGroup(path);
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The link message of "q": its one-byte name length, then the name.
    const std::size_t block = bytes.find("FHDB");
    ASSERT_NE(block, std::string::npos) << "the group's heap block";
    const std::size_t name = bytes.find(std::string("\x01q", 2), block);
    ASSERT_NE(name, std::string::npos);
    bytes[name + 1] = 'Q';
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    for (const bool byCreationOrder : {true, false}) {
        SCOPED_TRACE(byCreationOrder ? "by creation order" : "by name");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Memory as a process that has read other files may hand out:
            // every new block filled with a pattern (glibc's perturbation,
            // with its per-thread cache of freed blocks, which it does not
            // fill, emptied first and kept so; AddressSanitizer fills new
            // blocks of its own).
            mallopt(M_PERTURB, 0x5a);
            for (std::size_t size = 8; size <= 1032; size += 16)
                for (int i = 0; i < 8; ++i)
                    static_cast<void>(std::malloc(size) != nullptr);
            try {
                listGroup(path, byCreationOrder);
            } catch (const std::runtime_error&) {
                ::_exit(0);
            }
            ::_exit(1); // listed as if nothing were damaged
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_FALSE(WIFSIGNALED(status)) << "signal " << WTERMSIG(status);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the damage went unnoticed";
    }
}

} // namespace
