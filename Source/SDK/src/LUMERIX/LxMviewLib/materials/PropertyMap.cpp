/*
 * Uploads values from a map of named properties to the uniforms of a GLSL program. The walk goes
 * over the program's active uniforms, looks each one up by name and picks a setter by its GL type;
 * the setter checks element type and count before it calls glUniform. A mismatch is reported on
 * the error stream and leaves that uniform as it was, while the remaining ones are still set. The
 * glUniform calls act on the current program, so the given program must be in use beforehand.
 */
#include <LUMERIX/mview/materials/PropertyMap.h>

#include <LUMERIX/mview/utils/GLSLShader.h>

#include <GL/glew.h>

#include <iostream>

namespace LUMERIX::mview {

// The numbers follow the order of alternatives in PropertyValue and must change with it. The last
// alternative is handled by default.
const char* propertyTypeName(const PropertyValue& value)
{
    switch (value.index()) {
    case 0:
        return "int";
    case 1:
        return "float";
    case 2:
        return "vector<int>";
    default:
        return "vector<float>";
    }
}

namespace {

// Decides whether a message shows the declared array size; matrix uniforms are reported without
// one.
enum class Shape { Array, Matrix };

// Five floats for a vec3 array of two end in "uniform is declared as vec3[2]". A single vec3 is
// shown as "vec3[1]".
void reportSize(const std::string& name, std::size_t count, const std::string& typeWord, int arraySize, Shape shape)
{
    std::cerr << "error: Size mismatch for uniform \"" << name << "\": Got vector of " << count
              << " elements in property map, but uniform is declared as " << typeWord;
    if (shape == Shape::Array)
        std::cerr << "[" << arraySize << "]";
    std::cerr << " in GLSL program." << std::endl;
}

void reportType(const std::string& name, const PropertyValue& value, const std::string& typeWord, int arraySize,
                Shape shape)
{
    // The brackets appear only for real arrays, so a single vec3 is named plainly here, unlike in
    // reportSize.
    std::cerr << "error: Type mismatch for uniform \"" << name << "\": Got property of type '"
              << propertyTypeName(value) << "' in property map, but uniform is declared as " << typeWord
              << (shape == Shape::Array && arraySize != 1 ? "[]" : "") << " in GLSL program." << std::endl;
}

// The held vector when it is of element type E and has k * arraySize
// elements; otherwise the matching message and null.
template <typename E>
const std::vector<E>* checkedVector(const PropertyValue& value, int components, int arraySize,
                                    const std::string& typeWord, const std::string& name)
{
    // A plain int or float fails here as well, since only vectors are accepted. Nothing is
    // converted: a vector<int> does not serve a float uniform.
    const auto* data = std::get_if<std::vector<E>>(&value);
    if (!data) {
        reportType(name, value, typeWord, arraySize, Shape::Array);
        return nullptr;
    }
    // A negative size is ruled out first, because the cast would turn it into a huge unsigned
    // number. A vec3 array of two needs exactly 3 * 2 = 6 elements; both fewer and more are
    // refused.
    if (arraySize < 0 || data->size() != static_cast<std::size_t>(components) * static_cast<std::size_t>(arraySize)) {
        reportSize(name, data->size(), typeWord, arraySize, Shape::Array);
        return nullptr;
    }
    return data;
}

} // namespace

void setIntArrayUniformFromProperty(int location, int arraySize, const PropertyValue& value, const std::string& typeWord,
                                    const std::string& name)
{
    if (const auto* data = checkedVector<int>(value, 1, arraySize, typeWord, name))
        glUniform1iv(location, arraySize, data->data());
}

void setFloatArrayUniformFromProperty(int location, int arraySize, const PropertyValue& value,
                                      const std::string& typeWord, const std::string& name)
{
    if (const auto* data = checkedVector<float>(value, 1, arraySize, typeWord, name))
        glUniform1fv(location, arraySize, data->data());
}

// As in the other vector setters, the count given to GL is in vectors, not components: three ivec2
// need six ints but a count of 3.
void setIVec2ArrayUniformFromProperty(int location, int arraySize, const PropertyValue& value,
                                      const std::string& typeWord, const std::string& name)
{
    if (const auto* data = checkedVector<int>(value, 2, arraySize, typeWord, name))
        glUniform2iv(location, arraySize, data->data());
}

void setVec2ArrayUniformFromProperty(int location, int arraySize, const PropertyValue& value,
                                     const std::string& typeWord, const std::string& name)
{
    if (const auto* data = checkedVector<float>(value, 2, arraySize, typeWord, name))
        glUniform2fv(location, arraySize, data->data());
}

void setIVec3ArrayUniformFromProperty(int location, int arraySize, const PropertyValue& value,
                                      const std::string& typeWord, const std::string& name)
{
    if (const auto* data = checkedVector<int>(value, 3, arraySize, typeWord, name))
        glUniform3iv(location, arraySize, data->data());
}

void setVec3ArrayUniformFromProperty(int location, int arraySize, const PropertyValue& value,
                                     const std::string& typeWord, const std::string& name)
{
    if (const auto* data = checkedVector<float>(value, 3, arraySize, typeWord, name))
        glUniform3fv(location, arraySize, data->data());
}

void setIVec4ArrayUniformFromProperty(int location, int arraySize, const PropertyValue& value,
                                      const std::string& typeWord, const std::string& name)
{
    if (const auto* data = checkedVector<int>(value, 4, arraySize, typeWord, name))
        glUniform4iv(location, arraySize, data->data());
}

void setVec4ArrayUniformFromProperty(int location, int arraySize, const PropertyValue& value,
                                     const std::string& typeWord, const std::string& name)
{
    if (const auto* data = checkedVector<float>(value, 4, arraySize, typeWord, name))
        glUniform4fv(location, arraySize, data->data());
}

// Takes exactly nine floats and uploads one matrix; arraySize has no influence. GL_FALSE means
// column-major order, so the first three values form the first column.
void setMat3UniformFromProperty(int location, int arraySize, const PropertyValue& value, const std::string& typeWord,
                                const std::string& name)
{
    const auto* data = std::get_if<std::vector<float>>(&value);
    if (!data) {
        reportType(name, value, typeWord, arraySize, Shape::Matrix);
        return;
    }
    if (data->size() != 9) {
        reportSize(name, data->size(), typeWord, arraySize, Shape::Matrix);
        return;
    }
    glUniformMatrix3fv(location, 1, GL_FALSE, data->data());
}

void setUniformsFromPropertyMap(GLSLShaderProgram& program, const PropertyMap& properties)
{
    static const std::string suffix = "[0]";
    for (const ActiveVariable& uniform : program.activeUniforms()) {
        std::string name = uniform.name;
        // GL reports an array as "weights[0]", while the map holds it under "weights". Repeated
        // suffixes go too, so "a[0][0]" becomes "a", but "a[1][0]" only becomes "a[1]".
        while (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            name.erase(name.size() - suffix.size());
        // A sampler's value is a texture unit, which is assigned when its texture is bound, not
        // taken from a property.
        if (uniform.type == GL_SAMPLER_2D || uniform.type == GL_SAMPLER_CUBE || uniform.type == GL_SAMPLER_2D_SHADOW)
            continue;
        const auto found = properties.find(name);
        // A uniform without a property is skipped without a message. Properties that no active
        // uniform asks for are likewise passed over in silence, so one map can serve several
        // programs.
        if (found == properties.end())
            continue;
        const PropertyValue& value = found->second;
        const int location = program.uniformLocation(name);
        const int size = uniform.size;
        switch (uniform.type) {
        case GL_INT:
        case GL_BOOL:
            // A single int may be stored as an int or as a vector of one; the second form goes
            // through the array setter. A float stored for an int uniform also ends there and is
            // reported as a type mismatch.
            if (size == 1 && std::holds_alternative<int>(value))
                glUniform1i(location, std::get<int>(value));
            else
                setIntArrayUniformFromProperty(location, size, value, uniform.type == GL_BOOL ? "bool" : "int", name);
            break;
        case GL_FLOAT:
            if (size == 1 && std::holds_alternative<float>(value))
                glUniform1f(location, std::get<float>(value));
            else
                setFloatArrayUniformFromProperty(location, size, value, "float", name);
            break;
        case GL_FLOAT_VEC2:
            setVec2ArrayUniformFromProperty(location, size, value, "vec2", name);
            break;
        case GL_FLOAT_VEC3:
            setVec3ArrayUniformFromProperty(location, size, value, "vec3", name);
            break;
        case GL_FLOAT_VEC4:
            setVec4ArrayUniformFromProperty(location, size, value, "vec4", name);
            break;
        // GL accepts the integer calls for boolean vectors and treats nonzero as true, so both
        // types share a setter and need a vector<int>. Only the type word in the messages differs.
        case GL_INT_VEC2:
        case GL_BOOL_VEC2:
            setIVec2ArrayUniformFromProperty(location, size, value, uniform.type == GL_BOOL_VEC2 ? "bvec2" : "ivec2",
                                             name);
            break;
        case GL_INT_VEC3:
        case GL_BOOL_VEC3:
            setIVec3ArrayUniformFromProperty(location, size, value, uniform.type == GL_BOOL_VEC3 ? "bvec3" : "ivec3",
                                             name);
            break;
        case GL_INT_VEC4:
        case GL_BOOL_VEC4:
            setIVec4ArrayUniformFromProperty(location, size, value, uniform.type == GL_BOOL_VEC4 ? "bvec4" : "ivec4",
                                             name);
            break;
        case GL_FLOAT_MAT3:
            setMat3UniformFromProperty(location, size, value, "mat3", name);
            break;
        // Reached by types without a case above, mat2 and mat4 among them, and only if the map
        // holds a property of that name. The uniform is left unset.
        default:
            std::cerr << "error: Property \"" << name
                      << "\": Setting matrix uniforms via property map is not supported." << std::endl;
            break;
        }
    }
}

} // namespace LUMERIX::mview
