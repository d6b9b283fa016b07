#pragma once
// OptionsModel: an option string ("/period_polling=1000 /trace") against the scheme that the
// component reading the options publishes (a libconfig setting: plain names, or descriptor groups
// with type, default value, limits, choices and description). Two columns, option and value: the
// scheme's options in scheme order, then the free options of the string, then one empty row for a
// new option. options() writes every row back in normal form (ascending names).
//
// Scheme format (each element of the collection, in order):
//   string   a plain option of that name, type "string", no default
//   group    a descriptor named by the group: members type ("bool", "int", "real", "string",
//            "file", "folder", "gid_parameter"; absent: string), value, description, minimum,
//            maximum, prefix, suffix, specialvaluetext, decimals, items, relative, filter
//   other    refused ("unknown format option,")
// A member of the wrong libconfig type ends the reading there (critical log with libconfig's
// text); what was read stays. Content changes only inside model resets or row announcements.
//
// History: the names and values ever entered, per user, in the application's settings under
// "Settings/OptionsWidget/names" and "Settings/OptionsWidget/values/<name>", written when the
// model is destroyed and offered for completion (Qt::UserRole). Values of options whose name
// speaks of a secret (password, passwd, pwd, secret, token; any case) are never written there.
// GUI thread only.
#include <QAbstractTableModel>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QVariant>

namespace libconfig {
class Setting;
}

class OptionsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    class Item {
    public:
        enum Type : std::int32_t { Bool = 0, Int = 1, Real = 2, String = 3, File = 4, Folder = 5, GidParameter = 6 };

        Item(Type type, const QString& name, const QString& valueText = QString())
            : optionType(type), optionName(name), valueText(valueText)
        {
        }
        // The code of a type text (compared without regard to case); String for an unknown text
        // (`known` false).
        static Type stringToType(const QString& text, bool* known = nullptr);
        // The value handed to an editor: bool, int, double, QString, FilePath, DirPath or GID_Par.
        QVariant value() const;
        // Stores an edited value as its text.
        void setValue(const QVariant& value);
        // The value cell's text (prefix, value text and suffix for numbers).
        QString displayText() const;
        QVariant attribute(const QString& name) const { return attributes.value(name); }
        void setAttribute(const QString& name, const QVariant& value) { attributes.insert(name, value); }

        Type optionType;
        QString optionName;
        QString valueText;
        QMap<QString, QVariant> attributes;
    };

    explicit OptionsModel(QObject* parent = nullptr);
    ~OptionsModel() override;

    // Appends the scheme's options (an empty scheme changes nothing at all).
    void setScheme(const libconfig::Setting& scheme);
    // Loads an option string: free options are replaced, scheme options take the values named.
    void setOptions(const QString& options);
    QString options() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The item of a row (null for the last row and outside).
    const Item* item(const QModelIndex& index) const;
    const QSet<QString>& schemeKeys() const { return m_schemeKeys; }
    // Whether values of the option may enter the history (not a secret by its name).
    static bool mayKeepHistory(const QString& optionName);
    void saveHistory() const;

private:
    void parseSchemeOption(const libconfig::Setting& option);
    Item* itemNamed(const QString& name) const;

    QSet<QString> m_schemeKeys;
    QList<Item*> m_rows;
};
