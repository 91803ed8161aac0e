#pragma once
// Colour specifications in Wvf files: the layout of a colour-spec node and its
// spectrum children, the reader that turns a node into a shared ColorSpec
// through the file's colour-spec cache, and the look-ups from resource nodes
// to their colour-spec nodes.
//
// Node layout (under "com.orvex.ColorSpecs"/<name>, type "com.orvex.ColorSpec"):
//   "Version"                     int32 [3], 1.0.0 when absent
//   "com.orvex.TristimulusSpec"   strings "Observer", "Method", "Illuminant"
//   "com.orvex.Chromaticities"    float [2] "RedPrimary", "GreenPrimary", "BluePrimary", "WhitePoint"
//   "com.orvex.ColorMatrices"     float [3][3] per definition ("XYZ", "system", a colour-space name)
//   "com.orvex.SpectralSpec"      "com.orvex.LightSpectrum", "com.orvex.SpectralResponse"
//   "ToSpectralMatrix"            the reconstruction's to-spectral matrix
// Spectrum nodes hold "Wavelengths" [n] and "Data" [n] or [rows][n].
//
// The node accessors are free functions here rather than members of the node
// class: they speak in the colour code's enumerations, which the node library
// does not know. Every setter takes an invalidate flag that first makes the
// file drop its cached spec of the node.

#include <Wvf/resource/ColorSpec.h>

#include <LUMERIX/utils/TextureFwd.h>

#include <array>
#include <map>
#include <string>
#include <vector>

namespace wvf {
class WvfBaseNode;
class WvfColorSpecNode;
class WvfRegularNode;
class WvfResourceNode;
class WvfSpectralSpecNode;
class WvfSpectrumArrayNode;
class WvfSpectrumNode;
}

namespace wvf::resource {

using ColorMatrixMap = std::map<std::string, std::array<float, 9>>;

// ----------------------------------------------------- colour-spec node access

void invalidateCachedColorSpec(WvfColorSpecNode* node);

EObserver observer(WvfColorSpecNode* node);
ETristimulusMethod method(WvfColorSpecNode* node);
EIlluminant illuminant(WvfColorSpecNode* node);
bool setObserver(WvfColorSpecNode* node, EObserver value, bool invalidate);
bool setMethod(WvfColorSpecNode* node, ETristimulusMethod value, bool invalidate);
bool setIlluminant(WvfColorSpecNode* node, EIlluminant value, bool invalidate);

bool redPrimary(WvfColorSpecNode* node, float out[2]);
bool greenPrimary(WvfColorSpecNode* node, float out[2]);
bool bluePrimary(WvfColorSpecNode* node, float out[2]);
bool whitePoint(WvfColorSpecNode* node, float out[2]);
bool primaries(WvfColorSpecNode* node, std::vector<Chromaticity>& out);
bool setPrimaries(WvfColorSpecNode* node, const std::vector<Chromaticity>& rgb, bool invalidate);
bool setWhitePoint(WvfColorSpecNode* node, const Chromaticity& white, bool invalidate);

bool colorMatrices(WvfColorSpecNode* node, ColorMatrixMap& out);
bool setColorMatrix(WvfColorSpecNode* node, const std::string& name, const float m[9], bool replace, bool invalidate);

WvfSpectralSpecNode* spectralSpec(WvfColorSpecNode* node, bool create = false);
WvfSpectrumArrayNode* toSpectralMatrix(WvfColorSpecNode* node, bool create = false);
WvfSpectrumNode* lightSpectrum(WvfSpectralSpecNode* node, bool create = false);
WvfSpectrumArrayNode* spectralResponse(WvfSpectralSpecNode* node, bool create = false);

// --------------------------------------------------------- spectrum datasets

// Empty unless "Data" and "Wavelengths" both hold the same n > 0 values and
// the wavelengths ascend strictly (a warning names a node whose do not).
Spectrum readSpectrum(WvfBaseNode* node);
// Empty unless "Data" is [rows][n] and "Wavelengths" holds n strictly
// ascending values.
ReflectanceSpectra readReflectanceSpectra(WvfBaseNode* node);
bool writeWavelengths(WvfBaseNode* node, const float* values, std::size_t n);
bool writeSpectrumValues(WvfBaseNode* node, const float* values, std::size_t n);
bool writeSpectraValues(WvfBaseNode* node, const float* values, std::size_t rows, std::size_t n);

// A spectrum resource: its channel values under `spec` (made "XYZ,E" when
// empty) as one 1 x 1 texture, and the spectrum added to the examples.
bool readSpectrumResource(WvfBaseNode* node, ColorSpecPtr& spec, std::vector<LUMERIX::utils::Texture<float>>& textures,
                          ReflectanceSpectra* examples = nullptr);

// ------------------------------------------------------------ reading specs

CanonicalSpecPtr readCanonicalSpectralProjectionSpec(WvfColorSpecNode* node);
ProjectionSpecPtr readSpectralProjectionSpec(WvfColorSpecNode* node, const ColorTransformPtr& xyzTransform);
void readColorMatrices(ColorTransformPtr& xyz, ColorTransformPtr& system, const ColorMatrixMap& matrices,
                       const std::string& messagePrefix);
void applyColorMatrixDefinition(ColorTransformPtr& xyz, ColorTransformPtr& system, const std::string& name,
                                const std::array<float, 9>& matrix, const std::string& messagePrefix);

// The spec of the colour-spec node at `path` in `file` (or of `node`), read
// once and kept in the file's cache. With `complete`, a spec that lacks
// derived data is completed (adapted without examples) first.
ColorSpecPtr readColorSpec(WvfFile* file, const std::string& path, WvfColorSpecNode* node, bool complete);

// ---------------------------------------------------- look-ups on resources

// The colour-spec node that the resource's "ColorSpec" reference, or its
// "RColorSpec" name, selects, on the resource or a resource ancestor.
WvfColorSpecNode* ownColorSpecNode(WvfBaseNode* resource);
// The child of the file's colour-spec collection named by the node's "RColorSpec".
WvfColorSpecNode* colorSpecByName(WvfBaseNode* node);
// colorSpecByName of the resource's legacy representation info.
WvfColorSpecNode* legacyColorSpecNode(WvfBaseNode* resource);
// ownColorSpecNode, then (unless noLegacy) legacyColorSpecNode.
WvfColorSpecNode* colorSpecNode(WvfBaseNode* resource, bool noLegacy);

} // namespace wvf::resource

namespace wvf {
// The spec of a colour-spec node, through its file's cache; empty for null.
resource::ColorSpecPtr getColorSpec(WvfColorSpecNode* node, bool complete);
}
