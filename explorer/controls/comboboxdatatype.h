#pragma once
// ComboBoxDataType: the editable chooser of an input's data type, the text that tells the I/O
// driver how to decode the raw value ("WORD.bit3", "S7:REAL", "STRING[12]"). The drop-down holds
// what the driver declares (setTypeList); completion offers the 35 known names. The box is framed
// with the warning style while its text is no valid data type; it never refuses a text: callers
// decide with the predicates. GUI thread only (the expressions are compiled once per process).
#include <QComboBox>
#include <QStringList>

class ComboBoxDataType : public QComboBox {
    Q_OBJECT
public:
    explicit ComboBoxDataType(QWidget* parent = nullptr);
    ~ComboBoxDataType() override;

    // An empty list keeps the present items; another replaces them.
    void setTypeList(const QStringList& types);

    // Whether the whole current text is a data type at all, and of which kinds (they overlap).
    bool isValidType() const;
    bool isAnalogType() const;
    bool isDiscreteType() const;
    // Accepts a length up to 255, which the whole-type check refuses (254 is the longest string
    // a driver can decode); a caller checks isValidType as well.
    bool isStringType() const;

    // The completion names: plain types, then controller types.
    static const QStringList& knownTypes();
    // The four checks on a text (the predicates use them on the current text).
    static bool isValidTypeText(const QString& text);
    static bool isAnalogTypeText(const QString& text);
    static bool isDiscreteTypeText(const QString& text);
    static bool isStringTypeText(const QString& text);

private:
    void updateWarning();
};
