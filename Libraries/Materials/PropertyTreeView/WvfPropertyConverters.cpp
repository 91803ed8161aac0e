// The text, boolean, integer and decimal converters (the other three are in
// WvfCompoundConverters.cpp).

#include <Libraries/Materials/PropertyTreeView/WvfPropertyConverters.h>

#include <Libraries/Materials/PropertyTree/WvfPropertyEntry.h>

#include "detail/DefinitionAs.h"

#include <Wvf/document/WvfVariantType.h>

#include <QDoubleSpinBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>

namespace Libraries::Materials::PropertyTreeView {

using namespace Libraries::Materials::MetaData;

using detail::definitionAs;

namespace {

// The text as plain ASCII, or nothing when it holds anything else (numbers
// are read in the C form only).
std::optional<std::string> asciiOf(const base::UString& text)
{
    // Numbers need one byte per character for std::from_chars, so the text is narrowed unit by
    // unit and given up at the first unit that is not ASCII.
    std::string result;
    result.reserve(text.size());
    for (char16_t unit : text.utf16()) {
        // The cast below would drop the high byte: U+0131 would turn into 0x31, the digit 1.
        // Refusing such units keeps foreign characters from being read as digits.
        if (unit == 0 || unit > 0x7f)
            return std::nullopt;
        result.push_back(static_cast<char>(unit));
    }
    return result;
}

// The whole text as a number with an optional sign; nothing when anything is
// left over or the number does not fit.
template <class Number>
std::optional<Number> readWhole(const base::UString& text)
{
    const auto ascii = asciiOf(text);
    // Text that is not ASCII and text that is empty give the same result, so callers cannot tell
    // "nothing entered" from "not a number". The test also makes it valid to read *first below.
    if (!ascii || ascii->empty())
        return std::nullopt;
    const char* first = ascii->data();
    const char* last = first + ascii->size();
    // std::from_chars takes a minus sign but no plus, so one leading plus is skipped: "+5" is read
    // as "5". With a second sign the plus stays and the read fails; otherwise "+-5" would come out
    // as -5.
    if (*first == '+' && last - first > 1 && first[1] != '-' && first[1] != '+')
        ++first;
    Number number{};
    // std::from_chars ignores the locale and skips no spaces. As int, "12.5" stops at the point,
    // so end differs from last, and "3000000000" sets the error because it is out of range.
    const auto [end, error] = std::from_chars(first, last, number);
    if (error != std::errc() || end != last)
        return std::nullopt;
    return number;
}

// The radio buttons of a boolean editor (true, false, not set), or none when
// the editor is not one.
struct BoolButtons {
    // The pointers are borrowed from the editor's layout, which keeps the buttons. In a
    // BoolButtons that boolButtons returns, all three are set.
    QRadioButton* trueButton = nullptr;
    QRadioButton* falseButton = nullptr;
    QRadioButton* notSetButton = nullptr;
};

// Recognizes the editor by its layout alone: a grid with radio buttons in columns 0, 1 and 2 of
// row 0. WvfBoolConverter::createEditor builds exactly that, so the two must change together.
std::optional<BoolButtons> boolButtons(QWidget* editor)
{
    auto* grid = editor ? qobject_cast<QGridLayout*>(editor->layout()) : nullptr;
    if (!grid)
        return std::nullopt;
    auto button = [grid](int column) -> QRadioButton* {
        // itemAtPosition gives null for an empty cell, and the cast gives null for another kind of
        // widget; either one makes the whole lookup fail below.
        QLayoutItem* item = grid->itemAtPosition(0, column);
        return item ? qobject_cast<QRadioButton*>(item->widget()) : nullptr;
    };
    BoolButtons buttons{button(0), button(1), button(2)};
    if (!buttons.trueButton || !buttons.falseButton || !buttons.notSetButton)
        return std::nullopt;
    return buttons;
}

} // namespace

// ---- Text -------------------------------------------------------------------

void WvfStringConverter::loadValue(WvfPropertyItem* item)
{
    // WvfPropertyTreeAdapter::refreshValues loads its collected items before it applies
    // dependencies, because a dependency picks its definitions by the source's value.
    loadDocumentValue(item);
}

void WvfStringConverter::storeValue(WvfPropertyItem* item)
{
    storeCurrentValue(item);
}

// The adapter passes this result to definitionsFor, so it decides which dependent definitions an
// item selects.
WvfPropertyValue WvfStringConverter::value(const WvfPropertyItem* item)
{
    return currentValueOf(item);
}

// The adapter calls this twice: with apply false, where a true result makes it ask the user, and
// with apply true to set the default. Without a text definition or a default text, applyDefault
// gets an empty value.
bool WvfStringConverter::applyDefaultValue(WvfPropertyItem* item, bool apply)
{
    WvfPropertyValue defaultValue;
    if (const auto* definition = definitionAs<WvfStringDefinition>(item); definition && definition->defaultText())
        defaultValue = wvf::WvfVariantType(*definition->defaultText());
    return applyDefault(item, defaultValue, apply);
}

base::UString WvfStringConverter::valueText(const WvfPropertyItem* item)
{
    const base::UString* text = item ? textOf(item->currentValue()) : nullptr;
    return text ? *text : base::UString();
}

QWidget* WvfStringConverter::createEditor(WvfPropertyItem* item, QObject*, const char*)
{
    if (!item)
        return nullptr;
    // The editor has no parent here, so the caller has to take it over. The receiver and member
    // arguments are not used for text.
    auto* editor = new QLineEdit;
    // QLineEdit enforces this limit on typed text and on text set by code: with a maximum of 5,
    // "abcdefg" shows as "abcde".
    if (const auto* definition = definitionAs<WvfStringDefinition>(item); definition && definition->maxLength())
        editor->setMaxLength(*definition->maxLength());
    return editor;
}

void WvfStringConverter::setEditorData(QWidget* editor, WvfPropertyItem* item)
{
    auto* lineEdit = qobject_cast<QLineEdit*>(editor);
    if (!lineEdit || !item)
        return;
    const base::UString* text = textOf(item->currentValue());
    const auto* definition = definitionAs<WvfStringDefinition>(item);
    // A missing and an empty text both fall back to the default. It is only shown at this point;
    // the item gets it when setModelData reads the field.
    if (text && !text->empty())
        lineEdit->setText(toQString(*text));
    else if (definition && definition->defaultText())
        lineEdit->setText(toQString(*definition->defaultText()));
    else
        lineEdit->setText(QString());
}

bool WvfStringConverter::setModelData(QWidget* editor, WvfPropertyItem* item)
{
    auto* lineEdit = qobject_cast<QLineEdit*>(editor);
    if (!lineEdit || !item)
        return false;
    // Taken before the item is changed, since the return value compares the old state with the new
    // one.
    const WvfPropertyValue old = item->currentValue();
    // Spaces at both ends are dropped, so "  oak " is stored as "oak" and a field holding only
    // spaces clears the value.
    const QString text = lineEdit->text().trimmed();
    WvfPropertyValue now;
    if (!text.isEmpty())
        now = wvf::WvfVariantType(fromQString(text));
    // The item is written even when the result is false. The return value tells only whether the
    // user would see a change.
    item->setCurrentValue(now);
    // No value and an empty text mean the same to the user.
    const base::UString* oldText = textOf(old);
    // With an old value of "" and a blank field, the item goes from an empty text to no value, yet
    // false is returned. An old value that is not text does not count as empty.
    const bool oldEmpty = !old || (oldText && oldText->empty());
    if (oldEmpty && !now)
        return false;
    return !sameValue(old, now);
}

int WvfStringConverter::editorWidth(const QFontMetrics& metrics, int availableWidth, const WvfPropertyItem* item)
{
    const base::UString* text = item ? textOf(item->currentValue()) : nullptr;
    if (!text)
        return 100;
    const int textWidth = metrics.horizontalAdvance(toQString(*text));
    // The text width plus 30 is limited by the available space, and the floor of 100 is applied
    // last. With 180 available, a text of 200 gives 178 and one of 40 gives 100; with only 80
    // available the result is still 100.
    return std::max(100, std::min(availableWidth - 2, textWidth + 30));
}

bool WvfStringConverter::setValueFromText(const base::UString& text, WvfPropertyItem* item, bool force)
{
    if (!isEditable(item))
        return false;
    // Empty text leaves the item as it was unless force is set. With force an empty text value is
    // stored, not "no value" as setModelData does, and the text is not trimmed here.
    if (text.empty() && !force)
        return false;
    item->setCurrentValue(wvf::WvfVariantType(text));
    return true;
}

bool WvfStringConverter::validate(const WvfPropertyItem* item, QString& message, bool force)
{
    if (!item || !item->definition())
        return true;
    const base::UString* text = textOf(item->currentValue());
    // With force, an optional item must have a value too. The message is written only when the
    // result is false.
    if ((isRequired(item) || force) && (!text || text->empty())) {
        message = tr("Please enter a value");
        return false;
    }
    const auto* definition = definitionAs<WvfStringDefinition>(item);
    // An optional item with no text at all skips the length rules. One holding an empty text has
    // length 0 and so fails a minimum of 1 or more.
    if (text && definition) {
        const int length = static_cast<int>(text->size());
        const auto& minLength = definition->minLength();
        const auto& maxLength = definition->maxLength();
        // Checked before the separate limits, so that equal limits get one clear message: with
        // both at 5, three characters ask for "exactly 5" instead of "a minimum of 5".
        if (minLength && maxLength && *minLength == *maxLength && length != *minLength) {
            message = tr("Please enter exactly %1 characters").arg(*minLength);
            return false;
        }
        if (minLength && length < *minLength) {
            message = tr("Please enter a minimum of %1 characters").arg(*minLength);
            return false;
        }
        if (maxLength && length > *maxLength) {
            message = tr("Please enter a maximum of %1 characters").arg(*maxLength);
            return false;
        }
    }
    return true;
}

// ---- Boolean ----------------------------------------------------------------

void WvfBoolConverter::loadValue(WvfPropertyItem* item)
{
    loadDocumentValue(item);
}

void WvfBoolConverter::storeValue(WvfPropertyItem* item)
{
    storeCurrentValue(item);
}

WvfPropertyValue WvfBoolConverter::value(const WvfPropertyItem* item)
{
    return currentValueOf(item);
}

bool WvfBoolConverter::applyDefaultValue(WvfPropertyItem* item, bool apply)
{
    WvfPropertyValue defaultValue;
    // The condition tests whether a default exists, not what it is, so a default of false is
    // applied like a default of true.
    if (const auto* definition = definitionAs<WvfBoolDefinition>(item); definition && definition->defaultBool())
        defaultValue = wvf::WvfVariantType(*definition->defaultBool());
    return applyDefault(item, defaultValue, apply);
}

base::UString WvfBoolConverter::valueText(const WvfPropertyItem* item)
{
    const auto* definition = definitionAs<WvfBoolDefinition>(item);
    // The pointer is null for no item, no value or a value of another type, which keeps "not set"
    // apart from a stored false.
    const bool* flag = item && item->currentValue() ? std::get_if<bool>(&item->currentValue()->base()) : nullptr;
    if (!definition || !flag)
        return base::UString();
    return *flag ? definition->trueText() : definition->falseText();
}

QWidget* WvfBoolConverter::createEditor(WvfPropertyItem* item, QObject* receiver, const char* member)
{
    // The labels come from the definition, so without one there is no editor; editorWidth returns
    // 0 in the same case.
    const auto* definition = definitionAs<WvfBoolDefinition>(item);
    if (!definition)
        return nullptr;
    QWidget* container = newEditorContainer();
    auto* grid = new QGridLayout(container);
    grid->setContentsMargins(4, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    // The empty fourth column takes up spare width, which keeps the three buttons together at the
    // left.
    grid->setColumnStretch(3, 1);
    // The order true, false, not set fixes the columns that boolButtons reads back. Swapping two
    // entries would swap the stored values without an error.
    const QString texts[3] = {toQString(definition->trueText()), toQString(definition->falseText()), tr("Not Set")};
    for (int column = 0; column < 3; ++column) {
        // Siblings in one container: the buttons exclude each other.
        auto* button = new QRadioButton(texts[column], container);
        // The old-style connection below uses clicked, which follows user action and not
        // setChecked. The member string must therefore be in the form that the SLOT or SIGNAL
        // macro makes.
        grid->addWidget(button, 0, column, 1, 1);
        if (receiver && member)
            QObject::connect(button, SIGNAL(clicked(bool)), receiver, member);
    }
    return container;
}

void WvfBoolConverter::setEditorData(QWidget* editor, WvfPropertyItem* item)
{
    const auto buttons = boolButtons(editor);
    if (!buttons || !item)
        return;
    // Three states: true, false, or empty for "Not Set". The definition's default is used only
    // when the item holds no bool, and it may be empty itself.
    std::optional<bool> shown;
    if (const bool* flag = item->currentValue() ? std::get_if<bool>(&item->currentValue()->base()) : nullptr)
        shown = *flag;
    else if (const auto* definition = definitionAs<WvfBoolDefinition>(item))
        shown = definition->defaultBool();
    // setChecked emits toggled, which is held back while the editor is filled. The earlier block
    // states are restored afterwards instead of plain false, so a block set by the caller stays in
    // force.
    const bool blockedTrue = buttons->trueButton->blockSignals(true);
    const bool blockedFalse = buttons->falseButton->blockSignals(true);
    const bool blockedNotSet = buttons->notSetButton->blockSignals(true);
    // Checking one exclusive button unchecks the others.
    if (shown)
        (*shown ? buttons->trueButton : buttons->falseButton)->setChecked(true);
    else
        buttons->notSetButton->setChecked(true);
    buttons->trueButton->blockSignals(blockedTrue);
    buttons->falseButton->blockSignals(blockedFalse);
    buttons->notSetButton->blockSignals(blockedNotSet);
}

bool WvfBoolConverter::setModelData(QWidget* editor, WvfPropertyItem* item)
{
    const auto buttons = boolButtons(editor);
    if (!buttons || !item)
        return false;
    const WvfPropertyValue old = item->currentValue();
    // Stays empty unless the true or false button is checked, so "Not Set" is stored as no value
    // and its button need not be read.
    WvfPropertyValue now;
    if (buttons->trueButton->isChecked())
        now = wvf::WvfVariantType(true);
    else if (buttons->falseButton->isChecked())
        now = wvf::WvfVariantType(false);
    item->setCurrentValue(now);
    return !sameValue(old, now);
}

int WvfBoolConverter::editorWidth(const QFontMetrics& metrics, int, const WvfPropertyItem* item)
{
    const auto* definition = definitionAs<WvfBoolDefinition>(item);
    if (!definition)
        return 0;
    // Built from the same three labels as createEditor, whatever width is available: labels of 30,
    // 35 and 50 pixels give 115 + 110 = 225.
    return metrics.horizontalAdvance(toQString(definition->trueText())) +
           metrics.horizontalAdvance(toQString(definition->falseText())) +
           metrics.horizontalAdvance(tr("Not Set")) + 110;
}

bool WvfBoolConverter::setValueFromText(const base::UString& text, WvfPropertyItem* item, bool force)
{
    if (!isEditable(item))
        return false;
    // Empty text is turned into no value here instead of being parsed. What happens to an empty
    // result is left to storeReadValue, which gets force for that.
    return storeReadValue(
        item, text.empty() ? WvfPropertyValue() : WvfPropertyValue(wvf::WvfVariantType::fromText(text, base::UString(L"Boolean"))),
        force);
}

bool WvfBoolConverter::validate(const WvfPropertyItem* item, QString& message, bool force)
{
    if (!item || !item->definition())
        return true;
    // A value of another type counts as missing, just as in valueText and setEditorData.
    const bool isBool = item->currentValue() && std::holds_alternative<bool>(item->currentValue()->base());
    return requireValue(item, isBool, message, force, tr("Please enter a value"));
}

// ---- Integer ----------------------------------------------------------------

void WvfIntConverter::loadValue(WvfPropertyItem* item)
{
    loadDocumentValue(item);
}

void WvfIntConverter::storeValue(WvfPropertyItem* item)
{
    storeCurrentValue(item);
}

WvfPropertyValue WvfIntConverter::value(const WvfPropertyItem* item)
{
    return currentValueOf(item);
}

bool WvfIntConverter::applyDefaultValue(WvfPropertyItem* item, bool apply)
{
    WvfPropertyValue defaultValue;
    // Tests whether a default is present, so a default of 0 counts.
    if (const auto* definition = definitionAs<WvfIntDefinition>(item); definition && definition->defaultInt())
        defaultValue = wvf::WvfVariantType(*definition->defaultInt());
    return applyDefault(item, defaultValue, apply);
}

base::UString WvfIntConverter::valueText(const WvfPropertyItem* item)
{
    const int* number = item && item->currentValue() ? std::get_if<int>(&item->currentValue()->base()) : nullptr;
    // Plain digits with a minus sign where needed and no group separators, so 1234 gives "1234",
    // which setValueFromText can read back.
    return number ? base::UString(std::to_wstring(*number)) : base::UString();
}

QWidget* WvfIntConverter::createEditor(WvfPropertyItem* item, QObject*, const char*)
{
    if (!item)
        return nullptr;
    auto* editor = new QSpinBox;
    if (const auto* definition = definitionAs<WvfIntDefinition>(item)) {
        // QSpinBox starts with the range 0 to 99, so a missing limit has to be opened to the full
        // int range, or larger and negative numbers could not be entered. Without an integer
        // definition the starting range stays.
        editor->setMinimum(definition->minimum().value_or(std::numeric_limits<int>::min()));
        editor->setMaximum(definition->maximum().value_or(std::numeric_limits<int>::max()));
        editor->setSingleStep(definition->stepSize());
        editor->setMaximumWidth(80);
    }
    return editor;
}

void WvfIntConverter::setEditorData(QWidget* editor, WvfPropertyItem* item)
{
    auto* spinBox = qobject_cast<QSpinBox*>(editor);
    if (!spinBox || !item)
        return;
    const int* number = item->currentValue() ? std::get_if<int>(&item->currentValue()->base()) : nullptr;
    const auto* definition = definitionAs<WvfIntDefinition>(item);
    // setValue keeps the number inside the editor's range: with a maximum of 100, a stored 150
    // shows as 100, and with a minimum of 5 the fallback 0 shows as 5.
    if (number)
        spinBox->setValue(*number);
    else if (definition && definition->defaultInt())
        spinBox->setValue(*definition->defaultInt());
    else
        spinBox->setValue(0);
}

bool WvfIntConverter::setModelData(QWidget* editor, WvfPropertyItem* item)
{
    auto* spinBox = qobject_cast<QSpinBox*>(editor);
    if (!spinBox || !item)
        return false;
    const WvfPropertyValue old = item->currentValue();
    WvfPropertyValue now;
    // value() still returns a number when the user has cleared the field, so the text is checked
    // first; an empty field then means no value, not 0.
    if (!spinBox->cleanText().isEmpty())
        now = wvf::WvfVariantType(spinBox->value());
    item->setCurrentValue(now);
    return !sameValue(old, now);
}

int WvfIntConverter::editorWidth(const QFontMetrics&, int, const WvfPropertyItem*)
{
    // Equal to the maximum width that createEditor gives the spin box; change both together.
    return 80;
}

bool WvfIntConverter::setValueFromText(const base::UString& text, WvfPropertyItem* item, bool force)
{
    if (!isEditable(item))
        return false;
    // Empty, malformed and out-of-range text all end as no value here, so "12.5" and "3000000000"
    // are passed on like an empty text.
    const auto number = readWhole<int>(text);
    return storeReadValue(item, number ? WvfPropertyValue(wvf::WvfVariantType(*number)) : WvfPropertyValue(), force);
}

bool WvfIntConverter::validate(const WvfPropertyItem* item, QString& message, bool force)
{
    if (!item || !item->definition())
        return true;
    // Only an int satisfies the check; a float or a text left in the item is treated as no value.
    const bool isInt = item->currentValue() && std::holds_alternative<int>(item->currentValue()->base());
    return requireValue(item, isInt, message, force, tr("Please enter a value"));
}

// ---- Decimal ----------------------------------------------------------------

int WvfFloatConverter::decimalsFor(int definitionDecimals)
{
    // A float holds no more than 9 significant digits, but the file's count is
    // kept up to 15, what a double shows; a negative count shows none.
    return std::clamp(definitionDecimals, 0, 15);
}

void WvfFloatConverter::loadValue(WvfPropertyItem* item)
{
    loadDocumentValue(item);
}

void WvfFloatConverter::storeValue(WvfPropertyItem* item)
{
    storeCurrentValue(item);
}

WvfPropertyValue WvfFloatConverter::value(const WvfPropertyItem* item)
{
    return currentValueOf(item);
}

bool WvfFloatConverter::applyDefaultValue(WvfPropertyItem* item, bool apply)
{
    WvfPropertyValue defaultValue;
    // Tests for the presence of a default, so 0.0 is a valid one.
    if (const auto* definition = definitionAs<WvfFloatDefinition>(item); definition && definition->defaultFloat())
        defaultValue = wvf::WvfVariantType(*definition->defaultFloat());
    return applyDefault(item, defaultValue, apply);
}

base::UString WvfFloatConverter::valueText(const WvfPropertyItem* item)
{
    const auto* definition = definitionAs<WvfFloatDefinition>(item);
    // Unlike the integer text, this needs the definition, which gives the number of decimals;
    // without it the result is empty even when a float is stored. With 3 decimals, 0.5 becomes
    // "0.500".
    const float* number =
        definition && item->currentValue() ? std::get_if<float>(&item->currentValue()->base()) : nullptr;
    if (!number)
        return base::UString();
    // The count from the file never reaches a format string.
    return fromQString(QString::number(static_cast<double>(*number), 'f', decimalsFor(definition->decimals())));
}

QWidget* WvfFloatConverter::createEditor(WvfPropertyItem* item, QObject*, const char*)
{
    if (!item)
        return nullptr;
    auto* editor = new QDoubleSpinBox;
    if (const auto* definition = definitionAs<WvfFloatDefinition>(item)) {
        // lowest() is the most negative float, while min() would be the smallest positive one and
        // shut out zero and negative numbers. Without these calls QDoubleSpinBox would stop at 0
        // and 99.99.
        editor->setMinimum(definition->minimum().value_or(std::numeric_limits<float>::lowest()));
        editor->setMaximum(definition->maximum().value_or(std::numeric_limits<float>::max()));
        // Uses the same clamped count as valueText, so the editor and the displayed text agree on
        // the decimals.
        editor->setDecimals(decimalsFor(definition->decimals()));
        editor->setSingleStep(definition->stepSize());
        editor->setMaximumWidth(80);
    }
    return editor;
}

void WvfFloatConverter::setEditorData(QWidget* editor, WvfPropertyItem* item)
{
    auto* spinBox = qobject_cast<QDoubleSpinBox*>(editor);
    if (!spinBox || !item)
        return;
    const float* number = item->currentValue() ? std::get_if<float>(&item->currentValue()->base()) : nullptr;
    const auto* definition = definitionAs<WvfFloatDefinition>(item);
    // QDoubleSpinBox rounds to its decimals and stays within its range, so with 2 decimals 1.23456
    // shows as 1.23.
    if (number)
        spinBox->setValue(*number);
    else if (definition && definition->defaultFloat())
        spinBox->setValue(*definition->defaultFloat());
    else
        spinBox->setValue(0.0);
}

bool WvfFloatConverter::setModelData(QWidget* editor, WvfPropertyItem* item)
{
    auto* spinBox = qobject_cast<QDoubleSpinBox*>(editor);
    if (!spinBox || !item)
        return false;
    const WvfPropertyValue old = item->currentValue();
    WvfPropertyValue now;
    // As with integers, a cleared field is found by its text. The double is narrowed because this
    // converter looks for a float in the item, for example in valueText and validate.
    if (!spinBox->cleanText().isEmpty())
        now = wvf::WvfVariantType(static_cast<float>(spinBox->value()));
    item->setCurrentValue(now);
    return !sameValue(old, now);
}

int WvfFloatConverter::editorWidth(const QFontMetrics&, int, const WvfPropertyItem*)
{
    return 80;
}

bool WvfFloatConverter::setValueFromText(const base::UString& text, WvfPropertyItem* item, bool force)
{
    if (!isEditable(item))
        return false;
    // The decimal separator is a point in every locale: "1,5" leaves ",5" unread and gives no
    // value, while "1e3" is read as 1000.
    const auto number = readWhole<float>(text);
    return storeReadValue(item, number ? WvfPropertyValue(wvf::WvfVariantType(*number)) : WvfPropertyValue(), force);
}

bool WvfFloatConverter::validate(const WvfPropertyItem* item, QString& message, bool force)
{
    if (!item || !item->definition())
        return true;
    // An int does not pass as a decimal; the item must hold a float.
    const bool isFloat = item->currentValue() && std::holds_alternative<float>(item->currentValue()->base());
    return requireValue(item, isFloat, message, force, tr("Please enter a value"));
}

} // namespace Libraries::Materials::PropertyTreeView
