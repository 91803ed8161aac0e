// The date-time, enumeration and structure converters.

#include <Libraries/Materials/PropertyTreeView/WvfPropertyConverters.h>

#include <Libraries/Materials/Descriptor/MaterialMetaTypes.h>
#include <Libraries/Materials/PropertyTree/WvfPropertyEntry.h>

#include "detail/DefinitionAs.h"
#include "detail/EnumerationValueMetaType.h"

#include <Wvf/document/WvfVariantType.h>

#include <QComboBox>
#include <QDateTime>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMetaType>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>


namespace Libraries::Materials::PropertyTreeView {

using namespace Libraries::Materials::MetaData;
using PropertyTree::WvfPropertyStructure;

using detail::definitionAs;

namespace {

// ---- Date and time ------------------------------------------------------------

QString displayOf(const QDateTime& time)
{
    // Text and back goes through this one system-locale format: dateTimeFromDisplay has to read
    // what is written here, so both must keep using the same locale and the same ShortFormat.
    return QLocale::system().toString(time, QLocale::ShortFormat);
}

// The display text read in the locale's short form; two-digit years cover
// 1980 to 2079.
QDateTime dateTimeFromDisplay(const QString& display)
{
    // Read with the system locale, like displayOf, and returned as an invalid QDateTime when the
    // text does not fit; callers test isValid() instead of catching an error.
    const QLocale locale = QLocale::system();
    QDateTime time = locale.toDateTime(display, QLocale::ShortFormat);
    if (!time.isValid())
        return QDateTime();
    const QString pattern = locale.dateTimeFormat(QLocale::ShortFormat);
    // Qt reads a two-digit year as 19xx. With a "yy" pattern, 24 arrives as 1924 and is moved to
    // 2024, while 85 stays 1985. A pattern with "yyyy" takes the year as typed, so 1924 is then
    // kept.
    if (!pattern.contains(QLatin1String("yyyy"), Qt::CaseInsensitive) && time.date().year() < 1980)
        time = time.addYears(100);
    return time;
}

// ---- Enumeration --------------------------------------------------------------

// The first value whose stored text equals `text` without regard to case.
int matchIndex(const WvfEnumerationDefinition& definition, const base::UString& text)
{
    // Both sides are upper-cased before the comparison. The result is a position in
    // definition.values(), with null entries counted but never matched; of several equal texts the
    // first wins, and -1 means no match.
    const QString wanted = WvfPropertyConverter::toQString(text).toUpper();
    const auto& values = definition.values();
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (values[i] && WvfPropertyConverter::toQString(values[i]->wvfValue()).toUpper() == wanted)
            return static_cast<int>(i);
    }
    return -1;
}

// The pointer refers to an object the definition holds, so it is for use at once and not for
// keeping; null when nothing matches.
const WvfEnumerationValue* matchValue(const WvfEnumerationDefinition& definition, const base::UString& text)
{
    const int index = matchIndex(definition, text);
    return index < 0 ? nullptr : definition.values()[static_cast<std::size_t>(index)].get();
}

// ---- Structure ----------------------------------------------------------------

const WvfPropertyStructure* structureOf(const WvfPropertyItem* item)
{
    // The cast gives null for a null item as well as for an item that is no structure, so a single
    // check in the callers covers both.
    return dynamic_cast<const WvfPropertyStructure*>(item);
}

// Finds a member's editor by its place in the grid that createEditor laid out: member i has its
// label in column 2i and its editor in column 2i + 1, so member 2 is looked up in column 5. Null
// when the widget has no grid or the member got no editor.
QWidget* memberEditorAt(QWidget* editor, std::size_t member)
{
    auto* grid = editor ? qobject_cast<QGridLayout*>(editor->layout()) : nullptr;
    if (!grid)
        return nullptr;
    QLayoutItem* item = grid->itemAtPosition(0, static_cast<int>(2 * member + 1));
    return item ? item->widget() : nullptr;
}

} // namespace

// ---- Date and time ------------------------------------------------------------

QString WvfDateTimeConverter::displayFromStored(const QString& stored)
{
    // The stored form is ISO 8601; a text that does not parse gives an empty string, which the
    // editor and validate treat as no entry.
    const QDateTime time = QDateTime::fromString(stored, Qt::ISODate);
    return time.isValid() ? displayOf(time) : QString();
}

