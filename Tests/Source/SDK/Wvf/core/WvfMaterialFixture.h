#pragma once
// Material files built in the tests through our own node API: a fresh file
// with its materials collection, typed children, and the datasets that
// resources, operators and representations hold.

#include "WvfTestSupport.h"

#include <Wvf/WvfFile.h>
#include <Wvf/WvfNodes.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace wvftest {

// The version of a node that has none stored.
inline constexpr wvf::WvfVersion kUnset(-1, -1, -1);

struct MaterialFile {
    lxtest::TempDir dir;
    std::string path = dir.file("material.wvf");
    std::unique_ptr<wvf::WvfFile> file;

    explicit MaterialFile(bool lazy = false)
    {
        file = std::make_unique<wvf::WvfFile>(wide(path), true, false, lazy);
        EXPECT_TRUE(file->isOpen());
    }
    void reopen(bool readOnly, bool lazy)
    {
        file.reset();
        file = std::make_unique<wvf::WvfFile>(wide(path), false, readOnly, lazy);
        EXPECT_TRUE(file->isOpen());
    }
    wvf::WvfRegularNode* root() { return file->root(); }
    wvf::WvfMaterialNode* material(const std::string& name)
    {
        auto* all = file->materials(true);
        if (auto* m = all->member(name))
            return m;
        return all->createMaterialChild(name, false);
    }
};

// A child of class T, replacing what stood under the name.
template <class T>
T* add(wvf::WvfBaseNode* parent, const std::string& name)
{
    T* node = parent->createChildAs<T>(name, true);
    EXPECT_NE(node, nullptr) << name;
    return node;
}

inline bool writeFloats(wvf::WvfBaseNode* node, const std::string& name, const std::vector<float>& values,
                        std::vector<std::uint64_t> shape = {})
{
    if (shape.empty())
        shape = {values.size()};
    return node->writeFloatArray(name, values.data(), static_cast<int>(shape.size()), shape.data());
}

inline bool writeInts(wvf::WvfBaseNode* node, const std::string& name, const std::vector<std::int32_t>& values)
{
    const std::uint64_t dims[1] = {values.size()};
    return node->writeIntArray(name, values.data(), 1, dims);
}

inline bool writeScalarFloat(wvf::WvfBaseNode* node, const std::string& name, float value)
{
    return node->writeFloatArray(name, &value, 0, nullptr);
}

inline bool writeScalarInt(wvf::WvfBaseNode* node, const std::string& name, std::int32_t value)
{
    return node->writeIntArray(name, &value, 0, nullptr);
}

inline bool writeLocations(wvf::WvfBaseNode* op, const std::vector<std::string>& locations,
                           const std::string& name = "ResourceLocations")
{
    return op->writeAsciiStringList(name, locations);
}

inline void setVersion(wvf::WvfRepresentationNode* r, int major, int minor, int revision)
{
    r->setVersion(wvf::WvfVersion(major, minor, revision), false, false);
}

// A representation in the material's "com.orvex.Representations" at the next index.
template <class T>
T* addRepresentation(wvf::WvfMaterialNode* material)
{
    auto* node = dynamic_cast<T*>(material->representations(true)->appendRepresentation(T::staticTypeKey()));
    EXPECT_NE(node, nullptr);
    return node;
}

// A representation in a representation's "com.orvex.Operands" at the next index.
template <class T>
T* addOperand(wvf::WvfRepresentationNode* parent)
{
    auto* node = dynamic_cast<T*>(parent->operandsOrCreate(true)->appendRepresentation(T::staticTypeKey()));
    EXPECT_NE(node, nullptr);
    return node;
}

// A lookup operand that names `target` by the reference "LookupDestination".
inline wvf::WvfRepresentationLookupNode* addLookup(wvf::WvfRepresentationNode* parent,
                                                   wvf::WvfRepresentationNode* target)
{
    auto* lookup = addOperand<wvf::WvfRepresentationLookupNode>(parent);
    if (lookup) {
        EXPECT_TRUE(lookup->writeReference("LookupDestination", lookup->makeReference(target, false, true)));
    }
    return lookup;
}

// A resource lookup operator "channel" in the representation's resources.
inline wvf::WvfResourceLookupOperatorNode* addChannel(wvf::WvfRepresentationNode* r, const std::string& channel,
                                                      const std::vector<std::string>& locations)
{
    auto* op = add<wvf::WvfResourceLookupOperatorNode>(r->resources(true), channel);
    if (op) {
        EXPECT_TRUE(writeLocations(op, locations));
    }
    return op;
}

} // namespace wvftest
