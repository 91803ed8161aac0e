/*
 * Maps a rendered colour texture to display values with a GLSL program generated for the current
 * settings, in one of several numbered modes. Changing the settings only marks the program or the
 * tables as stale; the OpenGL work waits for bind, which refreshes the tables, then the program,
 * then the uniforms. The tables come first because a new display model also asks for a new
 * program. The caller draws between bind and release, with the same OpenGL context current.
 * Releasing the OpenGL objects marks everything as stale, so a later bind builds it again from the
 * kept settings.
 */
#include <Libraries/ViewerLibrary/View/Rendering/ToneMapper.h>

#include <Libraries/ViewerLibrary/View/Rendering/DisplayCharacterizationModel.h>

#include <LUMERIX/mview/core/ToneCurve.h>
#include <LUMERIX/mview/utils/DisplayLUT.h>
#include <LUMERIX/mview/utils/GLError.h>
#include <LUMERIX/mview/utils/GLSLShader.h>
#include <LUMERIX/mview/utils/GLTexture.h>
#include <LUMERIX/utils/ColorMatrix.h>
#include <LUMERIX/utils/ColorSpaceLinear.h>
#include <LUMERIX/utils/TextureHalf.h>
#include <LUMERIX/utils/TextureSampling.h>

#include <GL/glew.h>

#include <glsl/ToneMapCommon.glsl.h>
#include <glsl/ToneMapCurve.glsl.h>
#include <glsl/ToneMapDisplayModel.glsl.h>
#include <glsl/ToneMapGamma.glsl.h>
#include <glsl/ToneMapHdrEncoding.glsl.h>
#include <glsl/ToneMapPlain.glsl.h>
#include <glsl/ToneMapProfile.glsl.h>
#include <glsl/ToneMapTable.glsl.h>
#include <glsl/ToneMapVertex.glsl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace Libraries::ViewerLibrary::View::Rendering {

namespace detail {
extern const char* const kBuiltInToneTable;
}

namespace mview = LUMERIX::mview;
namespace utils = LUMERIX::utils;

namespace {

// The built-in table's three increasing curves, one value per output level.
std::vector<std::vector<float>> parseBuiltInTable()
{
    std::vector<std::vector<float>> curves(3);
    std::istringstream lines(detail::kBuiltInToneTable);
    std::string line;
    while (std::getline(lines, line)) {
        int index = 0;
        float r = 0.0f, g = 0.0f, b = 0.0f;
        // A line that does not give all four numbers, such as a blank one, is skipped. The index
        // is read but not used: a value's place in its curve follows from the order of the lines.
        // The line "3 0.1 0.2 0.3" appends 0.1, 0.2 and 0.3 to the three curves.
        if (std::sscanf(line.c_str(), "%i %f %f %f", &index, &r, &g, &b) != 4)
            continue;
        curves[0].push_back(r);
        curves[1].push_back(g);
        curves[2].push_back(b);
    }
    return curves;
}

std::array<float, 9> rows(const base::Matrix33f& m)
{
    std::array<float, 9> out{};
    std::copy(m.data(), m.data() + 9, out.begin());
    return out;
}

std::array<float, 3> toArray(const std::array<float, 3>& v)
{
    return v;
}

// Counts below 2 are taken as 1 in the method 6 defines.
int atLeastOne(std::size_t n)
{
    // The result serves as a divisor in the grid constants, so the 0 of an absent model must not
    // get through. It also keeps "count minus one" at 0 or above.
    return n < 2 ? 1 : static_cast<int>(n);
}

} // namespace

