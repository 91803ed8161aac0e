/*
 * Chooses the sentence for a Wvf exception by its code and fills in the names the exception
 * carries. The file and material names are converted up front because most cases use them, while
 * the version and the new material name are fetched only in the one case that needs each.
 */
#include <Libraries/View/Exceptions/WvfErrorHandler.h>

#include <Libraries/Basics/Exceptions/WvfException.h>

#include <QDir>

namespace Libraries::View::Exceptions {

QString WvfErrorHandler::message(const std::exception* exception)
{
    using Code = ::Libraries::Basics::Exceptions::WvfExceptionCode;
    const auto* wvf = dynamic_cast<const ::Libraries::Basics::Exceptions::WvfException*>(exception);
    // Covers null as well as other exception types, since dynamic_cast gives null for both.
    if (!wvf)
        return QString();
    const QString file = QDir::toNativeSeparators(QString::fromStdWString(wvf->filePath()));
    const QString material = QString::fromStdWString(wvf->materialName());
    switch (wvf->code()) {
    case Code::InvalidFile:
        return tr("The file \"%1\" is not a valid Wvf file.").arg(file);
    case Code::FileNotCreated:
        return tr("The Wvf file \"%1\" could not be created.").arg(file);
    case Code::FormatNotSupported:
        return tr("The Wvf format of the file \"%1\" is not supported any more.").arg(file);
    case Code::VersionNotEditable:
        return tr("The Wvf file \"%1\" has version %2. Editing and other manipulations are only supported for Wvf "
                  "file versions 1.0 and above.")
            .arg(file, QString::fromStdWString(wvf->version()));
    // The material is %1 and the file %2 from here to the removal case, apart from renaming, which
    // has the file as %3. A translation may reorder the places, but the argument order must stay
    // in step with the numbers.
    case Code::MaterialNotFound:
        return tr("Material \"%1\" not found in file \"%2\".").arg(material, file);
    case Code::NoRepresentation:
        return tr("No representation found for material \"%1\" in file \"%2\".").arg(material, file);
    case Code::MaterialNameExists:
        return tr("The material name \"%1\" already exists in the file \"%2\".").arg(material, file);
    case Code::MaterialNotAdded:
        return tr("The material \"%1\" could not be added to the file \"%2\".").arg(material, file);
    case Code::MaterialNotRenamed:
        // All three values go into one arg call, so a material name that itself contains "%2" is
        // shown as it is and not replaced by the new name.
        return tr("The material \"%1\" could not be renamed to \"%2\" in the file \"%3\".")
            .arg(material, QString::fromStdWString(wvf->newMaterialName()), file);
    case Code::MaterialNotRemoved:
        return tr("The material \"%1\" could not be removed from the file \"%2\".").arg(material, file);
    case Code::PreviewNotCreated:
        return tr("Preview image for \"%1\" could not be created.").arg(file);
    }
    // Reached only by a code without a case above; the number at least identifies it. Without a
    // default label, a compiler can point out an enumerator that lacks its case.
    return tr("Wvf exception %1.").arg(static_cast<int>(wvf->code()));
}

} // namespace Libraries::View::Exceptions
