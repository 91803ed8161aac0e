#pragma once
// Uniform values described by material decoders: uniform name (without array
// suffix) to a value; arrays and vector types are given as all their
// components, element after element. setUniformsFromPropertyMap uploads such a
// map into a linked, bound program by the uniforms' declared types; mismatches
// are reported on the standard error stream and the uniform keeps its value.

#include <map>
#include <string>
#include <variant>
#include <vector>

namespace LUMERIX::mview {

class GLSLShaderProgram;

using PropertyValue = std::variant<int, float, std::vector<int>, std::vector<float>>;
using PropertyMap = std::map<std::string, PropertyValue>;

// "int", "float", "vector<int>", "vector<float>".
const char* propertyTypeName(const PropertyValue& value);

void setUniformsFromPropertyMap(GLSLShaderProgram& program, const PropertyMap& properties);

// One upload per uniform shape: `arraySize` is the declared array size, the
// type word and the name appear in the messages.
void setIntArrayUniformFromProperty(int location, int arraySize, const PropertyValue& value, const std::string& typeWord,
                                    const std::string& name);
void setFloatArrayUniformFromProperty(int location, int arraySize, const PropertyValue& value,
                                      const std::string& typeWord, const std::string& name);
void setIVec2ArrayUniformFromProperty(int location, int arraySize, const PropertyValue& value,
                                      const std::string& typeWord, const std::string& name);
void setVec2ArrayUniformFromProperty(int location, int arraySize, const PropertyValue& value,
                                     const std::string& typeWord, const std::string& name);
void setIVec3ArrayUniformFromProperty(int location, int arraySize, const PropertyValue& value,
                                      const std::string& typeWord, const std::string& name);
void setVec3ArrayUniformFromProperty(int location, int arraySize, const PropertyValue& value,
                                     const std::string& typeWord, const std::string& name);
void setIVec4ArrayUniformFromProperty(int location, int arraySize, const PropertyValue& value,
                                      const std::string& typeWord, const std::string& name);
void setVec4ArrayUniformFromProperty(int location, int arraySize, const PropertyValue& value,
                                     const std::string& typeWord, const std::string& name);
void setMat3UniformFromProperty(int location, int arraySize, const PropertyValue& value, const std::string& typeWord,
                                const std::string& name);

} // namespace LUMERIX::mview