struct ToneMapper::State {
    Settings settings;
    // The sample count the current program was generated for. It also decides in setUniforms which
    // kind of texture the image is bound as, so it must be updated together with the program.
    int compiledSamples = 0;
    // True at first, so the first bind builds a program even when its sample count equals the
    // initial 0.
    bool rebuildProgram = true;
    mview::GLSLShader vertex{GL_VERTEX_SHADER};
    mview::GLSLShader fragment{GL_FRAGMENT_SHADER};
    mview::GLSLShaderProgram program;
    bool texturesDirty = true;
    // The largest value of the three built-in curves. It goes into the table texture and again
    // into the scale of mode 2, so both must use the same number.
    float lutMaximum = 0.0f;
    utils::Texture<half> builtInLut;
    mview::GLTexture lutTexture;
    base::Matrix33f displayRgbToXyz = utils::ColorSpaceLinear::sRGB_D65().matrix;
    mview::GLTexture profileLutTexture;
    // Zero means a one-dimensional profile table, any other value a three-dimensional one. The
    // upload and the binding both test it and must agree.
    int profileLutKind = 0;
    float profileMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
    float pcsGamma[3] = {1.0f, 1.0f, 1.0f};
    // Kept between table updates and handed to each profile conversion by name; this class
    // releases it in the destructor and in releaseGL.
    mview::DisplayLUTObject lutObject = nullptr;
    mview::GLTexture profileLuts;
    mview::GLTexture gammaParameters;
    mview::GLTexture profileMatrices;
    mview::GLTexture homogeneity;
    mview::GLTexture homogeneityMaximum;

    // Counts attempts: it is raised before compiling, so a build that fails is included. The table
    // counter below is raised only after an upload.
    int programBuilds = 0;
    int tableBuilds = 0;
    std::string fragmentSource;

    void buildProgram(int samples);
    void updateTextures();
    bool buildDisplayModelTextures();
    void setUniforms(unsigned int colorTexture, const base::Matrix33f& renderColorMatrix, bool gamutWarningsEnabled);
    void releaseTextures();
};

ToneMapper::ToneMapper() : m(std::make_unique<State>())
{
    const std::vector<std::vector<float>> curves = parseBuiltInTable();
    for (const auto& curve : curves) {
        // One maximum is taken over all three curves, not one per curve, so that a common scale
        // keeps their proportions to each other.
        for (float value : curve)
            m->lutMaximum = std::max(m->lutMaximum, value);
    }
    mview::lutCurvesToTexture(m->builtInLut, curves, m->lutMaximum);
    m->program.setVertexShader(&m->vertex);
    m->program.setFragmentShader(&m->fragment);
}

ToneMapper::~ToneMapper()
{
    mview::releaseDisplayLUTObject(m->lutObject);
    m->lutObject = nullptr;
    m->releaseTextures();
}

void ToneMapper::setSettings(const Settings& settings)
{
    // The comparisons must run before the new settings are stored. The flags are only raised here,
    // so going to other settings and back before a bind still leads to a rebuild.
    if (programDiffers(m->settings, settings))
        m->rebuildProgram = true;
    if (texturesDiffer(m->settings, settings))
        m->texturesDirty = true;
    m->settings = settings;
}

const ToneMapper::Settings& ToneMapper::settings() const noexcept
{
    return m->settings;
}

bool ToneMapper::programDiffers(const Settings& a, const Settings& b)
{
    // Only what shapes the generated source is compared. Scale, matrix, gamma and curve values are
    // uniforms, set at each bind, and can change freely without a new compile.
    if (a.mode != b.mode)
        return true;
    // The profile is compared by pointer and size, not by content. The same bytes in another
    // buffer count as a change, while bytes altered in place do not.
    if (a.mode == 4 && (a.profileBytes != b.profileBytes || a.profileSize != b.profileSize))
        return true;
    if (a.mode == 6 && (a.displayModel != b.displayModel || a.angularInterpolation != b.angularInterpolation ||
                        a.homogeneityInterpolation != b.homogeneityInterpolation))
        return true;
    // Compared for every mode, because these two switches are written into the source ahead of the
    // part that depends on the mode.
    return a.gamutVerification != b.gamutVerification || a.angleVerification != b.angleVerification;
}

