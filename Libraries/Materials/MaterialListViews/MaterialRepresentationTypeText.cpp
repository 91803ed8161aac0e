/*
 * Turns a representation kind into its short translated name through a table indexed by kind minus
 * one.
 */
#include "MaterialRepresentationTypeText.h"

#include <Libraries/Basics/Exceptions/InternalException.h>

#include <QCoreApplication>

namespace Libraries::Materials::Descriptor {

namespace {

// The class's name is the context; the texts are marked where lupdate sees
// them and translated when asked for.
const char* const kKindContext = "Libraries::Materials::Descriptor::MaterialRepresentationTypeText";
// Ordered by kind, starting at kind 1: a text inserted midway renames the kinds after it, and one
// added at the end needs the upper bound in text() raised.
const char* const kKindTexts[] = {
    QT_TRANSLATE_NOOP("Libraries::Materials::Descriptor::MaterialRepresentationTypeText", "SVBRDF"),
    QT_TRANSLATE_NOOP("Libraries::Materials::Descriptor::MaterialRepresentationTypeText", "CPA"),
    QT_TRANSLATE_NOOP("Libraries::Materials::Descriptor::MaterialRepresentationTypeText", "CPA2"),
    QT_TRANSLATE_NOOP("Libraries::Materials::Descriptor::MaterialRepresentationTypeText", "FBTF"),
    QT_TRANSLATE_NOOP("Libraries::Materials::Descriptor::MaterialRepresentationTypeText", "Layered"),
    QT_TRANSLATE_NOOP("Libraries::Materials::Descriptor::MaterialRepresentationTypeText", "???"),
};

} // namespace

QString MaterialRepresentationTypeText::text(int kind)
{
    // Kind 0 has no table entry and must leave before the subtraction below makes it index -1.
    if (kind == 0)
        return QString();
    if (kind < 0 || kind > 6)
        throw Libraries::Basics::Exceptions::InternalException(
            QString("Unknown representation type %1").arg(kind).toStdWString());
    // Kind 5 reads index 4, "Layered". Without a translation for this context, the English text
    // comes back.
    return QCoreApplication::translate(kKindContext, kKindTexts[kind - 1]);
}

} // namespace Libraries::Materials::Descriptor