// The reverse of displayFromStored. Display text that cannot be read gives an empty string here,
// and validate is where the user gets a message about such text.
QString WvfDateTimeConverter::storedFromDisplay(const QString& display)
{
    const QDateTime time = dateTimeFromDisplay(display);
    return time.isValid() ? time.toString(Qt::ISODate) : QString();
}

QString WvfDateTimeConverter::currentDisplayText()
{
    return displayOf(QDateTime(QDate::currentDate(), QTime::currentTime(), Qt::LocalTime));
}

// For date-times the item's current value is the display text, not the ISO text of the document.
// The conversion happens here and in storeValue, so the editor and validate work on display text
// alone.
void WvfDateTimeConverter::loadValue(WvfPropertyItem* item)
{
    if (!item)
        return;
    // textOf returns a pointer into the value it is given, so the document value is held in a
    // local while its text is converted. A value that holds something other than text is loaded as
    // no value.
    const WvfPropertyValue stored = item->documentValue();
    if (const base::UString* text = textOf(stored))
        item->setCurrentValue(wvf::WvfVariantType(fromQString(displayFromStored(toQString(*text)))));
    else
        item->setCurrentValue(std::nullopt);
}

void WvfDateTimeConverter::storeValue(WvfPropertyItem* item)
{
    if (!item)
        return;
    if (const base::UString* text = textOf(item->currentValue()))
        item->setDocumentValue(wvf::WvfVariantType(fromQString(storedFromDisplay(toQString(*text)))));
    else
        item->setDocumentValue(std::nullopt);
}

WvfPropertyValue WvfDateTimeConverter::value(const WvfPropertyItem* item)
{
    return currentValueOf(item);
}

// Without useCurrentAsDefault the default is "no value", so applying it clears the item. With it,
// the default is the clock time at this call, and a value filled in earlier counts as different
// once the display text has moved on.
bool WvfDateTimeConverter::applyDefaultValue(WvfPropertyItem* item, bool apply)
{
    WvfPropertyValue defaultValue;
    if (const auto* definition = definitionAs<WvfDateTimeDefinition>(item);
        definition && definition->useCurrentAsDefault())
        defaultValue = wvf::WvfVariantType(fromQString(currentDisplayText()));
    return applyDefault(item, defaultValue, apply);
}

base::UString WvfDateTimeConverter::valueText(const WvfPropertyItem* item)
{
    const base::UString* text = item ? textOf(item->currentValue()) : nullptr;
    return text ? *text : base::UString();
}

// The receiver is left unconnected because a line edit has no single click or choice that would
// commit the value.
QWidget* WvfDateTimeConverter::createEditor(WvfPropertyItem* item, QObject*, const char*)
{
    return item ? new QLineEdit : nullptr;
}

void WvfDateTimeConverter::setEditorData(QWidget* editor, WvfPropertyItem* item)
{
    auto* lineEdit = qobject_cast<QLineEdit*>(editor);
    if (!lineEdit || !item)
        return;
    // An existing text comes first, then the current time where the definition asks for it, then
    // an empty field. The proposed time stands only in the editor; the item takes it when
    // setModelData reads the field back.
    const base::UString* text = textOf(item->currentValue());
    const auto* definition = definitionAs<WvfDateTimeDefinition>(item);
    if (text && !text->empty())
        lineEdit->setText(toQString(*text));
    else if (definition && definition->useCurrentAsDefault())
        lineEdit->setText(currentDisplayText());
    else
        lineEdit->setText(QString());
}

bool WvfDateTimeConverter::setModelData(QWidget* editor, WvfPropertyItem* item)
{
    auto* lineEdit = qobject_cast<QLineEdit*>(editor);
    if (!lineEdit || !item)
        return false;
    // Copied before the item is overwritten, since the return value depends on comparing old and
    // new.
    const WvfPropertyValue old = item->currentValue();
    // The text is taken over without being parsed, so a mistyped date stays as the user wrote it
    // until validate reports it. A field of blanks only becomes no value, not an empty text.
    const QString text = lineEdit->text().trimmed();
    WvfPropertyValue now;
    if (!text.isEmpty())
        now = wvf::WvfVariantType(fromQString(text));
    item->setCurrentValue(now);
    // sameValue tells an absent value from an empty text, but to the user both are an empty field;
    // going from either to no value is therefore reported as unchanged.
    const base::UString* oldText = textOf(old);
    if ((!old || (oldText && oldText->empty())) && !now)
        return false;
    return !sameValue(old, now);
}

