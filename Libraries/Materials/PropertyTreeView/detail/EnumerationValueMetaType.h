#pragma once
// The combo box entries carry enumeration values as QVariants of the metatype
// named "WvfEnumerationValuePtr" (the macro names a type by its spelling).
// Every unit that names the meta-type sees this one declaration of it.

#include <Libraries/Materials/MetaData/WvfDefinitions.h>

#include <QMetaType>

using WvfEnumerationValuePtr = Libraries::Materials::MetaData::WvfEnumerationValuePtr;
Q_DECLARE_METATYPE(WvfEnumerationValuePtr)
