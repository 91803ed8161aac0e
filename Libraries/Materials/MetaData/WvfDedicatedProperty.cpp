/*
 * Holds the fixed table that ties each dedicated key to its name and to the data type number
 * required of the definition mapped to it. The table is built on first use and shared by reference
 * from then on, so the name lookup and outside callers read the same entries. The lookup scans the
 * table for a key number instead of indexing into it, because positions and key numbers do not
 * match throughout. A key added to the enum therefore also needs an entry here, or its name lookup
 * yields null.
 */
#include "WvfDedicatedProperty.h"

#include "WvfDefinitions.h"

namespace Libraries::Materials::MetaData {

namespace {
// Stands in the data type column for the key that maps a list. The WvfDataType numbers start at 0,
// so -1 cannot be mistaken for one of them.
constexpr int kList = -1;
using K = WvfDedicatedProperty;
using T = WvfDataType;
// WvfDataType is a scoped enum and does not convert to int by itself, while the table stores plain
// numbers; type(T::Structure), for example, gives 6.
constexpr int type(WvfDataType t)
{
    return static_cast<int>(t);
}
} // namespace

// The local static is initialised once, even when several threads make the first call together,
// and the returned reference stays valid until static destruction at program exit. Position is not
// the key number: ProcessingDisplacement is key 17 but sits at index 22, and since no key has the
// number 30, MaterialDominantColorRgbD65 is key 31 at index 30. Find entries by their key field,
// and keep the sequence when editing, as it is the order in which definition files are read.
const std::vector<WvfDedicatedPropertyInfo>& wvfDedicatedProperties()
{
    // The three colour keys take a Structure whose members carry the
    // component keys that follow them.
    static const std::vector<WvfDedicatedPropertyInfo> keys = {
        {K::CreationTimeStamp, L"CreationTimeStamp", type(T::DateTime)},
        {K::DeviceType, L"DeviceType", type(T::String)},
        {K::DeviceModel, L"DeviceModel", type(T::String)},
        {K::DeviceSerialNumber, L"DeviceSerialNumber", type(T::String)},
        {K::DeviceRevision, L"DeviceRevision", type(T::String)},
        {K::DeviceSDKVersion, L"DeviceSDKVersion", type(T::String)},
        {K::EncoderVersion, L"EncoderVersion", type(T::String)},
        {K::ProcessingMaterialType, L"ProcessingMaterialType", type(T::Enumeration)},
        {K::ProcessingMaterialClass, L"ProcessingMaterialClass", type(T::Enumeration)},
        {K::ProcessingBrdfModel, L"ProcessingBrdfModel", type(T::Enumeration)},
        {K::ProcessingDirectionality, L"ProcessingDirectionality", type(T::Enumeration)},
        {K::ProcessingGloss, L"ProcessingGloss", type(T::Enumeration)},
        {K::ProcessingSpeculars, L"ProcessingSpeculars", type(T::Enumeration)},
        {K::ProcessingTransparency, L"ProcessingTransparency", type(T::Boolean)},
        {K::ProcessingSampleThickness, L"ProcessingSampleThickness", type(T::Decimal)},
        {K::ProcessingFresnel, L"ProcessingFresnel", type(T::Boolean)},
        {K::ProcessingMetallic, L"ProcessingMetallic", type(T::Boolean)},
        {K::ProcessingWvfCompatibility, L"ProcessingWvfCompatibility", type(T::Enumeration)},
        {K::ProcessingClearCoat, L"ProcessingClearCoat", type(T::Enumeration)},
        {K::ProcessingClearCoatRefraction, L"ProcessingClearCoatRefraction", type(T::Boolean)},
        {K::ProcessingFlakes, L"ProcessingFlakes", type(T::Boolean)},
        {K::ProcessingCPAFormat, L"ProcessingCPAFormat", type(T::Enumeration)},
        {K::ProcessingDisplacement, L"ProcessingDisplacement", type(T::Boolean)},
        {K::Approved, L"Approved", type(T::Boolean)},
        {K::ApprovalDate, L"ApprovalDate", type(T::DateTime)},
        {K::MaterialName, L"MaterialName", type(T::String)},
        {K::MaterialDominantColorLabD65, L"MaterialDominantColorLabD65", type(T::Structure)},
        {K::MaterialDominantColorLabD65_L, L"MaterialDominantColorLabD65_L", type(T::Decimal)},
        {K::MaterialDominantColorLabD65_a, L"MaterialDominantColorLabD65_a", type(T::Decimal)},
        {K::MaterialDominantColorLabD65_b, L"MaterialDominantColorLabD65_b", type(T::Decimal)},
        {K::MaterialDominantColorRgbD65, L"MaterialDominantColorRgbD65", type(T::Structure)},
        {K::MaterialDominantColorRgbD65_R, L"MaterialDominantColorRgbD65_R", type(T::Integer)},
        {K::MaterialDominantColorRgbD65_G, L"MaterialDominantColorRgbD65_G", type(T::Integer)},
        {K::MaterialDominantColorRgbD65_B, L"MaterialDominantColorRgbD65_B", type(T::Integer)},
        {K::MaterialDominantColorRgbD50, L"MaterialDominantColorRgbD50", type(T::Structure)},
        {K::MaterialDominantColorRgbD50_R, L"MaterialDominantColorRgbD50_R", type(T::Integer)},
        {K::MaterialDominantColorRgbD50_G, L"MaterialDominantColorRgbD50_G", type(T::Integer)},
        {K::MaterialDominantColorRgbD50_B, L"MaterialDominantColorRgbD50_B", type(T::Integer)},
        {K::MaterialDisplacementGeometricUnit, L"MaterialDisplacementGeometricUnit", type(T::Enumeration)},
        {K::MaterialDisplacementMaxValue, L"MaterialDisplacementMaxValue", type(T::Decimal)},
        {K::MaterialSizeGeometricUnit, L"MaterialSizeGeometricUnit", type(T::Enumeration)},
        {K::MaterialWidth, L"MaterialWidth", type(T::Decimal)},
        {K::MaterialHeight, L"MaterialHeight", type(T::Decimal)},
        {K::MaterialDiffuseMapGeometricUnit, L"MaterialDiffuseMapGeometricUnit", type(T::Enumeration)},
        {K::MaterialDiffuseMapWidth, L"MaterialDiffuseMapWidth", type(T::Decimal)},
        {K::MaterialDiffuseMapHeight, L"MaterialDiffuseMapHeight", type(T::Decimal)},
        {K::MaterialSpecularMapGeometricUnit, L"MaterialSpecularMapGeometricUnit", type(T::Enumeration)},
        {K::MaterialSpecularMapWidth, L"MaterialSpecularMapWidth", type(T::Decimal)},
        {K::MaterialSpecularMapHeight, L"MaterialSpecularMapHeight", type(T::Decimal)},
        {K::MaterialNormalMapGeometricUnit, L"MaterialNormalMapGeometricUnit", type(T::Enumeration)},
        {K::MaterialNormalMapWidth, L"MaterialNormalMapWidth", type(T::Decimal)},
        {K::MaterialNormalMapHeight, L"MaterialNormalMapHeight", type(T::Decimal)},
        {K::MaterialDisplacementMapGeometricUnit, L"MaterialDisplacementMapGeometricUnit", type(T::Enumeration)},
        {K::MaterialDisplacementMapWidth, L"MaterialDisplacementMapWidth", type(T::Decimal)},
        {K::MaterialDisplacementMapHeight, L"MaterialDisplacementMapHeight", type(T::Decimal)},
        {K::MaterialAlphaMapGeometricUnit, L"MaterialAlphaMapGeometricUnit", type(T::Enumeration)},
        {K::MaterialAlphaMapWidth, L"MaterialAlphaMapWidth", type(T::Decimal)},
        {K::MaterialAlphaMapHeight, L"MaterialAlphaMapHeight", type(T::Decimal)},
        {K::MaterialRoughnessMapGeometricUnit, L"MaterialRoughnessMapGeometricUnit", type(T::Enumeration)},
        {K::MaterialRoughnessMapWidth, L"MaterialRoughnessMapWidth", type(T::Decimal)},
        {K::MaterialRoughnessMapHeight, L"MaterialRoughnessMapHeight", type(T::Decimal)},
        {K::SubMaterialsList, L"SubMaterialsList", kList},
    };
    return keys;
}

// Takes a plain int, so a number from elsewhere can be passed without first being a valid enum
// value. The result points to a string literal: it lives as long as the program and must not be
// freed.
const wchar_t* wvfDedicatedPropertyName(int key)
{
    // A linear search over 62 entries, which stays correct whatever the order of the table. For 17
    // it passes the entries of keys 18 to 22 before it reaches ProcessingDisplacement.
    for (const WvfDedicatedPropertyInfo& info : wvfDedicatedProperties())
        if (static_cast<int>(info.key) == key)
            return info.name;
    // Reached for negative numbers, for numbers above 62 and for the gap at 30, so callers must
    // check for null before using the name.
    return nullptr;
}

} // namespace Libraries::Materials::MetaData
