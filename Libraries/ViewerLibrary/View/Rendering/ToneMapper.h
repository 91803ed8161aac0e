#pragma once
// The display tone mapping: one full-screen pass that resolves the scene's
// multisample float texture, applies exposure and colour matrix and maps the
// result to the display by the method of the current settings record (plain,
// gamma, built-in table, curve, ICC profile, HDR encoding, characterisation
// model). Program and method tables are rebuilt lazily, at the next bind after
// a change that needs them.
//
// GL names rule: every GL name (texture, buffer, frame or render buffer,
// shader, program) is deleted on a thread where the context it was made in (or
// one sharing its objects) is current, whether by a release call or by a
// destructor; debug builds log and assert a missing context in the
// destructors that delete names.
// Here: releaseGL() and the destructor delete the program, shaders and
// textures; the owner has the context current for both.

#include <Libraries/ViewerLibrary/ViewModel/Basics/ToneMappingSettings.h>

#include <memory>
#include <string>

namespace Libraries::ViewerLibrary::View::Rendering {

class ToneMapper {
public:
    using Settings = ViewModel::Basics::ToneMappingSettings;

    // Parses the built-in table; makes no GL call.
    ToneMapper();
    ~ToneMapper();
    ToneMapper(const ToneMapper&) = delete;
    ToneMapper& operator=(const ToneMapper&) = delete;

    // Takes a copy; marks program and tables for a rebuild when the change
    // needs one (never clears a pending rebuild).
    void setSettings(const Settings& settings);
    const Settings& settings() const noexcept;

    // Makes the program current with every uniform for the next draw; the
    // colour texture is a GL_TEXTURE_2D_MULTISAMPLE of `samples` samples (a
    // GL_TEXTURE_2D, read at its nearest texel, when `samples` is 0) and
    // `renderColorMatrix` takes rendering RGB to XYZ (row vectors). Throws
    // std::runtime_error on a shader that does not compile or a GL error.
    void bind(unsigned int colorTexture, int samples, const base::Matrix33f& renderColorMatrix,
              bool gamutWarningsEnabled);
    void release();

    // Deletes the program, shaders, textures and the colour library's table
    // object (context current); the next bind makes everything anew.
    void releaseGL();

    // A relevant difference for the program, and for the method's tables.
    static bool programDiffers(const Settings& a, const Settings& b);
    static bool texturesDiffer(const Settings& a, const Settings& b);

    // The largest value of the built-in table.
    float lutMaximum() const noexcept;
    // How often the program and the method's tables were built.
    int programBuildCount() const noexcept;
    int tableBuildCount() const noexcept;
    // The fragment source of the last program built.
    const std::string& fragmentSource() const;

private:
    struct State;
    std::unique_ptr<State> m;
};

} // namespace Libraries::ViewerLibrary::View::Rendering