// The current date and time serves as the sample text, with 10 pixels added; the item's own value
// has no influence on the width.
int WvfDateTimeConverter::editorWidth(const QFontMetrics& metrics, int, const WvfPropertyItem*)
{
    return metrics.horizontalAdvance(currentDisplayText()) + 10;
}

// The text is read by WvfVariantType::parseDateTime, not in the locale's display form. It then
// passes through ISO text to the display text that the current value has to hold. True means that
// the item was set, which includes being cleared with `force`; a property that is not editable is
// refused even then.
bool WvfDateTimeConverter::setValueFromText(const base::UString& text, WvfPropertyItem* item, bool force)
{
    if (!isEditable(item))
        return false;
    boost::posix_time::ptime time;
    if (text.empty() || !wvf::WvfVariantType::parseDateTime(text, time)) {
        if (!force)
            return false;
        item->setCurrentValue(std::nullopt);
        return true;
    }
    const QString iso = QString::fromStdString(boost::posix_time::to_iso_extended_string(time));
    item->setCurrentValue(wvf::WvfVariantType(fromQString(displayFromStored(iso))));
    return true;
}

// Two separate checks: a missing value matters only when the property is required or forced, but
// text that is present must be readable even in an optional property.
bool WvfDateTimeConverter::validate(const WvfPropertyItem* item, QString& message, bool force)
{
    if (!item || !item->definition())
        return true;
    const base::UString* text = textOf(item->currentValue());
    if ((isRequired(item) || force) && (!text || text->empty())) {
        message = tr("Please enter a value");
        return false;
    }
    if (text && !text->empty() && !dateTimeFromDisplay(toQString(*text)).isValid()) {
        // The example is formatted by displayOf, so the message shows the pattern that
        // dateTimeFromDisplay expects on this system.
        const QDateTime example(QDate(2000, 12, 31), QTime(23, 59, 59), Qt::LocalTime);
        message = tr("Please enter a correct date/time value like \"%1\"").arg(displayOf(example));
        return false;
    }
    return true;
}

// ---- Enumeration --------------------------------------------------------------

void WvfEnumerationConverter::loadValue(WvfPropertyItem* item)
{
    // The current value of an enumeration is the stored text, taken over unchanged; display names
    // come in only through valueText and the combo box.
    loadDocumentValue(item);
}

void WvfEnumerationConverter::storeValue(WvfPropertyItem* item)
{
    storeCurrentValue(item);
}

WvfPropertyValue WvfEnumerationConverter::value(const WvfPropertyItem* item)
{
    return currentValueOf(item);
}

// A definition without default text has "no value" as its default, so `apply` then clears the
// item.
bool WvfEnumerationConverter::applyDefaultValue(WvfPropertyItem* item, bool apply)
{
    WvfPropertyValue defaultValue;
    if (const auto* definition = definitionAs<WvfEnumerationDefinition>(item); definition && definition->defaultText())
        defaultValue = wvf::WvfVariantType(*definition->defaultText());
    return applyDefault(item, defaultValue, apply);
}

// Translates the stored text into the display name. A text that matches none of the definition's
// values shows as empty, although the item still holds it.
base::UString WvfEnumerationConverter::valueText(const WvfPropertyItem* item)
{
    const auto* definition = definitionAs<WvfEnumerationDefinition>(item);
    const base::UString* text = definition ? textOf(item->currentValue()) : nullptr;
    const WvfEnumerationValue* match = text ? matchValue(*definition, *text) : nullptr;
    return match ? match->displayName() : base::UString();
}

