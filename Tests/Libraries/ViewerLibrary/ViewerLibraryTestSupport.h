#pragma once
// Helpers shared by the viewer library's tests: paths as wide text, how long a
// test waits for the scenes control, and the small scene and object files the
// tests load.

#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/SceneFile.h>
#include <LUMERIX/mview/materials/DiffuseMaterial.h>
#include <LUMERIX/mview/utils/Texture.h>
#include <LUMERIX/utils/Texture.h>

#include <boost/filesystem/path.hpp>

#include <fstream>
#include <memory>
#include <string>

namespace viewerlibtest {

// How long a test waits for the scenes control; only a failing test waits
// that long. Scaled for the slowest stage: ThreadSanitizer on two cores that
// other work keeps busy.
constexpr int kWaitMs = 240000;

inline std::wstring wide(const std::string& s)
{
    return boost::filesystem::path(s).wstring();
}

// The tests' own names, which are UTF-8, as wide text, decoded without the
// global locale.
inline std::wstring fromUtf8(const std::string& utf8)
{
    std::wstring out;
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        wchar_t w = extra == 0 ? c : (c & (0x3F >> extra));
        for (int k = 1; k <= extra; ++k)
            w = (w << 6) | (static_cast<unsigned char>(utf8[i + std::size_t(k)]) & 0x3F);
        out.push_back(w);
        i += std::size_t(extra) + 1;
    }
    return out;
}

// A scene file with an environment of its own and, when asked, a material.
// No objects: their thumbnails would need OpenGL.
inline void writeScene(const std::string& path, bool withMaterial = false)
{
    LUMERIX::mview::Scene scene;
    LUMERIX::mview::Texture world;
    world.floatImage().resize(16, 8, 1, 3);
    for (std::size_t i = 0; i < world.floatImage().elementCount(); ++i)
        world.floatImage().data()[i] = 0.5f;
    scene.setEnvironmentMap(world, L"/nowhere/world.exr");
    if (withMaterial) {
        auto material = std::make_shared<LUMERIX::mview::DiffuseMaterial>();
        material->setName(L"Paint");
        scene.addMaterial(material);
    }
    LUMERIX::mview::SceneFileOptions options;
    scene.save(wide(path), options);
}

// A box from the origin to (x, y, z), as twelve triangles.
inline void writeBox(const std::string& path, double x, double y, double z)
{
    std::ofstream out(path);
    for (int i = 0; i < 8; ++i)
        out << "v " << ((i & 1) ? x : 0.0) << ' ' << ((i & 2) ? y : 0.0) << ' ' << ((i & 4) ? z : 0.0) << '\n';
    out << "f 1 2 4 3\nf 5 7 8 6\nf 1 5 6 2\nf 3 4 8 7\nf 1 3 7 5\nf 2 6 8 4\n";
}

} // namespace viewerlibtest