bool ToneMapper::texturesDiffer(const Settings& a, const Settings& b)
{
    if (a.mode != b.mode)
        return true;
    // The tone map values are worked into the profile table when it is computed, so here, unlike
    // for the program, they count as a difference.
    if (a.mode == 4 && (a.profileBytes != b.profileBytes || a.profileSize != b.profileSize ||
                        a.hsvToneMap != b.hsvToneMap))
        return true;
    // The model is compared by address. One that is modified in place after its tables were
    // uploaded keeps the old tables until something else marks them as stale.
    return a.mode == 6 && a.displayModel != b.displayModel;
}

void ToneMapper::bind(unsigned int colorTexture, int samples, const base::Matrix33f& renderColorMatrix,
                      bool gamutWarningsEnabled)
{
    if (m->texturesDirty)
        m->updateTextures();
    if (m->rebuildProgram || samples != m->compiledSamples) {
        // When compiling throws, the flag below stays set, so the next bind tries again rather
        // than using a half-built program.
        m->buildProgram(samples);
        m->rebuildProgram = false;
        m->compiledSamples = samples;
    }
    m->setUniforms(colorTexture, renderColorMatrix, gamutWarningsEnabled);
}

void ToneMapper::release()
{
    m->program.release();
}

void ToneMapper::releaseGL()
{
    m->program.unlink();
    m->vertex.release();
    m->fragment.release();
    m->releaseTextures();
    mview::releaseDisplayLUTObject(m->lutObject);
    m->lutObject = nullptr;
    // The settings and the parsed built-in table stay in memory, so these two flags are enough for
    // the next bind to create everything anew.
    m->rebuildProgram = true;
    m->texturesDirty = true;
}

float ToneMapper::lutMaximum() const noexcept
{
    return m->lutMaximum;
}

int ToneMapper::programBuildCount() const noexcept
{
    return m->programBuilds;
}

int ToneMapper::tableBuildCount() const noexcept
{
    return m->tableBuilds;
}

const std::string& ToneMapper::fragmentSource() const
{
    return m->fragmentSource;
}

void ToneMapper::State::releaseTextures()
{
    // Covers the tables of all modes, so a change of mode does not leave the textures of the
    // previous one behind.
    for (mview::GLTexture* texture : {&lutTexture, &profileLutTexture, &profileLuts, &gammaParameters,
                                      &profileMatrices, &homogeneity, &homogeneityMaximum})
        texture->releaseGL();
}

