// Materials of legacy measurement files: the decoder's textures, uniforms and
// GLSL in the engine, and the whole source file in scene files.
#include <LUMERIX/mview/materials/LegacyMaterial.h>

#include "EmbeddedFiles.h"

#include <LUMERIX/mview/ClassRegistry.h>
#include <LUMERIX/mview/RenderSettings.h>
#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/TriangleMeshObject.h>
#include <LUMERIX/mview/materials/GLSLSources.h>
#include <LUMERIX/mview/utils/BinaryStream.h>
#include <LUMERIX/mview/utils/CubeMapTexture.h>
#include <LUMERIX/mview/utils/DecodedTextureGL.h>
#include <LUMERIX/mview/utils/GLError.h>

#include <LUMERIX/decode/core/DecodedTexture.h>
#include <LUMERIX/legacy/DecodeWrapper.h>
#include <LUMERIX/legacy/Svbrdf.h>
#include <LUMERIX/utils/ColorMetaData.h>
#include <LUMERIX/utils/Texture.h>
#include <LUMERIX/utils/core/Error.h>
#include <LUMERIX/utils/core/Progress.h>

#include <base/Paths/PathOperations.h>

#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include <GL/glew.h>

#include <istream>
#include <ostream>
#include <stdexcept>
#include <typeinfo>

