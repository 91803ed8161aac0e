// Sample files: materials written through the material item writer, then
// previews, metadata, layered materials and versions through the node API.

#include <WvfSample/SampleFile.h>

#include <Wvf/WvfContainerNodes.h>
#include <Wvf/WvfFile.h>
#include <Wvf/WvfMaterialNodes.h>
#include <Wvf/WvfMetaDataNodes.h>
#include <Wvf/WvfNodeWriting.h>
#include <Wvf/WvfRepresentationNodes.h>
#include <Wvf/WvfResourceNodes.h>
#include <Wvf/resource/ColorSpecFile.h>
#include <Wvf/resource/Resource.h>
#include <Wvf/resource/WvfItem.h>

#include <base/Text/Utf8.h>

#include <LUMERIX/utils/Texture.h>

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace wvf::sample {

namespace {

using LUMERIX::utils::Texture;

// Converts UTF-8 to wide text. Invalid input throws, and writeSampleFile turns that into its error
// message, so callers inside its try block need no check.
std::wstring widen(const std::string& text)
{
    std::wstring wide;
    if (!Libraries::Basics::text::decodeUtf8(text, wide))
        throw std::invalid_argument("'" + text + "' is not valid UTF-8");
    return wide;
}

EChannelSemantic channelTypeOf(EPreviewType type)
{
    switch (type) {
    case EPreviewType::Color: return EChannelSemantic::color();
    case EPreviewType::Normal: return EChannelSemantic::normal();
    case EPreviewType::ColorAlpha: return EChannelSemantic(EChannelSemantic::fromString(L"ColorAlpha"));
    }
    // Reached only by a value outside the three enumerators, which is treated as colour.
    return EChannelSemantic::color();
}

// The colour specification the material's colour maps were written with:
// the file's first one.
WvfColorSpecNode* materialColorSpec(WvfBaseNode* representation)
{
    // The lookup goes through the file and not the material, so in a file of several materials
    // every preview refers to the same node.
    WvfFile* file = representation->file();
    WvfColorSpecCollectionNode* specs = file ? file->findColorSpecs() : nullptr;
    // Null when the file has no colour specifications or the first child is of another node type;
    // writePreview then leaves the reference out.
    return specs ? dynamic_cast<WvfColorSpecNode*>(specs->firstChild(true)) : nullptr;
}

// Approval has three states: an empty `approved` creates no "Approval" node at all, false stores 0
// and true stores 1. A reader can therefore tell "not approved" from "nothing said". The nodes are
// created when missing and any failure throws with the material's name.
void writeMetadata(WvfMaterialNode* material, const std::wstring& displayName, const std::optional<bool>& approved)
{
    auto* collection = material->getOrCreateChildAs<WvfMetaDataCollectionNode>("com.orvex.MetaData", true);
    if (!collection)
        throw std::runtime_error("cannot create the metadata of " + material->name());
    auto* general = collection->getOrCreateChildAs<WvfMetaDataNode>("General", true);
    if (!general || !general->writeWString("MaterialName", displayName))
        throw std::runtime_error("cannot write the material name of " + material->name());
    if (approved) {
        auto* approval = collection->getOrCreateChildAs<WvfMetaDataNode>("Approval", true);
        const std::uint8_t value = *approved ? 1 : 0;
        if (!approval || !approval->writeBoolArray("Approved", &value, 0, nullptr))
            throw std::runtime_error("cannot write the approval of " + material->name());
    }
}

// Walks from the representation to its info node, the preview images and the image "0", creating
// what is missing. A null at any step is passed on to the next, so the single check at the end
// covers the whole chain.
void writeLegacyPreview(WvfRepresentationNode* representation, const Texture<float>& image)
{
    auto* info = representation->representationInfo();
    if (!info)
        info = representation->createChildAs<WvfRepresentationInfoNode>("com.orvex.MetaData", true);
    auto* images = info ? info->previewImages(true) : nullptr;
    WvfBaseNode* node = images ? images->createChild("0", WvfImageNode::staticTypeKey(), true) : nullptr;
    auto* imageNode = dynamic_cast<WvfImageNode*>(node);
    // The channel type is colour whatever the image's channel count, unlike writePreview, which
    // takes it from the preview.
    if (!imageNode || !writeTexture(imageNode, image, false) || !imageNode->setChannelType(EChannelSemantic::color(), false))
        throw std::runtime_error("cannot write the legacy preview of " + representation->path());
}

// Fills an open file in a fixed order: plain materials, layered materials that point to them by
// path, the default item name, then the version. The first failure throws and leaves the file with
// what was written up to then.
void writeMaterialsInto(WvfFile& file, const SampleFileOptions& options)
{
    for (const SampleFileMaterial& entry : options.materials) {
        WvfMaterialNode* material = nullptr;
        if (entry.withoutRepresentations) {
            // This branch makes a bare material node, so nothing in entry.options but the name is
            // used.
            material = file.materials(true)->createMaterialChild(entry.options.materialName, true);
        } else {
            auto item = makeSampleMaterial(entry.options);
            if (!item->write(&file, entry.options.materialName, resource::EResourceWriteMode::Duplicate, false))
                throw std::runtime_error("cannot write the material " + entry.options.materialName);
            // The item writer returns success and not the node, so the new material is fetched
            // again by its name.
            material = file.findMaterials()->member(entry.options.materialName);
        }
        if (!material)
            throw std::runtime_error("the material " + entry.options.materialName + " is missing");
        // Without metadata, a set `approved` is ignored as well, since the approval lives in the
        // same collection.
        if (entry.metadata)
            writeMetadata(material, widen(entry.options.materialName), entry.approved);
        // May be null, as for a material without representations. A preview or legacy preview
        // asked for in that case is an error and is not silently skipped.
        WvfRepresentationNode* representation = material->representation(0);
        if (entry.preview && (!representation || !writePreview(representation, *entry.preview)))
            throw std::runtime_error("cannot write the preview of " + entry.options.materialName);
        if (entry.legacyPreview) {
            if (!representation)
                throw std::runtime_error("no representation for the legacy preview of " + entry.options.materialName);
            writeLegacyPreview(representation, *entry.legacyPreview);
        }
    }
    for (const SampleLayeredMaterial& entry : options.layered) {
        WvfMaterialNode* material = file.materials(true)->createMaterialChild(entry.name, true);
        auto* layered = material ? material->representations(true)->appendRepresentation(WvfLayeredNode::staticTypeKey())
                                 : nullptr;
        if (!layered)
            throw std::runtime_error("cannot write the layered material " + entry.name);
        // Each layer gets its own lookup node, appended in the order of `layers`, so that order is
        // the order in the file.
        for (const std::string& layer : entry.layers) {
            auto* lookup = layered->operandsOrCreate(true)->appendRepresentation(
                WvfRepresentationLookupNode::staticTypeKey());
            // The layer is stored as a path and not copied: "Base" becomes
            // "$(MATERIALS)/Base/com.orvex.Representations/0". The name goes in unchanged, and
            // this function does not compare it with options.materials, so the caller must give
            // names that exist in the same file.
            if (!lookup || !lookup->writeReference("LookupDestination",
                                                   "$(MATERIALS)/" + layer + "/com.orvex.Representations/0"))
                throw std::runtime_error("cannot write layer " + layer + " of " + entry.name);
        }
        // Layered materials have no metadata switch: the name is written for each of them, and the
        // approval when set.
        writeMetadata(material, widen(entry.name), entry.approved);
        if (entry.preview && !writePreview(layered, *entry.preview))
            throw std::runtime_error("cannot write the preview of " + entry.name);
    }
    if (!options.defaultItemName.empty() &&
        !file.materials(true)->writeAsciiString("DefaultItemName", options.defaultItemName))
        throw std::runtime_error("cannot write the default item name");
    if (options.version && !file.writeVersion(*options.version))
        throw std::runtime_error("cannot write the file version");
}

} // namespace

// An empty texture is allocated even here because image() dereferences the pointer without a
// check.
SamplePreview::SamplePreview() : m_image(std::make_unique<Texture<float>>()) {}

SamplePreview::SamplePreview(Texture<float> image, EPreviewType type, bool withColorSpec)
    : type(type), withColorSpec(withColorSpec), m_image(std::make_unique<Texture<float>>(std::move(image)))
{
}

SamplePreview::SamplePreview(const SamplePreview& other)
    : type(other.type), withColorSpec(other.withColorSpec), m_image(std::make_unique<Texture<float>>(*other.m_image))
{
}

// Moves the texture's content into a new texture and leaves the source its own object. Taking over
// the pointer would leave the source null and break its image().
SamplePreview::SamplePreview(SamplePreview&& other) noexcept
    : type(other.type), withColorSpec(other.withColorSpec),
      m_image(std::make_unique<Texture<float>>(std::move(*other.m_image)))
{
}

SamplePreview& SamplePreview::operator=(const SamplePreview& other)
{
    type = other.type;
    withColorSpec = other.withColorSpec;
    *m_image = *other.m_image;
    return *this;
}

// Assigns into the texture already held, so both objects keep a non-null pointer afterwards.
SamplePreview& SamplePreview::operator=(SamplePreview&& other) noexcept
{
    type = other.type;
    withColorSpec = other.withColorSpec;
    *m_image = std::move(*other.m_image);
    return *this;
}

SamplePreview::~SamplePreview() = default;

SampleFileMaterial::SampleFileMaterial() = default;

// Written out because a unique_ptr cannot be copied: the legacy image is duplicated when present
// and stays null when absent. A new field must be added to this list too, or copies will lose it.
SampleFileMaterial::SampleFileMaterial(const SampleFileMaterial& other)
    : options(other.options), preview(other.preview),
      legacyPreview(other.legacyPreview ? std::make_unique<Texture<float>>(*other.legacyPreview) : nullptr),
      metadata(other.metadata), approved(other.approved), withoutRepresentations(other.withoutRepresentations)
{
}

// Unlike a moved-from SamplePreview, the source's legacyPreview is null afterwards, which here
// simply means "none".
SampleFileMaterial::SampleFileMaterial(SampleFileMaterial&& other) noexcept = default;

SampleFileMaterial& SampleFileMaterial::operator=(const SampleFileMaterial& other)
{
    // The copy is completed before anything is assigned, so an exception while copying leaves this
    // object as it was.
    if (this != &other)
        *this = SampleFileMaterial(other);
    return *this;
}

SampleFileMaterial& SampleFileMaterial::operator=(SampleFileMaterial&& other) noexcept = default;

SampleFileMaterial::~SampleFileMaterial() = default;

// Reports failure by returning false and gives no message; the callers add one that names the
// material or file. It serves both the first writing of a preview and its later replacement by
// renderPreviews.
bool writePreview(WvfRepresentationNode* representation, const SamplePreview& preview)
{
    if (!representation)
        return false;
    auto* collection = representation->previewImages(true);
    WvfMipMapNode* mipMap = collection ? collection->mipMapChild("default", true) : nullptr;
    if (!mipMap || !writeTexture(mipMap, preview.image(), true))
        return false;
    if (!mipMap->setChannelType(channelTypeOf(preview.type), false))
        return false;
    // A missing colour specification is not a failure: the preview is then written without the
    // reference and the result is still true.
    if (preview.withColorSpec)
        if (WvfColorSpecNode* spec = materialColorSpec(representation))
            return mipMap->writeReference("ColorSpec", mipMap->makeReference(spec, false, true));
    return true;
}

// Turns exceptions from the steps below into `error` and false; on success `error` is left
// untouched. After a failure the partly written file is not removed here.
bool writeSampleFile(const std::string& path, const SampleFileOptions& options, std::string& error)
{
    try {
        // Lives inside the try block, so it is destroyed before the function returns and a preview
        // renderer can then open the same path.
        WvfFile file(widen(path), true, false, false);
        if (!file.isOpen()) {
            error = "cannot create '" + path + "'";
            return false;
        }
        writeMaterialsInto(file, options);
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    return true;
}

Texture<float> rampImage(std::size_t size, std::size_t channels, float offset)
{
    Texture<float> image;
    image.resize(size, size, 1, channels);
    // For size 2 and 3 channels the count is 12, and with offset 0 the values run 0, 1/12, 2/12 up
    // to 11/12. At size 0 the loop does not run, so nothing is divided by zero.
    const std::size_t count = size * size * channels;
    for (std::size_t i = 0; i < count; ++i)
        image.data()[i] = offset + static_cast<float>(i) / static_cast<float>(count);
    return image;
}

// Averages the block of source texels under each pixel when shrinking and repeats texels when
// enlarging. The map is taken to be square: its width serves for both axes.
Texture<float> diffusePreview(const SampleOptions& options, std::size_t size, std::optional<float> alpha)
{
    const auto maps = sampleMaps(options);
    // Refers into `maps`, which must therefore outlive the loops. at() throws when there is no
    // diffuse map.
    const Texture<float>& diffuse = maps.at(resource::DiffuseColor);
    const std::size_t n = diffuse.width();
    Texture<float> image;
    image.resize(size, size, 1, alpha ? 4 : 3);
    for (std::size_t y = 0; y < size; ++y) {
        for (std::size_t x = 0; x < size; ++x) {
            // The source texels under the pixel; at least one.
            const std::size_t x0 = x * n / size, y0 = y * n / size;
            // Shrinking 8 texels to 3 pixels gives the ranges 0-2, 2-5 and 5-8 (end excluded),
            // with no gap or overlap. Enlarging 64 to 256, pixel 5 starts at 5 * 64 / 256 = 1 and
            // its end would also be 1; the max makes it 2, so one texel is read and the division
            // below is never by zero.
            const std::size_t x1 = std::max(x0 + 1, (x + 1) * n / size), y1 = std::max(y0 + 1, (y + 1) * n / size);
            double sum[3] = {0.0, 0.0, 0.0};
            for (std::size_t sy = y0; sy < y1; ++sy)
                for (std::size_t sx = x0; sx < x1; ++sx)
                    for (int c = 0; c < 3; ++c)
                        sum[c] += diffuse.texel(sx, sy)[c];
            const double texels = static_cast<double>((x1 - x0) * (y1 - y0));
            float* out = image.texel(x, y);
            for (int c = 0; c < 3; ++c)
                out[c] = static_cast<float>(sum[c] / texels);
            // Tests whether alpha is given, not its value, so an alpha of 0 still yields a fourth
            // channel. The colours are not multiplied by it.
            if (alpha)
                out[3] = *alpha;
        }
    }
    return image;
}

// Builds the descriptions of all files in memory first, then writes them one by one. The first
// failure ends the run, and files written before it stay in the folder.
bool writeSampleFolder(const std::string& folder, PreviewRenderer previews, std::string& error)
{
    namespace fs = boost::filesystem;
    try {
        // Creates `folder` and "More" in one call; directories that already exist are accepted.
        fs::create_directories(fs::path(folder) / "More");
        const auto material = [](const std::string& name, std::uint32_t seed, ESampleVariant variant) {
            SampleFileMaterial m;
            m.options.materialName = name;
            m.options.seed = seed;
            m.options.variant = variant;
            m.options.texels = 64;
            m.options.millimetres = 80.0;
            // Must come after the options are set, since the image is computed from them. With 64
            // texels and 256 pixels, each texel covers 4 x 4 pixels.
            m.preview = SamplePreview{diffusePreview(m.options, 256), EPreviewType::Color, true};
            return m;
        };
        const ESampleVariant variants[] = {ESampleVariant::Ward, ESampleVariant::WardAnisotropic,
                                           ESampleVariant::GgxFresnel};
        struct File {
            std::string path;
            SampleFileOptions options;
        };
        std::vector<File> files;
        const char* names[] = {"Oak", "Slate", "Brushed Steel", "Linen", "Terracotta", "Walnut", "Copper", "Marble"};
        for (std::uint32_t i = 0; i < 8; ++i) {
            // Variant and approval both follow i % 3, so they go together: Ward is approved (0, 3,
            // 6), WardAnisotropic is not (1, 4, 7) and GgxFresnel has no approval (2, 5). Seeds
            // run from 11 to 18.
            SampleFileMaterial m = material(names[i], 11 + i, variants[i % 3]);
            if (i % 3 == 0)
                m.approved = true;
            else if (i % 3 == 1)
                m.approved = false;
            if (i == 5) // a cut-out preview: colour with alpha below 1
                m.preview = SamplePreview{diffusePreview(m.options, 256, 0.5f), EPreviewType::ColorAlpha, true};
            File f{(fs::path(folder) / (std::string(names[i]) + ".wvf")).string(), {}};
            f.options.materials.push_back(m);
            files.push_back(f);
        }
        File catalog{(fs::path(folder) / "Catalog.wvf").string(), {}};
        // "Fabric A" to "Fabric C", with seeds 31 to 33 and one variant each.
        for (std::uint32_t i = 0; i < 3; ++i)
            catalog.options.materials.push_back(
                material(std::string("Fabric ") + static_cast<char>('A' + i), 31 + i, variants[i]));
        files.push_back(catalog);
        File layered{(fs::path(folder) / "Layered.wvf").string(), {}};
        layered.options.materials.push_back(material("Base", 41, ESampleVariant::Ward));
        layered.options.materials.push_back(material("Coat", 42, ESampleVariant::GgxFresnel));
        SampleLayeredMaterial stack;
        stack.name = "Lacquered Wood";
        stack.layers = {"Base", "Coat"};
        // Borrows the image of "Base", as no diffuse map is computed for the stack itself. It
        // remains the final preview wherever the renderer finds no decoder for the layered
        // material.
        stack.preview = layered.options.materials.front().preview;
        stack.approved = true;
        layered.options.layered.push_back(stack);
        layered.options.defaultItemName = stack.name;
        files.push_back(layered);
        File more{(fs::path(folder) / "More" / "Sandstone.wvf").string(), {}};
        more.options.materials.push_back(material("Sandstone", 51, ESampleVariant::Ward));
        files.push_back(more);

        for (File& f : files) {
            if (!writeSampleFile(f.path, f.options, error))
                return false;
            // Runs only after the file has been written and its WvfFile destroyed, because the
            // renderer opens the path itself. A null `previews` keeps the diffuse images.
            if (previews && !previews(f.path, error))
                return false;
        }
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    return true;
}

// Each file is built and written before the next, so memory use does not grow with `count`. A
// count of zero or less creates just the folder and returns true.
bool writeBenchmarkFolder(const std::string& folder, int count, std::string& error)
{
    namespace fs = boost::filesystem;
    try {
        fs::create_directories(folder);
        for (int i = 0; i < count; ++i) {
            SampleFileOptions options;
            SampleFileMaterial m;
            char name[32];
            // Padded to five digits, so names sort in number order up to 99999; larger numbers get
            // longer names, which still fit the buffer.
            std::snprintf(name, sizeof name, "material-%05d", i);
            m.options.materialName = name;
            m.options.seed = static_cast<std::uint32_t>(i + 1);
            m.options.texels = 16;
            m.preview = SamplePreview{diffusePreview(m.options, 256), EPreviewType::Color, true};
            // Even numbers are approved and odd ones are not, so both states occur from two files
            // on.
            m.approved = i % 2 == 0;
            options.materials.push_back(m);
            if (!writeSampleFile((fs::path(folder) / (std::string(name) + ".wvf")).string(), options, error))
                return false;
        }
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    return true;
}

} // namespace wvf::sample