void ToneMapper::State::buildProgram(int samples)
{
    vertex.source = std::string("#version 130\n") + glsl::ToneMapVertex;

    std::ostringstream source;
    // The version line has to come first in GLSL, and multisample samplers need at least version
    // 1.50. The defines follow before the shader text, since a define affects only what comes
    // after it.
    source << "#version 150\n";
    // A count of 0 selects the plain texture path, while 4 writes NUM_MULTI_SAMPLES 4. setUniforms
    // uses the same limit when it binds the image.
    if (samples < 1)
        source << "#define NO_MULTISAMPLING\n";
    else
        source << "#define NUM_MULTI_SAMPLES " << samples << "\n";
    if (settings.gamutVerification)
        source << "#define GAMUT_VERIFICATION\n";
    if (settings.angleVerification)
        source << "#define ANGLE_VERIFICATION\n";
    source << glsl::ToneMapCommon;
    switch (settings.mode) {
    case 1:
        source << glsl::ToneMapGamma;
        break;
    case 2:
        source << glsl::ToneMapTable;
        break;
    case 3:
        source << glsl::ToneMapCurve;
        break;
    case 4:
        source << glsl::ToneMapProfile;
        break;
    case 5:
        source << glsl::ToneMapHdrEncoding;
        break;
    case 6: {
        // A null model gives counts of 0, which atLeastOne turns into 1, so the constants below
        // remain valid numbers.
        const DisplayCharacterizationModel* model = settings.displayModel;
        const std::size_t nx = model ? model->xValues.size() : 0;
        const std::size_t ny = model ? model->yValues.size() : 0;
        const std::size_t mx = model ? model->matrixGrid.width() : 0;
        const std::size_t my = model ? model->matrixGrid.height() : 0;
        // Three channels make one level: 12 channels are 4 levels and give a
        // HOMOGENEITY_LUT_NORMALIZER of 3.
        const std::size_t levels = model ? model->homogeneityTable.channels() / 3 : 0;
        std::size_t n = 0;
        const DisplayGridEntry* first = model && nx * ny > 0 ? model->gridEntries : nullptr;
        if (first) {
            // The widest output table of all grid points sets the common length.
            // buildDisplayModelTextures finds it in the same way, so the constants match the
            // number of uploaded layers.
            for (std::size_t i = 0; i < nx * ny; ++i)
                n = std::max(n, first[i].lut.width());
        }
        auto vec2 = [&source](const char* name, double a, double b) {
            // A whole number is printed without a decimal point, as in vec2(0,0.5), which the GLSL
            // constructor accepts. The single constants further down have ".0" appended to become
            // float literals.
            source << "#define " << name << " vec2(" << a << "," << b << ")\n";
        };
        if (settings.angularInterpolation) {
            // The counts are doubles so that the quotients are not cut to integers. Each
            // normalizer and offset pair takes the range 0 to 1 onto texel centres: 5 columns give
            // 0.8 and 0.1, so 0 goes to 0.1 and 1 to 0.9, the centres of the first and last texel.
            // A single column gives 0 and 0.5, its middle.
            const double cmx = atLeastOne(mx), cmy = atLeastOne(my), cnx = atLeastOne(nx), cny = atLeastOne(ny);
            source << "#define USE_ANGULAR_INTERPOLATION\n";
            vec2("MATRIX_GRID_NORMALIZER", (cmx - 1) / cmx, (cmy - 1) / cmy);
            vec2("MATRIX_GRID_OFFSET", 0.5 / cmx, 0.5 / cmy);
            vec2("PROFILE_GRID_NORMALIZER", (cnx - 1) / cnx, (cny - 1) / cny);
            vec2("PROFILE_GRID_OFFSET", 0.5 / cnx, 0.5 / cny);
            source << "#define NUM_XS " << atLeastOne(nx) << "\n";
            source << "#define NUM_YS " << atLeastOne(ny) << "\n";
        }
        if (settings.homogeneityInterpolation)
            source << "#define USE_HOMOGENEITY_INTERPOLATION\n";
        source << "#define HOMOGENEITY_LUT_NORMALIZER " << atLeastOne(levels) - 1 << "\n";
        // For tables of 256 samples this writes 255.0, and the line below writes 256.0.
        source << "#define PROFILE_LUT_NORMALIZER " << atLeastOne(n) - 1 << ".0\n";
        source << "#define LUT_SIZE " << atLeastOne(n) << ".0\n";
        // The first grid entry speaks for the whole grid. The texture upload takes the same
        // decision from the same entry; if the two differed, the shader would expect other layers
        // than were uploaded.
        if (first && first->saturationDependentGamma)
            source << "#define SAT_DEPENDENT_GAMMA\n";
        if (first && first->lut.channels() > 3)
            source << "#define SAT_DEPENDENT_LUT\n";
        source << glsl::ToneMapDisplayModel;
        break;
    }
    // Any mode outside 1 to 6 ends up here and gets the plain shader.
    default:
        source << glsl::ToneMapPlain;
        break;
    }
    fragment.source = source.str();
    // Copied before compiling, so the text can still be read after a failed build.
    fragmentSource = fragment.source;
    ++programBuilds;

    // The log is declared outside the try block so that the handler can put it into the message.
    // The original exception is replaced, and its own text is not passed on.
    std::string vertexLog;
    try {
        vertex.compile(vertexLog);
    } catch (const std::exception&) {
        throw std::runtime_error("Cannot compile tonemap vertex shader: " + vertexLog);
    }
    std::string fragmentLog;
    try {
        fragment.compile(fragmentLog);
    } catch (const std::exception&) {
        throw std::runtime_error("Cannot compile tonemap pixel shader: " + fragmentLog);
    }
    // Linked at the next bind of the program.
    program.unlink();
}