QWidget* WvfEnumerationConverter::createEditor(WvfPropertyItem* item, QObject* receiver, const char* member)
{
    if (!item)
        return nullptr;
    // Enumeration values travel in the combo box's entries.
    Descriptor::registerMaterialMetaTypes();
    auto* comboBox = new QComboBox;
    if (const auto* definition = definitionAs<WvfEnumerationDefinition>(item)) {
        // The blank first entry lets the user choose "no value". It shifts the positions by one,
        // which setEditorData and setModelData both allow for.
        comboBox->addItem(QString(), QVariant());
        for (const WvfEnumerationValuePtr& value : definition->values()) {
            if (value)
                comboBox->addItem(toQString(value->displayName()), QVariant::fromValue(value));
        }
    }
    // Adding the first entry makes Qt select it, so the selection is taken back. Index -1 marks an
    // editor that has not been filled yet, and setEditorData relies on it to decide whether to
    // open the list.
    comboBox->setCurrentIndex(-1);
    // Connected only after the entries are added and the index is reset, so that these index
    // changes do not reach the receiver as a choice by the user.
    if (receiver && member)
        QObject::connect(comboBox, SIGNAL(currentIndexChanged(int)), receiver, member);
    return comboBox;
}

void WvfEnumerationConverter::setEditorData(QWidget* editor, WvfPropertyItem* item)
{
    auto* comboBox = qobject_cast<QComboBox*>(editor);
    if (!comboBox || !item)
        return;
    // A fresh editor of its own opens its list at once; inside a structure
    // editor it waits to be clicked.
    const bool openList = comboBox->currentIndex() == -1 && !isEditorContainer(comboBox->parentWidget());
    if (const auto* definition = definitionAs<WvfEnumerationDefinition>(item)) {
        // Selecting the entry must not look like a choice by the user, which would reach the
        // connected receiver while the editor is still being filled. The earlier blocking state is
        // restored afterwards, in case the caller had blocked signals itself.
        const bool blocked = comboBox->blockSignals(true);
        int index = -1;
        // The default is shown only when the item holds no text. A text that matches nothing leads
        // to the blank entry, not to the default, and the item itself is not changed in either
        // case.
        if (const base::UString* text = textOf(item->currentValue()))
            index = matchIndex(*definition, *text);
        else if (definition->defaultText())
            index = matchIndex(*definition, *definition->defaultText());
        // The added 1 steps over the blank entry: a match at value 2 selects entry 3, and no
        // match, -1, selects entry 0.
        comboBox->setCurrentIndex(index + 1);
        comboBox->blockSignals(blocked);
    }
    // Opened last, so that the list appears with the selection already made.
    if (openList)
        comboBox->showPopup();
}

bool WvfEnumerationConverter::setModelData(QWidget* editor, WvfPropertyItem* item)
{
    auto* comboBox = qobject_cast<QComboBox*>(editor);
    const auto* definition = definitionAs<WvfEnumerationDefinition>(item);
    if (!comboBox || !definition)
        return false;
    const WvfPropertyValue old = item->currentValue();
    WvfPropertyValue now;
    // Entry 3 stands for values[2]. The blank entry 0 and the unselected state -1 fall outside the
    // range and leave `now` without a value. What is stored is the definition's wvfValue, not the
    // display name seen in the list.
    const int index = comboBox->currentIndex();
    const auto& values = definition->values();
    if (index >= 1 && index <= static_cast<int>(values.size()) && values[static_cast<std::size_t>(index - 1)])
        now = wvf::WvfVariantType(values[static_cast<std::size_t>(index - 1)]->wvfValue());
    item->setCurrentValue(now);
    // As with date-times, an absent value or an empty text that stays without a value is no
    // change.
    const base::UString* oldText = textOf(old);
    if ((!old || (oldText && oldText->empty())) && !now)
        return false;
    return !sameValue(old, now);
}

// The widest display name plus 30 pixels decides, whichever value is selected. The result is 0
// when there is no enumeration definition or it has no values; a structure editor then reserves
// its own minimum instead.
int WvfEnumerationConverter::editorWidth(const QFontMetrics& metrics, int, const WvfPropertyItem* item)
{
    const auto* definition = definitionAs<WvfEnumerationDefinition>(item);
    if (!definition)
        return 0;
    int width = 0;
    for (const WvfEnumerationValuePtr& value : definition->values()) {
        if (value)
            width = std::max(width, metrics.horizontalAdvance(toQString(value->displayName())) + 30);
    }
    return width;
}

