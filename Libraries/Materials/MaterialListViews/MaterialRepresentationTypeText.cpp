#include "MaterialRepresentationTypeText.h"

#include <Libraries/Basics/Exceptions/InternalException.h>

#include <QCoreApplication>

namespace Libraries::Materials::Descriptor {

QString MaterialRepresentationTypeText::text(int kind)
{
    static const char* const context = "Libraries::Materials::Descriptor::MaterialRepresentationTypeText";
    switch (kind) {
    case 0: return QString();
    case 1: return QCoreApplication::translate(context, "SVBRDF");
    case 2: return QCoreApplication::translate(context, "CPA");
    case 3: return QCoreApplication::translate(context, "CPA2");
    case 4: return QCoreApplication::translate(context, "FBTF");
    case 5: return QCoreApplication::translate(context, "Layered");
    case 6: return QCoreApplication::translate(context, "???");
    default:
        throw Libraries::Basics::Exceptions::InternalException(
            QString("Unknown representation type %1").arg(kind).toStdWString());
    }
}

} // namespace Libraries::Materials::Descriptor
