#pragma once
// The keys under which a definition file names the properties the program
// itself looks up, whatever the file calls them and wherever it puts them. A
// key's name is also the tag of its element in the file.

#include <vector>

namespace Libraries::Materials::MetaData {

enum class WvfDedicatedProperty : int {
    CreationTimeStamp = 0,
    DeviceType = 1,
    DeviceModel = 2,
    DeviceSerialNumber = 3,
    DeviceRevision = 4,
    DeviceSDKVersion = 5,
    EncoderVersion = 6,
    ProcessingMaterialType = 7,
    ProcessingMaterialClass = 8,
    ProcessingBrdfModel = 9,
    ProcessingDirectionality = 10,
    ProcessingGloss = 11,
    ProcessingSpeculars = 12,
    ProcessingTransparency = 13,
    ProcessingSampleThickness = 14,
    ProcessingFresnel = 15,
    ProcessingMetallic = 16,
    ProcessingDisplacement = 17,
    ProcessingWvfCompatibility = 18,
    ProcessingClearCoat = 19,
    ProcessingClearCoatRefraction = 20,
    ProcessingFlakes = 21,
    ProcessingCPAFormat = 22,
    Approved = 23,
    ApprovalDate = 24,
    MaterialName = 25,
    MaterialDominantColorLabD65 = 26,
    MaterialDominantColorLabD65_L = 27,
    MaterialDominantColorLabD65_a = 28,
    MaterialDominantColorLabD65_b = 29,
    MaterialDominantColorRgbD65 = 31,
    MaterialDominantColorRgbD65_R = 32,
    MaterialDominantColorRgbD65_G = 33,
    MaterialDominantColorRgbD65_B = 34,
    MaterialDominantColorRgbD50 = 35,
    MaterialDominantColorRgbD50_R = 36,
    MaterialDominantColorRgbD50_G = 37,
    MaterialDominantColorRgbD50_B = 38,
    MaterialDisplacementGeometricUnit = 39,
    MaterialDisplacementMaxValue = 40,
    MaterialSizeGeometricUnit = 41,
    MaterialWidth = 42,
    MaterialHeight = 43,
    MaterialDiffuseMapGeometricUnit = 44,
    MaterialDiffuseMapWidth = 45,
    MaterialDiffuseMapHeight = 46,
    MaterialSpecularMapGeometricUnit = 47,
    MaterialSpecularMapWidth = 48,
    MaterialSpecularMapHeight = 49,
    MaterialDisplacementMapGeometricUnit = 50,
    MaterialDisplacementMapWidth = 51,
    MaterialDisplacementMapHeight = 52,
    MaterialNormalMapGeometricUnit = 53,
    MaterialNormalMapWidth = 54,
    MaterialNormalMapHeight = 55,
    MaterialAlphaMapGeometricUnit = 56,
    MaterialAlphaMapWidth = 57,
    MaterialAlphaMapHeight = 58,
    MaterialRoughnessMapGeometricUnit = 59,
    MaterialRoughnessMapWidth = 60,
    MaterialRoughnessMapHeight = 61,
    SubMaterialsList = 62,
};

// What a key asks of the definition mapped to it.
struct WvfDedicatedPropertyInfo {
    WvfDedicatedProperty key;
    const wchar_t* name;
    // The data type number the mapped property must have; -1 for the one key
    // that maps a List definition instead of a property.
    int dataType;
};

// Every key, in the order definition files are read: ascending numbers, except
// that ProcessingDisplacement follows ProcessingCPAFormat and the normal map's
// keys precede the displacement map's.
const std::vector<WvfDedicatedPropertyInfo>& wvfDedicatedProperties();

// The key's name, or null for a number that is no key.
const wchar_t* wvfDedicatedPropertyName(int key);

} // namespace Libraries::Materials::MetaData