namespace LUMERIX::mview {

namespace bd = legacy::btfdecode;

namespace {

// Passed with a number to throwRuntimeError; the plain std::runtime_error throws below carry no
// such origin.
const char* const kSourceName = "LxMviewLib\\materials\\LegacyMaterial";

std::string narrowPath(const std::wstring& path)
{
    return Libraries::Basics::toFileSystemPath(path).string();
}

// Turns a null result into an exception, so callers never store an empty decoder from here.
// Ownership moves to a shared_ptr that frees the object through the interface's own Deleter;
// sharing is what lets copies of a material use one decoder.
std::shared_ptr<bd::BtfInterfaceSimple> openDecoder(const std::wstring& path)
{
    std::unique_ptr<bd::BtfInterfaceSimple> opened = bd::BtfInterfaceSimple::create(path, 0, nullptr);
    if (!opened)
        throw std::runtime_error("Cannot load " + narrowPath(path));
    return std::shared_ptr<bd::BtfInterfaceSimple>(opened.release(), bd::BtfInterfaceSimple::Deleter());
}

// Null both for a null decoder and for one of another kind, so callers test the result. The
// pointer belongs to the decoder and dies with it.
bd::svbrdf* svbrdfOf(bd::BtfInterfaceSimple* decoder)
{
    return decoder ? dynamic_cast<bd::svbrdf*>(&decoder->decoder()) : nullptr;
}

} // namespace

LegacyMaterial::LegacyMaterial() = default;

LegacyMaterial::~LegacyMaterial()
{
    removeTemporaryFile();
}

// Clearing the flag makes a second call harmless. sourcePath is left as it is, so the loading
// methods clear it themselves afterwards.
void LegacyMaterial::removeTemporaryFile() noexcept
{
    if (ownsTemporaryFile && !sourcePath.empty())
        embedded::removeQuietly(sourcePath);
    ownsTemporaryFile = false;
}

// The copy shares decoder and path but not the duty to delete a restored file, since two owners
// would both remove it. The GLTexture objects are not shared: a fresh copy has none and builds its
// own in its first loadTextures.
void LegacyMaterial::copyLegacyTo(LegacyMaterial& target) const
{
    copyTo(target);
    target.decoder = decoder;
    target.sourcePath = sourcePath;
    target.ownsTemporaryFile = false;
}

// If opening fails, the exception leaves the new name and path in place with a null decoder. The
// GL methods and evaluate test for that and do nothing of the decoder's.
void LegacyMaterial::loadFile(const std::wstring& path)
{
    decoder.reset();
    // A copy this material restored is no longer used; the new file is the
    // caller's and must outlive the material.
    removeTemporaryFile();
    sourcePath.clear();
    // The name is the last path component with its extension: "scans/leather.btf" gives
    // "leather.btf". Listeners hear of the rename while the decoder is still null.
    setName(Libraries::Basics::fromFileSystemPath(Libraries::Basics::toFileSystemPath(path).filename()));
    sourcePath = path;
    decoder = openDecoder(path);
    initFromDecoder();
}

// Runs after each successful open and takes size and colour data from the decoder, so in readBlock
// it replaces what the base class has just read from the scene file.
void LegacyMaterial::initFromDecoder()
{
    if (!decoder)
        return;
    physicalSize = {decoder->getWidthMM(), decoder->getHeightMM()};
    utils::ColorMetaData metaData;
    metaData.parse(decoder->decoder().getXmlHeader(), utils::ColorMetaData::Reflectance);
    setColorMetaData(metaData, 0);
    // Fetched images are kept with this material's GLTexture objects, and ensureTexture looks
    // there before it asks the decoder again.
    if (bd::svbrdf* svbrdf = svbrdfOf(decoder.get()))
        svbrdf->setTextureCaching(false);
}

// Layout: the base class block, the uncompressed size as 64 bits, then the compressed bytes of the
// source file. The file itself is stored, not the decoder's state, so it must still be on disk
// when the scene is saved. The base part is written before the checks below, so a throw leaves a
// partial block in the stream.
void LegacyMaterial::writeBlock(std::ostream& out, utils::ProgressListener* progress) const
{
    if (progress) {
        utils::SubProgress sub(progress, 0.0, 0.01);
        Material::writeBlock(out, &sub);
    } else {
        Material::writeBlock(out, nullptr);
    }
    // Stays unattached without a listener, which is why each use of it is guarded by progress.
    utils::SubProgress rest;
    if (progress)
        rest = utils::SubProgress(progress, 0.01, 1.0);
    const boost::filesystem::path source = Libraries::Basics::toFileSystemPath(sourcePath);
    // Throws the file system's error when the file is gone.
    const std::uint64_t n = boost::filesystem::file_size(source);
    // The compressors count in 32 bits; refused before the file is read.
    if (n > 0xFFFFFFFFull)
        throw std::runtime_error("Block too large");
    std::vector<char> bytes(static_cast<std::size_t>(n));
    boost::filesystem::ifstream in(source, std::ios::binary);
    in.read(bytes.data(), static_cast<std::streamsize>(n));
    // Catches a failed open too, because the stream then carries its fail bit, and a file that
    // became shorter after file_size. An empty file passes with zero bytes read.
    if (!in || static_cast<std::uint64_t>(in.gcount()) != n)
        throw std::runtime_error("IO error");
    if (progress)
        rest.setProgress(0.5);
    writeU64(out, n);
    writeCompressedBlock(out, bytes.data(), bytes.size());
    if (progress)
        rest.setProgress(1.0);
}

// Mirrors writeBlock. The base class must read first, both because its data comes first in the
// stream and because restore is given the name it sets.
void LegacyMaterial::readBlock(std::istream& in, utils::ProgressListener* progress)
{
    if (progress) {
        utils::SubProgress sub(progress, 0.0, 0.01);
        Material::readBlock(in, &sub);
    } else {
        Material::readBlock(in, nullptr);
    }
    utils::SubProgress rest;
    if (progress)
        rest = utils::SubProgress(progress, 0.01, 1.0);
    decoder.reset();
    // A file this material restored before goes now: nothing refers to it.
    removeTemporaryFile();
    sourcePath.clear();
    const std::uint64_t n = readU64(in);
    // The size comes from the file, so it is tested before anything is restored from it.
    if (!embedded::plausibleSize(n, in))
        utils::throwRuntimeError(kSourceName, 203, "Scenefile corrupt: Invalid block size while reading legacy material.");
    const std::wstring path = embedded::restore(in, n, getName());
    if (progress)
        rest.setProgress(0.333);
    // Path and ownership are recorded before the decoder opens the file. If opening throws, the
    // restored file is still removed by the destructor or the next load.
    sourcePath = path;
    ownsTemporaryFile = true;
    if (progress)
        rest.setProgress(0.666);
    decoder = openDecoder(sourcePath);
    initFromDecoder();
    if (progress)
        rest.setProgress(1.0);
}

// With createInGL false the images are only loaded; with true GL textures are created as well,
// which needs a current context. Repeated calls are cheap, since ensureTexture skips what is
// already there.
void LegacyMaterial::loadTextures(bool createInGL)
{
    if (!decoder)
        return;
    const std::size_t n = decoder->getNumTextures(bd::RENDER_GLSL);
    if (n != legacyTextures.size()) {
        // Only this material's decoder textures leave the set (a subclass's
        // own textures stay); their GL names go with unprepareGL, where the
        // context is current.
        for (const auto& texture : legacyTextures)
            glTextures.erase(texture.get());
        // Must follow the erase loop: glTextures holds raw pointers, and releaseGLTextures would
        // otherwise follow dangling ones.
        legacyTextures.clear();
        for (std::size_t i = 0; i < n; ++i)
            legacyTextures.push_back(std::make_unique<GLTexture>());
        // Runs parallel to legacyTextures: one index serves both, and loadTexture fills in the
        // name.
        samplerNames.assign(n, std::string());
        for (const auto& texture : legacyTextures)
            glTextures.insert(texture.get());
    }
    for (std::size_t i = 0; i < n; ++i)
        ensureTexture(i, createInGL);
}

// Does the least that is needed: nothing when a GL name exists, only createGL when the image data
// is present, and a decoder call when neither is.
void LegacyMaterial::ensureTexture(std::size_t index, bool createInGL)
{
    GLTexture& texture = *legacyTextures[index];
    if (texture.textureId() != 0)
        return;
    if (!texture.hasData())
        loadTexture(index);
    if (createInGL)
        texture.createGL();
}

// The decoder also receives textureParameters by reference; bind later sets that map as uniforms.
void LegacyMaterial::loadTexture(std::size_t index)
{
    decode::DecodedTexture record;
    decoder->getTexture(static_cast<unsigned>(index), bd::RENDER_GLSL, record, textureParameters);
    samplerNames[index] = record.name;
    if (record.halfLevels.empty() && record.byteLevels.empty())
        utils::throwRuntimeError(kSourceName, 355, "getTexture did neither return half nor byte textures");
    // Half images win over byte images; float images are not part of the
    // legacy decoders' records.
    record.floatLevels.clear();
    if (!setFromDecodedTexture(*legacyTextures[index], record))
        utils::throwRuntimeError(kSourceName, 355, "getTexture did neither return half nor byte textures");
}

// Loads images and shader parameters without creating GL textures; prepareGL does the GL part.
void LegacyMaterial::prePrepareGL(const RenderSettings&, Scene&, utils::ProgressListener*)
{
    if (!decoder)
        return;
    loadTextures(false);
    decoder->getShaderParameters(shaderParameters, bd::RENDER_GLSL);
}

void LegacyMaterial::prepareGL(const RenderSettings& settings, Scene& scene, utils::ProgressListener*)
{
    if (!decoder)
        return;
    loadTextures(true);
    assemble(settings, scene, *this);
}

// The base class binds first. The glUniform calls made from here act on whichever program is
// current, so that program has to be in use by then. nextTextureUnit is handed on by reference so
// that successive binds can take successive units.
void LegacyMaterial::bind(TriangleMeshObject& object, Scene& scene, Camera& camera, int& nextTextureUnit)
{
    GLSLMaterial::bind(object, scene, camera, nextTextureUnit);
    // Nothing of the decoder's without a linked program to take it.
    if (!decoder || program.programId() == 0)
        return;
    setUniformsFromPropertyMap(program, shaderParameters);
    setUniformsFromPropertyMap(program, textureParameters);
    loadTextures(true);
    for (std::size_t i = 0; i < legacyTextures.size(); ++i)
        bindTexture(i, object.hasFixedTexCoords(), nextTextureUnit);
}

void LegacyMaterial::bindTexture(std::size_t index, bool fixedTexCoords, int& nextTextureUnit)
{
    // Has to come first, because the sampler name used below is known only once the texture has
    // been loaded.
    ensureTexture(index, true);
    GLTexture& texture = *legacyTextures[index];
    bindDecodedTexture(program, samplerNames[index].c_str(), texture, fixedTexCoords, nextTextureUnit);
}

// Works through the whole glTextures set, so textures added by a subclass are covered too. Passing
// false selects releaseGL rather than release.
void LegacyMaterial::unprepareGL()
{
    releaseGLTextures(false);
    GLSLMaterial::unprepareGL();
}

// Without a decoder, value and alpha stay untouched. The decoder takes light before view, the
// reverse of this signature. It yields three values: one channel receives just the first, and a
// fourth channel is set to 0.
void LegacyMaterial::evaluate(float* value, float* alpha, const float view[3], const float light[3],
                              const float uv[2], int, std::size_t channels)
{
    if (!decoder)
        return;
    bd::Vec3 rgb{};
    decoder->eval(rgb, alpha, bd::Vec3{light[0], light[1], light[2]}, bd::Vec3{view[0], view[1], view[2]}, uv);
    for (std::size_t c = 0; c < channels; ++c)
        value[c] = c < 3 ? rgb[c] : 0.0f;
}

std::string LegacyMaterial::vertexShaderSource(const RenderSettings&, Scene&)
{
    return standardVertexCode;
}

// The decoder's GLSL has to supply shade_btf and must not define main, which is appended here.
std::string LegacyMaterial::fragmentShaderSource(const RenderSettings&, Scene&)
{
    if (!decoder)
        return std::string();
    return decoder->getShaderSource(bd::RENDER_GLSL) + "\n\nvoid main() { shade_btf(); }";
}

// ---------------------------------------------------------------- BTFMaterial

BTFMaterial::BTFMaterial() = default;
BTFMaterial::~BTFMaterial() = default;

Material* BTFMaterial::create()
{
    return new BTFMaterial();
}

Material* BTFMaterial::clone() const
{
    auto* copy = new BTFMaterial();
    copyLegacyTo(*copy);
    return copy;
}

// Asked by both prePrepareGL and bind, so maps are bound under the same condition under which they
// were prepared. False without a decoder.
bool BTFMaterial::usesPrefilteredMaps() const
{
    const bd::svbrdf* svbrdf = svbrdfOf(decoder.get());
    return svbrdf && svbrdf->usesPrefilteredEnvironment();
}

void BTFMaterial::prePrepareGL(const RenderSettings& settings, Scene& scene, utils::ProgressListener* progress)
{
    LegacyMaterial::prePrepareGL(settings, scene, progress);
    if (!usesPrefilteredMaps())
        return;
    // The numbers tie this to bind, where 1 goes to env_diffuse and 0 to env_gauss. The range
    // starts at 0.5 because the first half belongs to the base class step, which reports nothing.
    if (progress) {
        utils::SubProgress diffuse(progress, 0.5, 0.75);
        scene.prepareFilteredEnvironment(1, &diffuse);
        utils::SubProgress gaussian(progress, 0.75, 1.0);
        scene.prepareFilteredEnvironment(0, &gaussian);
    } else {
        scene.prepareFilteredEnvironment(1, nullptr);
        scene.prepareFilteredEnvironment(0, nullptr);
    }
}

void BTFMaterial::bind(TriangleMeshObject& object, Scene& scene, Camera& camera, int& nextTextureUnit)
{
    LegacyMaterial::bind(object, scene, camera, nextTextureUnit);
    // The base class returns silently when no program is linked, so the program is tested again
    // here.
    if (!usesPrefilteredMaps() || program.programId() == 0)
        return;
    bindFilteredEnvironment(scene, 1, "env_diffuse", nextTextureUnit);
    bindFilteredEnvironment(scene, 0, "env_gauss", nextTextureUnit);
}

void registerBTFMaterial()
{
    MaterialRegistry::registerClass("BTF", L"BTF", typeid(BTFMaterial), &BTFMaterial::create);
}

} // namespace LUMERIX::mview