void ToneMapper::State::updateTextures()
{
    // The old tables go first, whatever the new mode is. The modes without tables then have
    // nothing more to do than clear the flag.
    releaseTextures();
    switch (settings.mode) {
    case 2:
        lutTexture.setImage(GL_TEXTURE_1D, builtInLut, true);
        ++tableBuilds;
        break;
    case 4: {
        utils::Texture<half> table;
        // Fills the table and also the matrix, the table kind, the gammas and the table object,
        // which setUniforms or the release functions use later.
        mview::matrixAndLUTFromProfile(settings.profileBytes.get(), settings.profileSize, table, profileMatrix,
                                       profileLutKind, pcsGamma, lutObject, 1, settings.hsvToneMap[0],
                                       settings.hsvToneMap[1], settings.hsvToneMap[2]);
        profileLutTexture.setMagFilter(GL_LINEAR);
        profileLutTexture.setMinFilter(GL_LINEAR);
        profileLutTexture.setImage(profileLutKind != 0 ? GL_TEXTURE_3D : GL_TEXTURE_1D, table, true);
        ++tableBuilds;
        break;
    }
    case 6:
        // The flag stays set when the model has no entries or an empty grid, so a model that is
        // filled in later is picked up by a following bind.
        if (!buildDisplayModelTextures())
            return;   // tried again at the next bind
        // The source contains sizes and switches taken from the model, so new tables need a new
        // program even if nothing in the settings has changed since the last build.
        rebuildProgram = true;
        ++tableBuilds;
        break;
    default:
        break;
    }
    texturesDirty = false;
}

