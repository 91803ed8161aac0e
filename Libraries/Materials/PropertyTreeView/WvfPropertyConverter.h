#pragma once
// The per-data-type half of the property tree: a converter turns the value of
// one property item into display text, compares it with the property's
// default, makes the editor widget for it, moves values between that widget
// and the item, reads a value from text, checks a value against its
// definition, and moves it between the item and the material document.
//
// Converters hold no data: one instance of each class serves the whole
// process, made on the first converterFor call and kept until exit. Every
// operation takes the item it works on and copes with a null item. GUI thread
// only.

#include <base/UString.h>

#include <QObject>
#include <QString>

#include <optional>

QT_BEGIN_NAMESPACE
class QFontMetrics;
class QWidget;
QT_END_NAMESPACE

namespace wvf {
class WvfVariantType;
}

namespace Libraries::Materials::PropertyTree {
// Declared in WvfPropertyEntry.h, which the converters' callers include.
class WvfPropertyItem;
using WvfPropertyValue = std::optional<wvf::WvfVariantType>;
} // namespace Libraries::Materials::PropertyTree

namespace Libraries::Materials::PropertyTreeView {

using PropertyTree::WvfPropertyItem;
using PropertyTree::WvfPropertyValue;

// No meta-object of its own: each converter class has its own, and with it
// its own translation context.
class WvfPropertyConverter : public QObject {
public:
    ~WvfPropertyConverter() override;

    // The converter for the data type of the item's definition: DateTime,
    // Boolean, Integer, Decimal, Enumeration and Structure have their own;
    // String and every other number (or no item or definition) get the text
    // converter.
    static WvfPropertyConverter* converterFor(const WvfPropertyItem* item);

    // Replaces the item's current value by the value stored in the document.
    virtual void loadValue(WvfPropertyItem* item) = 0;
    // Writes the item's current value into the document.
    virtual void storeValue(WvfPropertyItem* item) = 0;
    // A copy of the item's current value.
    virtual WvfPropertyValue value(const WvfPropertyItem* item) = 0;
    // Whether the current value differs from the default; with `apply` the
    // default then replaces it.
    virtual bool applyDefaultValue(WvfPropertyItem* item, bool apply) = 0;
    virtual base::UString valueText(const WvfPropertyItem* item) = 0;
    // A new parentless editor, or null. An editor that commits on a single
    // click or choice connects its change signal to `member` (a slot
    // signature as SLOT() makes it) of `receiver`.
    virtual QWidget* createEditor(WvfPropertyItem* item, QObject* receiver, const char* member) = 0;
    virtual void setEditorData(QWidget* editor, WvfPropertyItem* item) = 0;
    // Takes the editor's content as the current value; true when it changed.
    virtual bool setModelData(QWidget* editor, WvfPropertyItem* item) = 0;
    virtual int editorWidth(const QFontMetrics& metrics, int availableWidth, const WvfPropertyItem* item) = 0;
    // Sets the current value from text; true when it was set. `force` stores
    // an unreadable or empty text as no value.
    virtual bool setValueFromText(const base::UString& text, WvfPropertyItem* item, bool force) = 0;
    // True when the value is acceptable; otherwise false with a translated
    // `message`. `force` makes the property count as required.
    virtual bool validate(const WvfPropertyItem* item, QString& message, bool force) = 0;

    static QString toQString(const base::UString& text);
    static base::UString fromQString(const QString& text);
    // Two absent values are equal, an absent and a present one differ, two
    // present ones are equal when alternative and contents are.
    static bool sameValue(const WvfPropertyValue& a, const WvfPropertyValue& b);
    // The text a value holds; null when it holds none.
    static const base::UString* textOf(const WvfPropertyValue& value);
    // The container of composite editors, which makes them one focusable
    // field of the tree view, and the test for it.
    static QWidget* newEditorContainer();
    static bool isEditorContainer(const QWidget* widget);

protected:
    WvfPropertyConverter() = default;

    // The common rules of loading, storing, reading and defaults.
    static void loadDocumentValue(WvfPropertyItem* item);
    static void storeCurrentValue(WvfPropertyItem* item);
    static WvfPropertyValue currentValueOf(const WvfPropertyItem* item);
    static bool applyDefault(WvfPropertyItem* item, const WvfPropertyValue& defaultValue, bool apply);
    // Absent editable counts as editable, absent required as not required.
    static bool isEditable(const WvfPropertyItem* item);
    static bool isRequired(const WvfPropertyItem* item);
    // Stores a value read from text. Text that did not read (`value` empty)
    // clears the value only with `force`. False when nothing was stored.
    static bool storeReadValue(WvfPropertyItem* item, const WvfPropertyValue& value, bool force);
    // `missing` as the message, and false, when the item must have a value
    // (required, or `force`) and `holdsValue` says it has none of its kind.
    static bool requireValue(const WvfPropertyItem* item, bool holdsValue, QString& message, bool force,
                             const QString& missing);
};

} // namespace Libraries::Materials::PropertyTreeView
