#pragma once
// The seven converters of the property tree, one per definition data type.
// Their behaviour is described on WvfPropertyConverter; values are held as
// text for String, DateTime and Enumeration, as bool, int and float for
// Boolean, Integer and Decimal, and a Structure's members hold its values.

#include <Libraries/Materials/PropertyTreeView/WvfPropertyConverter.h>

namespace Libraries::Materials::PropertyTreeView {

#define LX_PROPERTY_CONVERTER_OPERATIONS                                                                          \
    void loadValue(WvfPropertyItem* item) override;                                                               \
    void storeValue(WvfPropertyItem* item) override;                                                              \
    WvfPropertyValue value(const WvfPropertyItem* item) override;                                                 \
    bool applyDefaultValue(WvfPropertyItem* item, bool apply) override;                                           \
    base::UString valueText(const WvfPropertyItem* item) override;                                                \
    QWidget* createEditor(WvfPropertyItem* item, QObject* receiver, const char* member) override;                 \
    void setEditorData(QWidget* editor, WvfPropertyItem* item) override;                                          \
    bool setModelData(QWidget* editor, WvfPropertyItem* item) override;                                           \
    int editorWidth(const QFontMetrics& metrics, int availableWidth, const WvfPropertyItem* item) override;       \
    bool setValueFromText(const base::UString& text, WvfPropertyItem* item, bool force) override;                 \
    bool validate(const WvfPropertyItem* item, QString& message, bool force) override;

class WvfStringConverter : public WvfPropertyConverter {
    Q_OBJECT
public:
    LX_PROPERTY_CONVERTER_OPERATIONS
};

// Shown in the user's locale (short date and time), stored as ISO 8601 text.
class WvfDateTimeConverter : public WvfPropertyConverter {
    Q_OBJECT
public:
    LX_PROPERTY_CONVERTER_OPERATIONS

    // The stored ISO text as display text; empty when it is not ISO text.
    static QString displayFromStored(const QString& stored);
    // The display text as ISO text; empty when it cannot be read.
    static QString storedFromDisplay(const QString& display);
    // The current date and time as display text.
    static QString currentDisplayText();
};

class WvfBoolConverter : public WvfPropertyConverter {
    Q_OBJECT
public:
    LX_PROPERTY_CONVERTER_OPERATIONS
};

class WvfIntConverter : public WvfPropertyConverter {
    Q_OBJECT
public:
    LX_PROPERTY_CONVERTER_OPERATIONS
};

class WvfFloatConverter : public WvfPropertyConverter {
    Q_OBJECT
public:
    LX_PROPERTY_CONVERTER_OPERATIONS

    // The number of decimals a definition's Decimals stands for: 0 to 15.
    static int decimalsFor(int definitionDecimals);
};

// Stored as the material file's value text, shown by the value's display name.
class WvfEnumerationConverter : public WvfPropertyConverter {
    Q_OBJECT
public:
    LX_PROPERTY_CONVERTER_OPERATIONS
};

// Shows and edits the structure's members side by side through their own
// converters.
class WvfStructureConverter : public WvfPropertyConverter {
    Q_OBJECT
public:
    LX_PROPERTY_CONVERTER_OPERATIONS
};

#undef LX_PROPERTY_CONVERTER_OPERATIONS

} // namespace Libraries::Materials::PropertyTreeView