bool ToneMapper::State::buildDisplayModelTextures()
{
    // Packs the model into array textures in which x and y are the grid position and the layer is
    // the kind of value or the table sample. Linear filtering then blends neighbouring grid points
    // within a layer, while OpenGL does not blend between layers.
    const DisplayCharacterizationModel* model = settings.displayModel;
    if (!model || !model->gridEntries)
        return false;
    const std::size_t nx = model->xValues.size();
    const std::size_t ny = model->yValues.size();
    if (nx * ny == 0)
        return false;
    const DisplayGridEntry* entries = model->gridEntries;
    std::size_t n = 0;
    for (std::size_t i = 0; i < nx * ny; ++i)
        n = std::max(n, entries[i].lut.width());
    const bool greySet = entries[0].saturationDependentGamma;
    const bool greyTable = entries[0].lut.channels() > 3;

    auto upload = [](mview::GLTexture& texture, unsigned int target, const utils::Texture<float>& image) {
        texture.setMagFilter(GL_LINEAR);
        texture.setMinFilter(GL_LINEAR);
        // Clamping keeps a lookup at the edge of the grid from being blended with the opposite
        // edge.
        texture.setWrapS(GL_CLAMP_TO_EDGE);
        texture.setWrapT(GL_CLAMP_TO_EDGE);
        texture.setImage(target, image, true);
    };

    // Transfer parameters: gamma, scale, offset, then the grey set.
    utils::Texture<float> gammas;
    gammas.resize(nx, ny, greySet ? 6 : 3, 3);
    for (std::size_t y = 0; y < ny; ++y) {
        for (std::size_t x = 0; x < nx; ++x) {
            // Entries are stored row by row along x: in a grid of 3 columns, the point x = 2, y =
            // 1 is entry 5.
            const DisplayGridEntry& e = entries[y * nx + x];
            const std::array<float, 3>* sets[6] = {&e.gamma, &e.gammaScale, &e.gammaOffset,
                                                   &e.greyGamma, &e.greyGammaScale, &e.greyGammaOffset};
            // The depth limits the loop, so without the grey set only the first three pointers are
            // used.
            for (std::size_t layer = 0; layer < gammas.depth(); ++layer)
                std::copy(sets[layer]->begin(), sets[layer]->end(), gammas.texel(x, y, layer));
        }
    }
    upload(gammaParameters, GL_TEXTURE_2D_ARRAY, gammas);

    // Output tables: one layer per sample, the grey tables after them.
    utils::Texture<float> tables;
    // With n = 256 and grey tables there are 512 layers, and sample 10 of the grey table is in
    // layer 266.
    tables.resize(nx, ny, greyTable ? 2 * n : n, 3);
    for (std::size_t y = 0; y < ny; ++y) {
        for (std::size_t x = 0; x < nx; ++x) {
            const utils::Texture<float>* lut = &entries[y * nx + x].lut;
            utils::Texture<float> resampled;
            // Shorter tables are stretched to n samples so that one layer means the same relative
            // position at every grid point. An empty table cannot be resampled and is written as
            // zeros below.
            if (lut->width() != n && lut->width() > 0) {
                utils::resampleBox(*lut, n, 1, resampled);
                // The pointer now refers to a texture local to this pass of the loop, so it must
                // not be kept beyond the current grid point.
                lut = &resampled;
            }
            const std::size_t channels = lut->channels();
            for (std::size_t k = 0; k < n; ++k) {
                for (int c = 0; c < 3; ++c) {
                    // A channel the table does not have becomes 0, so an entry with fewer channels
                    // than the first one is not read past its end.
                    tables.texel(x, y, k)[c] =
                        lut->width() > 0 && channels > std::size_t(c) ? lut->texel(k, 0)[c] : 0.0f;
                    if (greyTable)
                        tables.texel(x, y, n + k)[c] =
                            lut->width() > 0 && channels > std::size_t(3 + c) ? lut->texel(k, 0)[3 + c] : 0.0f;
                }
            }
        }
    }
    upload(profileLuts, GL_TEXTURE_2D_ARRAY, tables);

    // Matrices: layer c holds column c of each grid point's 4 x 3 matrix.
    const utils::Texture<float>& grid = model->matrixGrid;
    utils::Texture<float> columns;
    // An empty grid still gives one texel per layer, filled with zeros, so the upload does not
    // receive an empty image.
    columns.resize(std::max<std::size_t>(grid.width(), 1), std::max<std::size_t>(grid.height(), 1), 4, 3);
    columns.fill(std::vector<float>{0.0f, 0.0f, 0.0f}.data());
    // A grid with fewer than 12 channels is not copied at all and leaves the zeros in place.
    // Otherwise column c comes from channels 3 * c to 3 * c + 2, so the last column is channels 9
    // to 11.
    for (std::size_t y = 0; y < grid.height(); ++y)
        for (std::size_t x = 0; x < grid.width(); ++x)
            for (std::size_t c = 0; c < 4 && grid.channels() >= 12; ++c)
                std::copy(grid.texel(x, y) + 3 * c, grid.texel(x, y) + 3 * c + 3, columns.texel(x, y, c));
    upload(profileMatrices, GL_TEXTURE_2D_ARRAY, columns);

    // Homogeneity: layer k holds the k-th three-channel level.
    const utils::Texture<float>& table = model->homogeneityTable;
    // The integer division drops channels that do not fill a level: 7 channels give 2 levels. With
    // none, a single layer of zeros remains, which fits the normalizer of 0 in the program.
    const std::size_t levels = std::max<std::size_t>(table.channels() / 3, 1);
    utils::Texture<float> layers;
    layers.resize(std::max<std::size_t>(table.width(), 1), std::max<std::size_t>(table.height(), 1), levels, 3);
    layers.fill(std::vector<float>{0.0f, 0.0f, 0.0f}.data());
    for (std::size_t y = 0; y < table.height(); ++y)
        for (std::size_t x = 0; x < table.width(); ++x)
            for (std::size_t k = 0; k < table.channels() / 3; ++k)
                std::copy(table.texel(x, y) + 3 * k, table.texel(x, y) + 3 * k + 3, layers.texel(x, y, k));
    upload(homogeneity, GL_TEXTURE_2D_ARRAY, layers);
    upload(homogeneityMaximum, GL_TEXTURE_2D, model->homogeneityMaxima);
    return true;
}