// The text is compared with the stored texts, not with the display names, ignoring case. Empty or
// unknown text leaves the item alone and returns false, or with `force` clears it and returns
// true.
bool WvfEnumerationConverter::setValueFromText(const base::UString& text, WvfPropertyItem* item, bool force)
{
    if (!isEditable(item))
        return false;
    const auto* definition = definitionAs<WvfEnumerationDefinition>(item);
    if (text.empty() || !definition || !matchValue(*definition, text)) {
        if (!force)
            return false;
        item->setCurrentValue(std::nullopt);
        return true;
    }
    // Kept in the letter case given, as the reader of texts takes it.
    item->setCurrentValue(wvf::WvfVariantType::fromText(text, base::UString(L"String")));
    return true;
}

bool WvfEnumerationConverter::validate(const WvfPropertyItem* item, QString& message, bool force)
{
    if (!item || !item->definition())
        return true;
    // An optional property passes here whatever it holds, even a text that the definition does not
    // list; the match is demanded only when a value is required or forced.
    if (!(isRequired(item) || force))
        return true;
    const auto* definition = definitionAs<WvfEnumerationDefinition>(item);
    const base::UString* text = textOf(item->currentValue());
    if (!definition || !text || !matchValue(*definition, *text)) {
        message = tr("Please enter a value");
        return false;
    }
    return true;
}

// ---- Structure ----------------------------------------------------------------

void WvfStructureConverter::loadValue(WvfPropertyItem* item)
{
    // A structure holds no value of its own: loading, storing, editing and checking are passed to
    // each member's own converter, chosen by the member's data type.
    if (const auto* structure = structureOf(item)) {
        for (const auto& member : structure->members())
            converterFor(member.get())->loadValue(member.get());
    }
}

// Members without a value are passed on too, so that a cleared member is also handled by its
// converter's storeValue.
void WvfStructureConverter::storeValue(WvfPropertyItem* item)
{
    if (const auto* structure = structureOf(item)) {
        for (const auto& member : structure->members())
            converterFor(member.get())->storeValue(member.get());
    }
}

WvfPropertyValue WvfStructureConverter::value(const WvfPropertyItem*)
{
    return std::nullopt;
}

// Nothing is compared or applied, the members' defaults included, so a structure as a whole never
// reports a difference from its default.
bool WvfStructureConverter::applyDefaultValue(WvfPropertyItem*, bool)
{
    return false;
}

// Joins the members into one line and repeats the unit after each. Members "Width" and "Height"
// with the texts 10 and 20 and the unit mm give "Width  10 mm,   Height  20 mm". The unit is not
// listed as a member, so a structure with only its unit set gives an empty text.
base::UString WvfStructureConverter::valueText(const WvfPropertyItem* item)
{
    const auto* structure = structureOf(item);
    if (!structure)
        return base::UString();
    const auto& unit = structure->unitItem();
    QString unitText;
    if (unit && unit->currentValue())
        unitText = toQString(converterFor(unit.get())->valueText(unit.get()));
    QString text;
    for (const auto& member : structure->members()) {
        if (!member->currentValue() || member == unit)
            continue;
        // Testing the collected text instead of the loop position keeps a separator from leading
        // the line when the first members have no value.
        if (!text.isEmpty())
            text += QLatin1String(",   ");
        const QString name = toQString(member->displayName());
        if (!name.isEmpty())
            text += name + QLatin1String("  ");
        text += toQString(converterFor(member.get())->valueText(member.get()));
        if (unit && unit->currentValue())
            text += QLatin1Char(' ') + unitText;
    }
    return fromQString(text);
}

