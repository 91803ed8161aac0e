// The Wvf material's scene-file block: the whole Wvf file travels inside the
// scene file and is restored into a temporary file of the material's own.
#include <LUMERIX/mview/materials/WvfMaterial.h>

#include "EmbeddedFiles.h"

#include <LUMERIX/mview/utils/BinaryStream.h>

#include <LUMERIX/decode/SvbrdfCPU.h>
#include <LUMERIX/brdf/Svbrdf.h>
#include <LUMERIX/utils/core/Error.h>
#include <LUMERIX/utils/core/Progress.h>

#include <base/Paths/PathOperations.h>

#include <Wvf/WvfFile.h>
#include <Wvf/WvfString.h>
#include <Wvf/decoding/DecoderHandles.h>
#include <Wvf/resource/WvfItem.h>

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include <fstream>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <vector>

namespace LUMERIX::mview {

namespace {

const char* const kSourceName = "LxMviewLib\\materials\\WvfMaterial";
// Written after the base block, and readBlock refuses higher values, so a change to the layout
// below needs a higher number here.
constexpr std::uint32_t kWvfBlockVersion = 1;

// The error_code overload makes a failed query count as "no such file" instead of throwing. A
// directory also gives false.
bool fileExists(const std::wstring& path)
{
    boost::system::error_code ec;
    return !path.empty() && boost::filesystem::is_regular_file(Libraries::Basics::toFileSystemPath(path), ec);
}

} // namespace

std::wstring WvfMaterial::temporaryFolder()
{
    return embedded::folder();
}

std::wstring WvfMaterial::makeTemporaryFilePath(const std::wstring& name)
{
    return embedded::createFilePath(name);
}

std::uint64_t WvfMaterial::embeddedFileLimit() noexcept
{
    return embedded::limit();
}

void WvfMaterial::setEmbeddedFileLimit(std::uint64_t bytes) noexcept
{
    embedded::setLimit(bytes);
}

// Deletes the file only if this material created it. A failed removal is ignored and the flag is
// cleared either way, while sourcePath keeps its old text, so callers set or clear it afterwards.
void WvfMaterial::removeOwnedSourceFile()
{
    if (ownsSourceFile && !sourcePath.empty()) {
        boost::system::error_code ignored;
        boost::filesystem::remove(Libraries::Basics::toFileSystemPath(sourcePath), ignored);
    }
    ownsSourceFile = false;
}

// Leaves an existing source file alone, whoever owns it. Otherwise materialItem is written to a
// new temporary file that then belongs to this material.
void WvfMaterial::ensureSourceFile()
{
    if (fileExists(sourcePath))
        return;
    if (!materialItem) {
        // A missing decoder and a decoder of another type both end up as null here, so the one
        // test below covers both.
        decode::SvbrdfCPU* svbrdfCpu =
            cpuDecoder ? dynamic_cast<decode::SvbrdfCPU*>(cpuDecoder->decoder()) : nullptr;
        if (!svbrdfCpu || !svbrdfCpu->svbrdf())
            utils::throwRuntimeError(kSourceName, 190, "Material cannot be saved!");
        std::unique_ptr<wvf::resource::WvfRepresentationItem> representation(
            svbrdfCpu->svbrdf()->createRepresentationItem(false));
        auto item = std::make_shared<wvf::resource::WvfMaterialItem>(materialName);
        // release() ends the unique_ptr's ownership, so from here on the item has to answer for
        // the representation.
        item->addRepresentation(representation.release());
        materialItem = item;
    }
    // A file this material wrote before and lost is replaced by a new one.
    removeOwnedSourceFile();
    const std::wstring path = makeTemporaryFilePath(wvf::decodeNodeName(materialItem->materialName));
    sourcePath = path;
    ownsSourceFile = true;
    wvf::WvfFile file(path, true, false, false);
    materialItem->write(&file, materialItem->materialName, wvf::resource::EResourceWriteMode::Duplicate, false);
}

// Stores the base block, version, name, index, plain file size and compressed file, in that order.
// readBlock takes them back in the same order.
void WvfMaterial::writeBlock(std::ostream& out, utils::ProgressListener* progress) const
{
    if (progress) {
        utils::SubProgress sub(progress, 0.0, 0.01);
        Material::writeBlock(out, &sub);
    } else {
        Material::writeBlock(out, nullptr);
    }
    writeU32(out, kWvfBlockVersion);
    writeString(out, materialName);
    // An index of -1 is stored as 0xFFFFFFFF and becomes -1 again through the int32_t cast in
    // readBlock.
    writeU32(out, static_cast<std::uint32_t>(representationIndex));
    // Saving a material held only in memory gives it a file of its own,
    // which later saves reuse: part of its state, not of the block.
    const_cast<WvfMaterial*>(this)->ensureSourceFile();
    if (!fileExists(sourcePath))
        utils::throwRuntimeError(kSourceName, 203, "Source Wvf file moved or deleted.");
    const boost::filesystem::path source = Libraries::Basics::toFileSystemPath(sourcePath);
    boost::system::error_code ec;
    const std::uint64_t n = boost::filesystem::file_size(source, ec);
    if (ec || n == 0)
        utils::throwRuntimeError(kSourceName, 203, "Source Wvf file moved or deleted.");
    // The compressors count in 32 bits; refused before the file is read.
    if (n > 0xFFFFFFFFull)
        throw std::runtime_error("Block too large");
    std::vector<char> bytes(static_cast<std::size_t>(n));
    std::ifstream in(source.string(), std::ios::binary);
    in.read(bytes.data(), static_cast<std::streamsize>(n));
    // Catches a file that shrank or became unreadable after its size was taken.
    if (!in || static_cast<std::uint64_t>(in.gcount()) != n)
        throw std::runtime_error("IO error");
    // Halfway between the 0.01 that the base block ends at and 1.0.
    if (progress)
        progress->setProgress(0.505);
    // The compressed block records only its packed length, so the plain size has to go in front of
    // it for the reader.
    writeU64(out, n);
    writeCompressedBlock(out, bytes.data(), bytes.size());
    if (progress)
        progress->setProgress(1.0);
}

// Handles two layouts: from base version 4 on, a Wvf header with version, name and index follows
// the base block; older blocks go straight on to the file size.
void WvfMaterial::readBlock(std::istream& in, utils::ProgressListener* progress)
{
    // Blocks before the Wvf header took the material name from the base block.
    const std::istream::pos_type start = in.tellg();
    if (start == std::istream::pos_type(-1))
        throw std::runtime_error("IO error");
    // Only a peek: the stream is wound back afterwards so that Material::readBlock sees its block
    // from the start. This needs a seekable stream.
    const std::uint32_t baseVersion = readU32(in);
    std::string oldName;
    if (baseVersion < 4)
        readString(in, oldName);
    in.clear();
    in.seekg(start);
    if (!in)
        throw std::runtime_error("IO error");

    if (progress) {
        utils::SubProgress sub(progress, 0.0, 0.01);
        Material::readBlock(in, &sub);
    } else {
        Material::readBlock(in, nullptr);
    }
    std::string name;
    // Older blocks store no index, so load() receives -1 for them.
    int index = -1;
    if (baseVersion < 4) {
        name = oldName;
    } else {
        if (readU32(in) > kWvfBlockVersion)
            utils::throwRuntimeError(kSourceName, 249, "Unsupported Wvf material version in mvs file");
        readString(in, name);
        index = static_cast<std::int32_t>(readU32(in));
    }
    materialName = name;
    representationIndex = index;

    // Must come before sourcePath changes, because the removal finds the old file through that
    // path.
    removeOwnedSourceFile();
    sourcePath.clear();
    const std::uint64_t n = readU64(in);
    if (!embedded::plausibleSize(n, in))
        utils::throwRuntimeError(kSourceName, 271,
                                 "Scenefile corrupt: Invalid block size while reading Wvf material.");
    const std::wstring path = embedded::restore(in, n, getName());
    // The base block takes the first hundredth and the rest is split into thirds, so this reports
    // 0.01 + 0.99 * 0.333, about 0.34.
    if (progress)
        progress->setProgress(0.01 + 0.99 * 0.333);
    sourcePath = path;
    // Set before load(), so that the restored file still counts as this material's own if loading
    // throws.
    ownsSourceFile = true;
    // load() gets a separate copy, so its argument stays intact even if sourcePath changes
    // meanwhile.
    const std::wstring restored = sourcePath;
    load(restored, materialName, representationIndex, progress, true);
    if (progress)
        progress->setProgress(0.01 + 0.99 * 0.666);
}

} // namespace LUMERIX::mview
