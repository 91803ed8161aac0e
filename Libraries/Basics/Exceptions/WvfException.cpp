/*
 * Turns a code and the texts passed with it into the message of a material-file failure. The
 * constructor stores the texts first, then updateMessage() picks one sentence by the code and
 * fills in the texts which that sentence names. Texts it does not name stay out of the message but
 * can still be read through the accessors.
 */
#include "WvfException.h"

#include <boost/format.hpp>

namespace Libraries::Basics::Exceptions {

WvfException::WvfException(WvfExceptionCode code, const std::wstring& filePath, const std::wstring& materialName,
                           const std::wstring& newMaterialName, const std::wstring& version)
    : UserException(code),
      m_filePath(filePath),
      m_materialName(materialName),
      m_newMaterialName(newMaterialName),
      m_version(version)
{
    updateMessage();
}

WvfException::~WvfException() = default;

std::shared_ptr<Exception> WvfException::clone() const
{
    return std::make_shared<WvfException>(*this);
}

void WvfException::updateMessage()
{
    // The converted path goes into the message alone; filePath() still returns the path as it was
    // passed.
    const std::wstring file = genericPathText(m_filePath);
    // boost::format throws by default when arguments and placeholders differ in number, so a
    // changed pattern needs its chain of % operands changed with it.
    const auto fmt = [](const wchar_t* pattern) { return boost::wformat(pattern); };
    std::wstring text;
    switch (codeValue()) {
    case 0: text = (fmt(L"The file \"%s\" is not a valid Wvf file.") % file).str(); break;
    case 1: text = (fmt(L"The Wvf file \"%s\" could not be created.") % file).str(); break;
    case 2: text = (fmt(L"The Wvf format of the file \"%s\" is not supported any more.") % file).str(); break;
    case 3:
        text = (fmt(L"The Wvf file \"%s\" has version %s. Editing and other manipulations are only supported for "
                    L"Wvf file versions 1.0 and above.")
                % file % m_version).str();
        break;
    case 4: text = (fmt(L"Material \"%s\" not found in file \"%s\".") % m_materialName % file).str(); break;
    case 5:
        text = (fmt(L"No representation found for material \"%s\" in file \"%s\".") % m_materialName % file).str();
        break;
    case 6:
        text = (fmt(L"The material name \"%s\" already exists in the file \"%s\".") % m_materialName % file).str();
        break;
    case 7:
        text = (fmt(L"The material \"%s\" could not be added to the file \"%s\".") % m_materialName % file).str();
        break;
    case 8:
        // The operands follow the order of the sentence: old name, new name, file. "Oak", "Pine"
        // and "a.wvf" give: The material "Oak" could not be renamed to "Pine" in the file "a.wvf".
        text = (fmt(L"The material \"%s\" could not be renamed to \"%s\" in the file \"%s\".") % m_materialName
                % m_newMaterialName % file).str();
        break;
    case 9:
        text = (fmt(L"The material \"%s\" could not be removed from the file \"%s\".") % m_materialName % file).str();
        break;
    case 10: text = (fmt(L"Preview image for \"%s\" could not be created.") % file).str(); break;
    default: text = (fmt(L"Wvf exception %d.") % codeValue()).str(); break;
    }
    setMessage(text);
}

} // namespace Libraries::Basics::Exceptions