QWidget* WvfStructureConverter::createEditor(WvfPropertyItem* item, QObject* receiver, const char* member)
{
    const auto* structure = structureOf(item);
    if (!structure)
        return nullptr;
    // Widgets added to the grid become children of the container, so deleting the container
    // deletes the member editors as well. The enumeration converter also recognizes from this
    // parent that it must not open its list by itself.
    QWidget* container = newEditorContainer();
    auto* grid = new QGridLayout(container);
    grid->setHorizontalSpacing(8);
    const auto& members = structure->members();
    bool labelFirst = false;
    for (std::size_t i = 0; i < members.size(); ++i) {
        // Two columns are reserved per member even if it has no name or no editor; memberEditorAt
        // counts on these fixed positions.
        const int column = static_cast<int>(2 * i);
        const QString name = toQString(members[i]->displayName());
        if (!name.isEmpty()) {
            grid->addWidget(new QLabel(name, container), 0, column);
            labelFirst = labelFirst || i == 0;
        }
        if (QWidget* editor = converterFor(members[i].get())->createEditor(members[i].get(), receiver, member))
            grid->addWidget(editor, 0, column + 1);
    }
    // The empty column behind the last editor, column 6 for three members, takes up all spare
    // width and keeps the editors together at the left.
    grid->setColumnStretch(static_cast<int>(2 * members.size()), 1);
    // A leading label gets 6 pixels of distance from the edge; a leading editor starts flush with
    // it.
    grid->setContentsMargins(labelFirst ? 6 : 0, 0, 0, 0);
    return container;
}

// Editors are paired with members by position alone, so the item must have the same members in the
// same order as when createEditor built the grid.
void WvfStructureConverter::setEditorData(QWidget* editor, WvfPropertyItem* item)
{
    const auto* structure = structureOf(item);
    if (!structure || !editor || !qobject_cast<QGridLayout*>(editor->layout()))
        return;
    const auto& members = structure->members();
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (QWidget* memberEditor = memberEditorAt(editor, i))
            converterFor(members[i].get())->setEditorData(memberEditor, members[i].get());
    }
}

bool WvfStructureConverter::setModelData(QWidget* editor, WvfPropertyItem* item)
{
    const auto* structure = structureOf(item);
    if (!structure || !editor || !qobject_cast<QGridLayout*>(editor->layout()))
        return false;
    bool changed = false;
    const auto& members = structure->members();
    for (std::size_t i = 0; i < members.size(); ++i) {
        // The member's setModelData stands on the left of ||, so it runs for every editor. In the
        // other order the first change would cut off the evaluation, and later members would not
        // take over their input.
        if (QWidget* memberEditor = memberEditorAt(editor, i))
            changed = converterFor(members[i].get())->setModelData(memberEditor, members[i].get()) || changed;
    }
    return changed;
}

// Adds up labels and editors side by side, with 8 pixels after each like the grid's spacing. A
// label of 30 and an editor of 50 make 96; a further unnamed member whose converter reports 0 adds
// a flat 40, giving 136.
int WvfStructureConverter::editorWidth(const QFontMetrics& metrics, int availableWidth, const WvfPropertyItem* item)
{
    const auto* structure = structureOf(item);
    if (!structure)
        return 0;
    int width = 0;
    for (const auto& member : structure->members()) {
        const QString name = toQString(member->displayName());
        if (!name.isEmpty())
            width += metrics.horizontalAdvance(name) + 8;
        const int memberWidth = converterFor(member.get())->editorWidth(metrics, availableWidth, member.get());
        width += memberWidth < 1 ? 40 : memberWidth + 8;
    }
    return width;
}

bool WvfStructureConverter::setValueFromText(const base::UString&, WvfPropertyItem*, bool)
{
    return false;
}

// A structure is filled in completely or not at all: as soon as one member other than the unit has
// a value, every member counts as required, the unit included. With only the first of three
// members set, the next empty one can fail even if the structure is optional. A unit alone does
// not trigger this, since it says nothing without a number.
bool WvfStructureConverter::validate(const WvfPropertyItem* item, QString& message, bool force)
{
    const auto* structure = structureOf(item);
    if (!structure)
        return true;
    const auto& unit = structure->unitItem();
    bool required = force || (structure->structureDefinition() &&
                              structure->structureDefinition()->required().value_or(false));
    for (const auto& member : structure->members()) {
        if (member != unit && member->currentValue())
            required = true;
    }
    // Members are checked even when nothing is required, because a converter may still reject what
    // was entered. The first failure ends the check, and its message gets the member's name so
    // that the user knows which field is meant.
    for (const auto& member : structure->members()) {
        QString memberMessage;
        if (!converterFor(member.get())->validate(member.get(), memberMessage, required)) {
            const QString name = toQString(member->displayName());
            if (!name.isEmpty())
                memberMessage += tr(" for %1").arg(name);
            message = memberMessage;
            return false;
        }
    }
    return true;
}

} // namespace Libraries::Materials::PropertyTreeView
