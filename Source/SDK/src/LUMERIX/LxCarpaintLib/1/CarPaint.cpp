/*
 * Fills a CarPaintData from a WVF carpaint node: the flakes first, then the coat, colour table,
 * diffuse and lobes, then the default preset's edit values. loadFromWvf() hands over to
 * applyEditScales(), which readies the colour table, resynthesizes the flakes and copies
 * recognised edit values into scale fields. The light interpolation table is cached in the same
 * node: readHemisphereLut() takes it only if its parts agree, and writeHemisphereLut() stores a
 * new one when it was absent or refused. Results are split between the CarPaintData and members of
 * CarPaintBase, so the two belong together after a load.
 */
#include <LUMERIX/carpaint/CarPaint.h>

#include <LUMERIX/utils/core/Error.h>
#include <LUMERIX/utils/core/Progress.h>

#include <Wvf/WvfAuxiliaryNodes.h>
#include <Wvf/WvfMaterialNodes.h>
#include <Wvf/WvfRepresentationNodes.h>
#include <Wvf/WvfResourceNodes.h>
#include <Wvf/WvfResourceOperatorNodes.h>
#include <Wvf/resource/ColorMatrix.h>
#include <Wvf/resource/ColorSpec.h>
#include <Wvf/resource/ColorSpecFile.h>
#include <Wvf/resource/Resource.h>

#include <base/Logging.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace LUMERIX::carpaint {