void ToneMapper::State::setUniforms(unsigned int colorTexture, const base::Matrix33f& renderColorMatrix,
                                    bool gamutWarningsEnabled)
{
    // Reads away an error flag left by earlier OpenGL calls, so that the check below does not
    // report it as its own.
    glGetError();
    glActiveTexture(GL_TEXTURE0);
    mview::checkGLError("activate texture 0");
    program.bind();
    mview::checkGLError("enable program");
    // Whatever throws in here, the program is unbound before the exception goes on. The caller
    // will not reach its own release and would otherwise keep drawing with this program.
    try {
        base::Matrix33f matrix;
        utils::multiply3x3(matrix, renderColorMatrix, settings.matrix);
        const int mode = settings.mode;
        // These modes get the conversion from XYZ to the display's RGB as part of the matrix.
        // Modes 4, 5 and 6 receive the product without it.
        if (mode != 4 && mode != 5 && mode != 6)
            utils::multiply3x3(matrix, matrix, utils::invert3x3(displayRgbToXyz));
        program.setUniform(program.uniformLocation("tonemap_matrix"), rows(matrix), true);
        program.setUniform(program.uniformLocation("screen_size"),
                           std::array<int, 2>{settings.screenWidth, settings.screenHeight});
        program.setUniform(program.uniformLocation("tonemap_scale"), settings.scale);
        // Below one sample the program reads a plain texture (NO_MULTISAMPLING).
        program.bindTextures("image", compiledSamples < 1 ? GL_TEXTURE_2D : GL_TEXTURE_2D_MULTISAMPLE, GL_TEXTURE0,
                             colorTexture);

        if (settings.gamutVerification || settings.angleVerification) {
            const long long now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::system_clock::now().time_since_epoch())
                                      .count();
            // The lower limit of 1 prevents a division by zero. With a period of 500 milliseconds,
            // t grows by one every half second and the four phases repeat every two seconds.
            const long long t = now / std::max(settings.verificationBlinkPeriod, 1);
            const int phase = static_cast<int>(t % 4);
            const float p3 = phase == 3 ? 1.0f : 0.0f;
            // Over phases 0 to 3 this colour is black, black, red, white, and ooaColor below is
            // black, green, black, white. The two markings therefore differ in phases 1 and 2 and
            // flash white together in phase 3.
            program.setUniform(program.uniformLocation("oogColor"),
                               std::array<float, 3>{(t & 2) ? 1.0f : 0.0f, p3, p3});
            program.setUniform(program.uniformLocation("ooaColor"),
                               std::array<float, 3>{p3, (phase == 1 || phase == 3) ? 1.0f : 0.0f, p3});
            program.setUniform(program.uniformLocation("gamutWarningsEnabled"), gamutWarningsEnabled ? 1 : 0);
        }

        switch (mode) {
        case 1:
            // Passed as the reciprocal, so a gamma of 2.2 arrives as about 0.4545. The setting
            // must not be zero.
            program.setUniform(program.uniformLocation("tonemap_gamma"), 1.0f / settings.gamma);
            break;
        case 2:
            // Replaces the tonemap_scale set further up, so it has to come after it. Dividing by
            // the curve maximum matches the table, which was built with the same value: a scale of
            // 1 and a maximum of 2 give 2.5.
            program.setUniform(program.uniformLocation("tonemap_scale"), settings.scale / lutMaximum * 5.0f);
            // Unit 0 holds the image, so the tables of all modes start at unit 1.
            program.bindTextures("tonemap_LUT", GL_TEXTURE_1D, GL_TEXTURE1, lutTexture.textureId());
            break;
        case 3:
            program.setUniform(program.uniformLocation("tonemap_M"), settings.curveM);
            program.setUniform(program.uniformLocation("tonemap_C"), settings.curveC);
            break;
        case 4: {
            // GLSL's column c is the library's row c: v * M as a row vector.
            std::array<float, 16> columnsOfProfile{};
            std::copy(profileMatrix, profileMatrix + 16, columnsOfProfile.begin());
            program.setUniform(program.uniformLocation("profile_matrix"), columnsOfProfile, false);
            // The same test chose the texture target at upload. A texture can be bound only to the
            // target it was created with.
            if (profileLutKind != 0) {
                program.setUniform(program.uniformLocation("pcs_gamma"),
                                   std::array<float, 3>{pcsGamma[0], pcsGamma[1], pcsGamma[2]});
                program.bindTextures("profile_LUT", GL_TEXTURE_3D, GL_TEXTURE1, profileLutTexture.textureId());
            } else {
                program.bindTextures("profile_LUT", GL_TEXTURE_1D, GL_TEXTURE1, profileLutTexture.textureId());
            }
            break;
        }
        case 6: {
            const DisplayCharacterizationModel* model = settings.displayModel;
            if (model && !model->xValues.empty() && !model->yValues.empty()) {
                // The range is last minus first, so the outermost values must stand at the ends of
                // the lists: values from -40 to 40 give a minimum of -40 and a range of 80. A
                // single value would give a range of 0, and 1 is sent instead.
                const float x0 = model->xValues.front(), y0 = model->yValues.front();
                float xr = model->xValues.back() - x0, yr = model->yValues.back() - y0;
                program.setUniform(program.uniformLocation("v2_range_min"), std::array<float, 2>{x0, y0});
                program.setUniform(program.uniformLocation("v2_range"),
                                   std::array<float, 2>{xr == 0.0f ? 1.0f : xr, yr == 0.0f ? 1.0f : yr});
            }
            program.bindTextures("profile_LUTs", GL_TEXTURE_2D_ARRAY, GL_TEXTURE1, profileLuts.textureId());
            program.bindTextures("gamma_parameters", GL_TEXTURE_2D_ARRAY, GL_TEXTURE2, gammaParameters.textureId());
            program.bindTextures("homogeneity", GL_TEXTURE_2D_ARRAY, GL_TEXTURE3, homogeneity.textureId());
            program.bindTextures("homogeneityMaximum", GL_TEXTURE_2D, GL_TEXTURE4, homogeneityMaximum.textureId());
            program.bindTextures("profile_matrix", GL_TEXTURE_2D_ARRAY, GL_TEXTURE5, profileMatrices.textureId());
            auto minus = [](const std::array<float, 3>& a, const std::array<float, 3>& b) {
                return std::array<float, 3>{a[0] - b[0], a[1] - b[1], a[2] - b[2]};
            };
            program.setUniform(program.uniformLocation("screen_corner"), toArray(settings.screenCorner));
            // screenCornerA is the corner both edges share: screen_x runs from A to B and screen_y
            // from screenCorner to A. With screenCorner (0, 0, 0), A (0, 1, 0) and B (2, 1, 0),
            // the edges are (2, 0, 0) and (0, 1, 0).
            program.setUniform(program.uniformLocation("screen_x"), minus(settings.screenCornerB, settings.screenCornerA));
            program.setUniform(program.uniformLocation("screen_y"), minus(settings.screenCornerA, settings.screenCorner));
            program.setUniform(program.uniformLocation("viewer_pos"), toArray(settings.viewerPosition));
            break;
        }
        default:
            break;
        }
        // Binding tables may have left a higher unit active. Going back to unit 0 keeps the
        // caller's later texture calls from hitting one of the tables.
        glActiveTexture(GL_TEXTURE0);
        mview::checkGLError("setting shader uniforms");
    } catch (...) {
        program.release();
        throw;
    }
}

} // namespace Libraries::ViewerLibrary::View::Rendering
