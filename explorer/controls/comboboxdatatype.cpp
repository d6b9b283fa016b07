#include "explorer/controls/comboboxdatatype.h"

#include "widgets/warningstyles.h"

#include <QCompleter>
#include <QLineEdit>
#include <QRegularExpression>

namespace {

const QRegularExpression& wholeType()
{
    static const QRegularExpression re(QStringLiteral(
        R"((?i)^(bool|(u)?char|(u)?short|(u)?int|float|double|(S7\:)?BYTE(\.(bit)?[0-7])?|(S7\:)?WORD(\.(bit)?(1[0-5]|(0)?[0-9]))?|(S7\:)?DWORD(\.(bit)?(3[01]|[12][0-9]|(0)?[0-9]))?|(S7\:)?CHAR|(S7\:)?INT|(S7\:)?DINT|(S7\:)?REAL|(S7\:)?S5TIME|(S7\:)?TIME|(S7\:)?DATE|(S7\:)?TIME_OF_DAY|(S7\:)?DATE_AND_TIME|STRING(\s*\[\s*([1-9]|[1-9][0-9]|1[0-9][0-9]|2[0-4][0-9]|25[0-4])\s*\])?)$)"));
    return re;
}

const QRegularExpression& analogType()
{
    static const QRegularExpression re(QStringLiteral(
        R"((?i)^(S7:)?((u)?char|(u)?short|(u)?int|byte|word|dword|real|float|double|dint|S5TIME|TIME|DATE|TIME_OF_DAY|DATE_AND_TIME)$)"));
    return re;
}

const QRegularExpression& discreteType()
{
    static const QRegularExpression re(QStringLiteral(
        R"((?i)^(bool|((S7\:)?(BYTE(\.(bit)?[0-7])?)|((S7\:)?WORD(\.(bit)?(1[0-5]|0?[0-9]))?)|((S7\:)?DWORD(\.(bit)?([12][0-9]|3[01]|0?[0-9]))?))|uchar|ushort|uint|int|real|S5TIME|TIME|DATE|TIME_OF_DAY|DATE_AND_TIME)$)"));
    return re;
}

const QRegularExpression& stringType()
{
    static const QRegularExpression re(QStringLiteral(
        R"((?i)^STRING(\s*\[\s*([1-9]|[1-9][0-9]|1[0-9][0-9]|2[0-4][0-9]|25[0-5])\s*\])?$)"));
    return re;
}

} // namespace

const QStringList& ComboBoxDataType::knownTypes()
{
    static const QStringList names{
        QStringLiteral("bool"),        QStringLiteral("uchar"),         QStringLiteral("ushort"),
        QStringLiteral("uint"),        QStringLiteral("char"),          QStringLiteral("short"),
        QStringLiteral("int"),         QStringLiteral("long"),          QStringLiteral("float"),
        QStringLiteral("double"),      QStringLiteral("BYTE"),          QStringLiteral("WORD"),
        QStringLiteral("DWORD"),       QStringLiteral("REAL"),          QStringLiteral("CHAR"),
        QStringLiteral("INT"),         QStringLiteral("DINT"),          QStringLiteral("S5TIME"),
        QStringLiteral("TIME"),        QStringLiteral("DATE"),          QStringLiteral("TIME_OF_DAY"),
        QStringLiteral("DATE_AND_TIME"), QStringLiteral("S7:BYTE"),     QStringLiteral("S7:WORD"),
        QStringLiteral("S7:DWORD"),    QStringLiteral("S7:REAL"),       QStringLiteral("S7:CHAR"),
        QStringLiteral("S7:INT"),      QStringLiteral("S7:DINT"),       QStringLiteral("S7:S5TIME"),
        QStringLiteral("S7:TIME"),     QStringLiteral("S7:DATE"),       QStringLiteral("S7:TIME_OF_DAY"),
        QStringLiteral("S7:DATE_AND_TIME"), QStringLiteral("STRING"),
    };
    return names;
}

bool ComboBoxDataType::isValidTypeText(const QString& text) { return wholeType().match(text).hasMatch(); }
bool ComboBoxDataType::isAnalogTypeText(const QString& text) { return analogType().match(text).hasMatch(); }
bool ComboBoxDataType::isDiscreteTypeText(const QString& text) { return discreteType().match(text).hasMatch(); }
bool ComboBoxDataType::isStringTypeText(const QString& text) { return stringType().match(text).hasMatch(); }

ComboBoxDataType::ComboBoxDataType(QWidget* parent) : QComboBox(parent)
{
    setEditable(true);
    lineEdit()->setPlaceholderText(tr("<input type of data>"));
    auto* completer = new QCompleter(knownTypes(), this);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    completer->setWrapAround(false);
    setCompleter(completer);
    connect(lineEdit(), &QLineEdit::textChanged, this, &ComboBoxDataType::updateWarning);
}

ComboBoxDataType::~ComboBoxDataType() = default;

void ComboBoxDataType::setTypeList(const QStringList& types)
{
    if (types.isEmpty())
        return;
    clear();
    addItems(types);
}

bool ComboBoxDataType::isValidType() const { return isValidTypeText(currentText()); }
bool ComboBoxDataType::isAnalogType() const { return isAnalogTypeText(currentText()); }
bool ComboBoxDataType::isDiscreteType() const { return isDiscreteTypeText(currentText()); }
bool ComboBoxDataType::isStringType() const { return isStringTypeText(currentText()); }

void ComboBoxDataType::updateWarning()
{
    setStyleSheet(isValidType() ? QString() : styleWarningComboBox());
}