namespace {

// Both the look-up of the cached table and its creation in loadFromWvf() use this name, so a
// stored cache is found again only while the name stays the same.
const char* const kLightInterpolationTable = "FlakesLightInterp";

// Changes only ASCII a to z, so the result does not depend on the locale and other bytes pass
// through as they are.
std::string upper(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// The element count is tested before the read, so a dataset of several values is refused rather
// than cut to its first one. Callers choose their own fallback on false: the binder index becomes
// 1, while an unreadable diffuse value stops the load.
bool readScalarFloat(const wvf::WvfBaseNode& node, const std::string& name, float& value)
{
    return node.datasetElementCount(name) == 1 && node.readFloatArray(name, &value, 1);
}

} // namespace

CarPaintBase::CarPaintBase() = default;
CarPaintBase::~CarPaintBase() = default;

// data is filled step by step, so an exception partway leaves some parts new and others as they
// were. The edit values must be in place before applyEditScales() runs, and the cache is written
// after it.
void CarPaintBase::loadFromWvf(wvf::WvfBaseNode* node, bool buildMipLevels, CarPaintData& data,
                               const std::string& targetColorSpace)
{
    // dynamic_cast gives null for a null node as well as for one of another type, so both end in
    // the same exception.
    auto* paint = dynamic_cast<wvf::WvfCarpaintNode*>(node);
    if (!paint)
        LX_THROW_RUNTIME_ERROR("Expected a CarpaintNode");
    BASE_LOG(base::logging::defaultLogger(), base::logging::SeverityLevel::info) << "get flakes...";
    data.btf.loadFromWvf(paint->carpaintFlakes(false));

    BASE_LOG(base::logging::defaultLogger(), base::logging::SeverityLevel::info) << "get BRDF...";
    if (wvf::WvfClearCoatFilterNode* coat = paint->carpaintClearCoat(false)) {
        float ior = 1.0f;
        // Without a readable index the coat gets 1, the index CarPaintBRDF::eval() uses for the
        // outside, so directions then pass through unbent.
        data.brdf.binderIor = readScalarFloat(*coat, "BinderIOR", ior) ? ior : 1.0f;
        std::uint8_t compression = 0;
        const bool read = coat->datasetElementCount("UseSolidAngleCompression") == 1 &&
                          coat->readDatasetRaw("UseSolidAngleCompression", &compression, 1, wvf::nativeUInt8Type());
        // Mode 1 makes CarPaintBRDF::eval() divide by the squared binder index; mode 0 leaves that
        // factor out. Without a coat node neither the index nor the mode is touched here.
        data.brdf.mode = read && compression != 0 ? 1 : 0;
    }

    wvf::WvfTabulatedBrdfNode* tabulated = paint->carpaintTabulatedBrdf(false);
    // Only the first alternative of the parameterization is accepted, since the four extents below
    // are taken as half angle, difference angle, difference azimuth and channels.
    if (!tabulated || tabulated->parameterization().index() != 0)
        LX_THROW_RUNTIME_ERROR("Incompatible TabulatedBrdf Node");
    const std::vector<std::uint64_t> shape = tabulated->datasetShape("Data");
    if (shape.size() != 4)
        LX_THROW_RUNTIME_ERROR("Corrupt TabulatedBrdf Node");
    // Each extent must fit the table's 32-bit counts.
    for (std::uint64_t extent : shape)
        if (extent > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
            LX_THROW_RUNTIME_ERROR("Corrupt TabulatedBrdf Node");
    CarPaintColorTable& table = data.colorTable;
    table.thetaHalfCount = static_cast<std::int32_t>(shape[0]);
    table.thetaDiffCount = static_cast<std::int32_t>(shape[1]);
    table.phiDiffCount = static_cast<std::int32_t>(shape[2]);
    table.channels = static_cast<std::int32_t>(shape[3]);
    // Both factors are at most 2^31 - 1 after the loop above, so the 64-bit product cannot wrap
    // and the test against the 32-bit limit is reliable. Extents of 90, 90, 180 and 3 give a slice
    // of 16200 cells.
    const std::uint64_t slice = shape[1] * shape[2];
    if (slice > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        LX_THROW_RUNTIME_ERROR("Corrupt TabulatedBrdf Node");
    table.sliceSize = static_cast<std::int32_t>(slice);
    const std::uint64_t count = tabulated->datasetElementCount("Data");
    // A colour table has some thousands of values; a dataset that claims
    // more than 2^27 is refused before anything is allocated for it.
    if (count > (std::uint64_t(1) << 27))
        LX_THROW_RUNTIME_ERROR("Corrupt TabulatedBrdf Node");
    table.values.resize(static_cast<std::size_t>(count));
    if (count != 0 && !tabulated->readFloatArray("Data", table.values.data(), count))
        LX_THROW_RUNTIME_ERROR("Corrupt TabulatedBrdf Node");

    // This has to follow the clear coat step, because mode 2 overrides the mode taken from the
    // compression flag.
    const wvf::ESpecularVariant model = paint->brdfModel();
    if (model && model.index() == 9)
        data.brdf.mode = 2;

    wvf::WvfLambertDiffuseModelNode* diffuseModel = paint->carpaintDiffuse(false);
    wvf::WvfResourceOperatorNode* color = diffuseModel ? diffuseModel->colorResource() : nullptr;
    // Each link passes null on, so the single test on source covers the model, its colour operator
    // and the source. That is also why color can be dereferenced for the matrix further down.
    wvf::WvfResourceNode* source = color ? color->source(0) : nullptr;
    float diffuse = 0.0f;
    if (!source || !readScalarFloat(*source, "Data", diffuse))
        LX_THROW_RUNTIME_ERROR("Diffuse color could not be read.");
    data.brdf.diffuse = diffuse;
    const wvf::resource::ColorMatrix3 matrix =
        wvf::resource::colorMatrixFromSpecNode(wvf::resource::firstSourceColorSpec(*color, nullptr), targetColorSpace);
    // The matrix, which depends on targetColorSpace, goes to a member of this object and not into
    // data.
    std::copy(matrix.begin(), matrix.end(), colorMatrix);

    const int lobes = paint->carpaintLobeCount();
    // The count is checked before it is stored or any lobe is written.
    if (lobes > CarPaintBRDF::kMaxLobes)
        LX_THROW_RUNTIME_ERROR("Corrupt SVBRDF Node");
    data.brdf.numLobes = lobes;
    for (int i = 0; i < lobes; ++i) {
        CarPaintLobe& lobe = data.brdf.lobes[i];
        if (!paint->carpaintLobe(i, lobe.coefficient, lobe.spread, lobe.f0))
            LX_THROW_RUNTIME_ERROR("Corrupt SVBRDF Node");
    }

    if (wvf::WvfPresetCollectionNode* presets = paint->materialPresets(false)) {
        // An empty preset name or a null member leaves the edit values alone. Otherwise each
        // dataset of the preset becomes an entry under its own name, replacing one already there.
        const std::string name = presets->readStringOr("DefaultPreset", std::string());
        if (wvf::WvfPresetNode* preset = name.empty() ? nullptr : presets->member(name)) {
            for (const std::string& entry : preset->datasetNames(false))
                data.editValues[entry] = readPresetValue(preset, entry);
        }
    }

    auto* luts = paint->hemisphereLUTs(false);
    wvf::WvfHemisphereLUTNode* cached = luts ? luts->member(kLightInterpolationTable) : nullptr;
    bool cacheSound = false;
    // A stored table only suits the lights it was built from, so its points must equal the flakes'
    // light points exactly, compared as one flat list of x, y pairs.
    if (cached) {
        utils::HemisphereLerp<float> table;
        std::vector<float> lightPoints;
        for (const base::Vector2f& p : data.btf.lightPoints)
            lightPoints.insert(lightPoints.end(), {p.x(), p.y()});
        cacheSound = readHemisphereLut(cached, table) && table.points() == lightPoints;
        // A cache that does not fit the flakes' lights is rebuilt below.
        if (cacheSound)
            data.btf.lightInterpolation = std::move(table);
        else
            data.btf.lightInterpolation = utils::HemisphereLerp<float>();
    }

    // Runs before the cache is written, because the table to store is the one this call leaves in
    // data.btf.lightInterpolation.
    applyEditScales(buildMipLevels, data, nullptr);

    // Nothing is written when the cache was accepted. A refused cache node is reused and a missing
    // one is created. The result of the write is not examined, so a false from
    // writeHemisphereLut() does not fail the load.
    if (luts && !cacheSound) {
        if (!cached)
            cached = dynamic_cast<wvf::WvfHemisphereLUTNode*>(
                luts->createChild(kLightInterpolationTable, wvf::WvfHemisphereLUTNode::staticTypeKey(), false));
        writeHemisphereLut(data.btf.lightInterpolation, cached);
    }
}

// A scale without a matching edit value keeps what it held before. The listener may be null, as in
// the call from loadFromWvf().
void CarPaintBase::applyEditScales(bool buildMipLevels, CarPaintData& data, utils::ProgressListener* listener)
{
    data.colorTable.prepare();
    data.btf.resynthesize(buildMipLevels, listener);

    struct Target {
        const char* name;
        float* value;
    };
    const Target targets[] = {
        {"ROUGH_SCALE", &data.btf.roughScale}, {"SPATIAL_SCALE", &data.btf.spatialScale},
        {"HUE_ROT", &hueRotation},             {"BRDF_SCALE", &brdfScale},
        {"FLAKE_SCALE", &flakeScale},
    };
    // Names match without regard to ASCII case, so flake_scale and FLAKE_SCALE set the same field,
    // and with both present the one visited last wins. Names outside the list are ignored. A match
    // must hold a float, because std::get throws for any other alternative.
    for (const auto& [name, value] : data.editValues) {
        const std::string key = upper(name);
        for (const Target& target : targets) {
            if (key == target.name) {
                *target.value = std::get<float>(value);
                break;
            }
        }
    }

    // lightSpacing becomes the mean angle, in radians, between the three light directions of the
    // cell around the zenith.
    if (hasNoFlakes(data.btf.patches)) {
        lightSpacing = 0.0f;
    } else {
        const utils::HemisphereLerp<float>& table = data.btf.lightInterpolation;
        std::int32_t indices[3] = {0, 0, 0};
        if (!table.records().empty()) {
            // The point (0.5, 0.5) is the centre of the projected hemisphere, the direction
            // straight up. With no records the indices stay 0, 0, 0, so the three directions
            // coincide and the spacing comes out at about 0.
            const auto& cell = table.cellAt(0.5f, 0.5f);
            std::copy(cell.indices, cell.indices + 3, indices);
        }
        const std::vector<float>& points = table.points();
        base::Vector3f d[3];
        bool known = true;
        for (int k = 0; k < 3; ++k) {
            const std::size_t i = static_cast<std::size_t>(indices[k]);
            // Both coordinates of a light must exist: index 2 reads points[4] and points[5], so it
            // needs at least 6 floats.
            if (indices[k] < 0 || 2 * i + 1 >= points.size()) {
                known = false;
                break;
            }
            // Inverts the projection used in CarPaintColorTable::lookup(). The point (1, 0.5)
            // gives u = 1, v = 0 and s = 2, hence the direction (1, 0, 0) on the rim; (0.5, 0.5)
            // gives (0, 0, 1).
            const float u = 2.0f * points[2 * i] - 1.0f;
            const float v = 2.0f * points[2 * i + 1] - 1.0f;
            const float s = 1.0f + u * u + v * v;
            d[k] = base::Vector3f(2.0f * u / s, 2.0f * v / s, (1.0f - u * u - v * v) / s);
        }
        // Flakes without light sample points have no spacing to measure.
        if (!known) {
            lightSpacing = 0.0f;
        } else {
            float sum = 0.0f;
            // The index (k + 1) % 3 walks the triangle's sides 0-1, 1-2 and 2-0. The clamp stops
            // rounding from pushing a dot product past 1, where acos gives NaN. Three mutually
            // perpendicular directions average to pi / 2.
            for (int k = 0; k < 3; ++k)
                sum += std::acos(std::clamp(base::dot(d[k], d[(k + 1) % 3]), -1.0f, 1.0f));
            lightSpacing = sum / 3.0f;
        }
    }
    if (listener)
        listener->setProgress(1.0);
}

// The shape decides between a single value and a vector, and the scalar type between float (1) and
// int (0): an empty shape or [1] gives one value, [3] a vector of three. When the read call fails,
// the result is 0 or an empty vector; exceptions are kept for more than one dimension and for
// other scalar types.
decode::ShaderParameter readPresetValue(wvf::WvfBaseNode* node, const std::string& name)
{
    const std::vector<std::uint64_t> shape = node->datasetShape(name);
    const int type = node->datasetScalarType(name, false);
    if (shape.size() > 1)
        LX_THROW_RUNTIME_ERROR("CarpaintBase: property not supported yet");
    if (shape.size() == 1 && shape[0] != 1) {
        const bool rankOne = node->datasetRank(name) == 1;
        const std::uint64_t count = shape[0];
        if (type == 1) {
            std::vector<float> values;
            if (rankOne) {
                values.resize(static_cast<std::size_t>(count));
                if (count && !node->readFloatArray(name, values.data(), count))
                    values.clear();
            }
            return values;
        }
        if (type == 0) {
            std::vector<int> values;
            if (rankOne) {
                values.resize(static_cast<std::size_t>(count));
                if (count && !node->readIntArray(name, values.data(), count))
                    values.clear();
            }
            return values;
        }
        LX_THROW_RUNTIME_ERROR("CarpaintBase: scalar type not supported yet");
    }
    if (type == 1) {
        float value = 0.0f;
        if (!node->readFloatArray(name, &value, 1))
            value = 0.0f;
        return value;
    }
    if (type == 0) {
        std::int32_t value = 0;
        if (!node->readIntArray(name, &value, 1))
            value = 0;
        return static_cast<int>(value);
    }
    LX_THROW_RUNTIME_ERROR("CarpaintBase: scalar type not supported yet");
}

// On false the table may already carry the node's flags, type and points, but not its cells, which
// is why loadFromWvf() then replaces it with a fresh one. Only a table that passes each test is
// moved into place at the end.
bool readHemisphereLut(wvf::WvfHemisphereLUTNode* node, utils::HemisphereLerp<float>& table)
{
    if (!node)
        return false;
    std::int32_t toZero = 0;
    const bool flagRead = node->datasetElementCount("InterpolationToZero") == 1 &&
                          node->readIntArray("InterpolationToZero", &toZero, 1);
    table.setFadeToRim(flagRead && toZero > 0);
    std::int32_t type = 0;
    if (!(node->datasetElementCount("InterpolationType") == 1 && node->readIntArray("InterpolationType", &type, 1)))
        type = 0;
    table.setInterpolationType(type);

    const auto readInts = [node](const char* name) {
        std::vector<std::int32_t> values;
        // A dataset of another rank, or one that fails to read, gives an empty list, which the
        // size test further down turns into a refusal.
        if (node->datasetRank(name) == 1) {
            values.resize(static_cast<std::size_t>(node->datasetElementCount(name)));
            if (!values.empty() && !node->readIntArray(name, values.data(), values.size()))
                values.clear();
        }
        return values;
    };
    std::vector<float> weights;
    if (node->datasetRank("Weights") == 1 && !node->readFloatVector("Weights", weights))
        weights.clear();
    const std::vector<std::int32_t> indices = readInts("Indices");
    const std::vector<std::int32_t> lines = readInts("Lines");

    const std::uint64_t samples = node->datasetElementCount("Samples");
    if (samples > 1) {
        std::vector<float> points(static_cast<std::size_t>(samples));
        if (node->readFloatArray("Samples", points.data(), samples)) {
            // Points are x, y pairs, so an odd trailing value is dropped: 7 floats become 6.
            points.resize(points.size() / 2 * 2);
            table.setPoints(std::move(points));
        }
    }

    // Indices and weights hold three entries per cell, and lines holds three per row: first, count
    // and offset. Six indices with six weights make two cells.
    if (indices.empty() || weights.empty() || lines.empty() || indices.size() != weights.size() ||
        indices.size() % 3 != 0 || lines.size() % 3 != 0)
        return false;
    const std::size_t cells = indices.size() / 3;
    const std::size_t rows = lines.size() / 3;
    const std::size_t sampleCount = table.points().size() / 2;
    std::vector<utils::HemisphereLerp<float>::Record> records(cells);
    for (std::size_t j = 0; j < cells; ++j) {
        for (int k = 0; k < 3; ++k) {
            // Corner k of cell j is entry 3 * j + k, and its index must name one of the table's
            // points.
            const std::int32_t index = indices[3 * j + k];
            if (index < 0 || static_cast<std::size_t>(index) >= sampleCount)
                return false;
            records[j].indices[k] = index;
            records[j].weights[k] = weights[3 * j + k];
        }
    }
    if (rows > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return false;
    // The stored row index must be the one the grid gives; the cells are
    // then exactly those a look-up can reach.
    utils::HemisphereLerp<float> candidate = table;
    // The cells are tried on a copy that already has the flags, type and points, so a layout that
    // setTable() rejects leaves no cells behind in table.
    try {
        candidate.setTable(static_cast<int>(rows), records);
    } catch (const std::invalid_argument&) {
        return false;
    }
    const auto& computed = candidate.rows();
    for (std::size_t r = 0; r < rows; ++r)
        if (computed[r].first != lines[3 * r] || computed[r].count != lines[3 * r + 1] ||
            computed[r].offset != lines[3 * r + 2])
            return false;
    table = std::move(candidate);
    return true;
}

// Produces the layout readHemisphereLut() expects. The result is false for a null node or if one
// of the writes failed.
bool writeHemisphereLut(const utils::HemisphereLerp<float>& table, wvf::WvfHemisphereLUTNode* node)
{
    if (!node)
        return false;
    bool ok = true;
    const std::int32_t toZero = table.fadeToRim() ? 1 : 0;
    const std::int32_t type = table.interpolationType();
    for (const auto& [name, value] : {std::pair<const char*, std::int32_t>{"InterpolationToZero", toZero},
                                      std::pair<const char*, std::int32_t>{"InterpolationType", type}}) {
        // The call stands before "&& ok" so that each write is attempted even after an earlier one
        // failed; with the operands swapped, the first failure would skip the rest.
        ok = node->writeIntArray(name, &value, 0, nullptr) && ok;
        ok = node->setDatasetFlags(name, 1) && ok;
    }
    std::vector<std::int32_t> indices;
    std::vector<float> weights;
    std::vector<std::int32_t> lines;
    if (!table.records().empty()) {
        // A table has about a million cells: the arrays are sized once and
        // filled in place rather than grown record by record.
        const auto& records = table.records();
        indices.resize(3 * records.size());
        weights.resize(3 * records.size());
        for (std::size_t i = 0; i < records.size(); ++i)
            for (std::size_t k = 0; k < 3; ++k) {
                indices[3 * i + k] = records[i].indices[k];
                weights[3 * i + k] = records[i].weights[k];
            }
        lines.reserve(3 * table.rows().size());
        for (const auto& row : table.rows()) {
            lines.push_back(row.first);
            lines.push_back(row.count);
            lines.push_back(row.offset);
        }
    }
    // These arrays are written with one dimension because the reader ignores indices, weights and
    // lines of any other rank.
    if (!indices.empty()) {
        const std::uint64_t n = indices.size();
        ok = node->writeIntArray("Indices", indices.data(), 1, &n) && ok;
        ok = node->writeFloatArray("Weights", weights.data(), 1, &n) && ok;
    }
    if (!lines.empty()) {
        const std::uint64_t n = lines.size();
        ok = node->writeIntArray("Lines", lines.data(), 1, &n) && ok;
    }
    if (!table.points().empty()) {
        const std::uint64_t n = table.points().size();
        ok = node->writeFloatArray("Samples", table.points().data(), 1, &n) && ok;
    }
    return ok;
}

} // namespace LUMERIX::carpaint
