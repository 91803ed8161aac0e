#pragma once
// Sample material files as the material browser meets them: several
// materials per file, preview MIP maps, metadata as the program's standard
// definitions lay it out, layered materials over their layers, legacy preview
// images and files of older format versions.
//
// Preview images given here are written as they are; images rendered by a
// decoder come from the preview step above this library (it links no
// decoder).

#include <WvfSample/SampleMaterial.h>

#include <Wvf/WvfVersion.h>

#include <LUMERIX/utils/TextureFwd.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace wvf {
class WvfRepresentationNode;
}

namespace wvf::sample {

// The channel type written on a preview MIP map.
enum class EPreviewType { Color, ColorAlpha, Normal };

struct SamplePreview {
    SamplePreview();
    SamplePreview(LUMERIX::utils::Texture<float> image, EPreviewType type, bool withColorSpec);
    // Defined where the texture type is complete, so that this header, which
    // the material file tests include, only names it.
    SamplePreview(const SamplePreview& other);
    SamplePreview(SamplePreview&& other) noexcept;
    SamplePreview& operator=(const SamplePreview& other);
    SamplePreview& operator=(SamplePreview&& other) noexcept;
    ~SamplePreview();

    // Level 0; written with every further level down to 1 x 1.
    LUMERIX::utils::Texture<float>& image() noexcept { return *m_image; }
    const LUMERIX::utils::Texture<float>& image() const noexcept { return *m_image; }

    EPreviewType type = EPreviewType::Color;
    // Refer to the colour specification of the material's colour maps (the
    // file's first).
    bool withColorSpec = true;

private:
    std::unique_ptr<LUMERIX::utils::Texture<float>> m_image; // never null
};

struct SampleFileMaterial {
    // Defined where the texture type is complete; a copy owns a copy of the
    // legacy preview.
    SampleFileMaterial();
    SampleFileMaterial(const SampleFileMaterial& other);
    SampleFileMaterial(SampleFileMaterial&& other) noexcept;
    SampleFileMaterial& operator=(const SampleFileMaterial& other);
    SampleFileMaterial& operator=(SampleFileMaterial&& other) noexcept;
    ~SampleFileMaterial();

    SampleOptions options;
    std::optional<SamplePreview> preview;
    // An image under the representation info's preview images, as files
    // before the MIP maps kept them; none when null.
    std::unique_ptr<LUMERIX::utils::Texture<float>> legacyPreview;
    // "com.orvex.MetaData": General/MaterialName, and Approval/Approved when set.
    bool metadata = true;
    std::optional<bool> approved;
    // A material node without representations.
    bool withoutRepresentations = false;
};

// A material whose only representation is Layered over representation 0 of
// the named materials of the same file.
struct SampleLayeredMaterial {
    std::string name;
    std::vector<std::string> layers;
    std::optional<SamplePreview> preview;
    std::optional<bool> approved;
};

struct SampleFileOptions {
    std::vector<SampleFileMaterial> materials;
    std::vector<SampleLayeredMaterial> layered; // written after the materials
    // "DefaultItemName" of the materials collection, when not empty.
    std::string defaultItemName;
    // Written as the file's format version last, when set.
    std::optional<WvfVersion> version;
};

// Writes a new file (replacing one at the path). False with a message.
bool writeSampleFile(const std::string& path, const SampleFileOptions& options, std::string& error);

// The representation's preview MIP map "default" (replaced when present).
bool writePreview(WvfRepresentationNode* representation, const SamplePreview& preview);

// A size x size image of the material's diffuse colour (box-filtered), with
// a fourth channel of `alpha` when alpha is set.
LUMERIX::utils::Texture<float> diffusePreview(const SampleOptions& options, std::size_t size,
                                              std::optional<float> alpha = std::nullopt);

// A size x size image of `channels` channels whose every value differs
// (value i = offset + i / count), for tests that compare values.
LUMERIX::utils::Texture<float> rampImage(std::size_t size, std::size_t channels, float offset = 0.0f);

// The browsing samples: eight single-material files (approved, not approved
// and without approval), a catalog of three materials, a multi-layered file
// and a sub-folder with one more material, written into `folder` (made when
// missing). Previews are diffuse-colour images; `previews`, when given, is
// then called with each file's path to replace them by rendered ones.
using PreviewRenderer = bool (*)(const std::string& path, std::string& error);
bool writeSampleFolder(const std::string& folder, PreviewRenderer previews, std::string& error);

// `count` small single-material files "material-00000.wvf" … for load
// benchmarks, each with a 256-pixel preview MIP map and metadata.
bool writeBenchmarkFolder(const std::string& folder, int count, std::string& error);

} // namespace wvf::sample
