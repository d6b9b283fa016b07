#include "explorer/controls/optionsmodel.h"

#include "explorer/controls/pathedit.h"
#include "core/types/corelog.h"
#include "core/types/gid.h"
#include "core/types/options.h"

#include <QApplication>
#include <QBrush>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QSettings>

#include <libconfig.h++>

#include <algorithm>

#define OPTIONS_CRITICAL ulvo::log::CriticalLine(__FILE__, __LINE__, Q_FUNC_INFO)

namespace {

const QString kNamesKey = QStringLiteral("Settings/OptionsWidget/names");
const QString kValuesKey = QStringLiteral("Settings/OptionsWidget/values/");

QString utf8(const char* text)
{
    return text ? QString::fromUtf8(text) : QString();
}

QString realText(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QStringList sortedUnique(QStringList list)
{
    list.removeDuplicates();
    std::sort(list.begin(), list.end());
    return list;
}

// A name that can stand in a settings key as one key (no group separators, no control
// characters).
bool isKeyName(const QString& name)
{
    static const QRegularExpression plain(QStringLiteral("^[\\w\\x{0400}-\\x{04FF}.-]+$"),
                                          QRegularExpression::UseUnicodePropertiesOption);
    return plain.match(name).hasMatch();
}

} // namespace

// ---- item

OptionsModel::Item::Type OptionsModel::Item::stringToType(const QString& text, bool* known)
{
    static const QMap<QString, Type> types{
        {QStringLiteral("bool"), Bool},           {QStringLiteral("int"), Int},
        {QStringLiteral("real"), Real},           {QStringLiteral("string"), String},
        {QStringLiteral("file"), File},           {QStringLiteral("folder"), Folder},
        {QStringLiteral("gid_parameter"), GidParameter},
    };
    const auto it = types.constFind(text.toLower());
    if (known)
        *known = it != types.constEnd();
    return it == types.constEnd() ? String : *it;
}

QVariant OptionsModel::Item::value() const
{
    switch (optionType) {
    case Bool: {
        const QString t = valueText.toLower();
        return QVariant(!(t.isEmpty() || t == QLatin1String("0") || t == QLatin1String("false")));
    }
    case Int: return QVariant(valueText.toInt());
    case Real: return QVariant(valueText.toDouble());
    case File: return QVariant::fromValue(FilePath(valueText));
    case Folder: return QVariant::fromValue(DirPath(valueText));
    case GidParameter: return QVariant::fromValue(GID_Par(valueText));
    case String:
    default: return QVariant(valueText);
    }
}

void OptionsModel::Item::setValue(const QVariant& value)
{
    switch (optionType) {
    case Bool: valueText = value.toBool() ? QStringLiteral("true") : QStringLiteral("false"); break;
    case Int: valueText = QString::number(value.toInt()); break;
    case Real: valueText = realText(value.toDouble()); break;
    case File:
        valueText = value.userType() == qMetaTypeId<FilePath>() ? value.value<FilePath>().path : value.toString();
        break;
    case Folder:
        valueText = value.userType() == qMetaTypeId<DirPath>() ? value.value<DirPath>().path : value.toString();
        break;
    case GidParameter:
        valueText = value.userType() == qMetaTypeId<GID_Par>() ? value.value<GID_Par>().toString()
                                                               : GID_Par(value.toString()).toString();
        break;
    case String:
    default: valueText = value.toString(); break;
    }
}

QString OptionsModel::Item::displayText() const
{
    if (optionType == Int || optionType == Real)
        return attribute(QStringLiteral("prefix")).toString() + valueText + attribute(QStringLiteral("suffix")).toString();
    return valueText;
}

// ---- model

OptionsModel::OptionsModel(QObject* parent) : QAbstractTableModel(parent)
{
    registerPathTypes();
}

OptionsModel::~OptionsModel()
{
    saveHistory();
    qDeleteAll(m_rows);
}

OptionsModel::Item* OptionsModel::itemNamed(const QString& name) const
{
    for (Item* item : m_rows)
        if (item->optionName == name)
            return item;
    return nullptr;
}

void OptionsModel::setScheme(const libconfig::Setting& scheme)
{
    if (scheme.getLength() <= 0)
        return;
    beginResetModel();
    m_schemeKeys.clear();
    try {
        const int n = scheme.getLength();
        for (int i = 0; i < n; ++i) {
            const libconfig::Setting& element = scheme[i];
            if (element.isGroup()) {
                parseSchemeOption(element);
            } else if (element.getType() == libconfig::Setting::TypeString) {
                const QString name = utf8(element.c_str());
                if (name.isEmpty()) {
                    OPTIONS_CRITICAL << "key option is empty,";
                    continue;
                }
                m_schemeKeys.insert(name);
                m_rows.append(new Item(Item::String, name));
            } else {
                OPTIONS_CRITICAL << "unknown format option,";
            }
        }
    } catch (const libconfig::SettingException& e) {
        OPTIONS_CRITICAL << e.what() << e.getPath();
    }
    endResetModel();
}

void OptionsModel::parseSchemeOption(const libconfig::Setting& option)
{
    const QString name = utf8(option.getName());
    if (name.isEmpty()) {
        OPTIONS_CRITICAL << "key option is empty,";
        return;
    }
    m_schemeKeys.insert(name);
    QString typeText = QStringLiteral("string");
    if (option.exists("type"))
        typeText = utf8(static_cast<const char*>(option["type"]));
    if (typeText.isEmpty()) {
        OPTIONS_CRITICAL << "type option is empty,";
        return;
    }
    bool known = false;
    const Item::Type type = Item::stringToType(typeText, &known);
    if (!known)
        OPTIONS_CRITICAL << "unsupported type option," << typeText;
    auto readText = [&](const char* member) { return utf8(static_cast<const char*>(option[member])); };
    auto item = std::make_unique<Item>(type, name);
    auto textAttribute = [&](const char* member) {
        if (option.exists(member))
            item->setAttribute(QLatin1String(member), readText(member));
    };
    switch (type) {
    case Item::Bool:
        item->valueText = option.exists("value") && static_cast<bool>(option["value"]) ? QStringLiteral("true")
                                                                                      : QStringLiteral("false");
        break;
    case Item::Int:
        item->valueText = QString::number(option.exists("value") ? static_cast<int>(option["value"]) : 0);
        for (const char* m : {"minimum", "maximum"})
            if (option.exists(m))
                item->setAttribute(QLatin1String(m), static_cast<int>(option[m]));
        for (const char* m : {"prefix", "suffix", "specialvaluetext"})
            textAttribute(m);
        break;
    case Item::Real:
        item->valueText = realText(option.exists("value") ? static_cast<double>(option["value"]) : 0.0);
        if (option.exists("decimals"))
            item->setAttribute(QStringLiteral("decimals"), static_cast<int>(option["decimals"]));
        for (const char* m : {"minimum", "maximum"})
            if (option.exists(m))
                item->setAttribute(QLatin1String(m), static_cast<float>(option[m]));
        for (const char* m : {"prefix", "suffix", "specialvaluetext"})
            textAttribute(m);
        break;
    case Item::File:
        item->valueText = option.exists("value") ? readText("value") : QString();
        textAttribute("relative");
        textAttribute("filter");
        break;
    case Item::Folder:
        item->valueText = option.exists("value") ? readText("value") : QString();
        textAttribute("relative");
        break;
    case Item::GidParameter:
        item->valueText = option.exists("value") ? readText("value") : QString();
        textAttribute("filter");
        break;
    case Item::String:
    default: {
        item->valueText = option.exists("value") ? readText("value") : QString();
        if (option.exists("items")) {
            const libconfig::Setting& items = option["items"];
            QStringList choices;
            const int n = items.getLength();
            for (int i = 0; i < n; ++i)
                choices.append(utf8(static_cast<const char*>(items[i])));
            item->setAttribute(QStringLiteral("items"), choices);
            if (!choices.isEmpty() && item->valueText.isEmpty())
                item->valueText = choices.first();
        }
        break;
    }
    }
    textAttribute("description");
    m_rows.append(item.release());
}

void OptionsModel::setOptions(const QString& options)
{
    beginResetModel();
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (!m_schemeKeys.contains((*it)->optionName)) {
            delete *it;
            it = m_rows.erase(it);
        } else {
            ++it;
        }
    }
    const Options parsed(options);
    // By name (the first item of a name, as a lookup would find it): strings of many options
    // stay linear.
    QHash<QString, Item*> byName;
    byName.reserve(m_rows.size());
    for (Item* item : m_rows)
        if (!byName.contains(item->optionName))
            byName.insert(item->optionName, item);
    for (auto it = parsed.constBegin(); it != parsed.constEnd(); ++it) {
        if (Item* existing = byName.value(it.key()))
            existing->valueText = it.value();
        else if (!m_schemeKeys.contains(it.key()))
            m_rows.append(new Item(Item::String, it.key(), it.value()));
    }
    endResetModel();
}

QString OptionsModel::options() const
{
    Options set;
    for (const Item* item : m_rows)
        set.setOption(item->optionName, item->valueText);
    return set.toString();
}

int OptionsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows.size() + 1;
}

int OptionsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 2;
}

QModelIndex OptionsModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || row > m_rows.size() || column < 0 || column > 1)
        return {};
    return createIndex(row, column, row < m_rows.size() ? m_rows.at(row) : nullptr);
}

QModelIndex OptionsModel::parent(const QModelIndex&) const
{
    return {};
}

const OptionsModel::Item* OptionsModel::item(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this || index.row() >= m_rows.size())
        return nullptr;
    return m_rows.at(index.row());
}

QVariant OptionsModel::data(const QModelIndex& index, int role) const
{
    const Item* it = item(index);
    if (!it || index.column() > 1)
        return {};
    const QVariant description = it->attribute(QStringLiteral("description"));
    if (role == Qt::ToolTipRole)
        return description;
    const bool scheme = m_schemeKeys.contains(it->optionName);
    if (index.column() == 0) {
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole: return it->optionName;
        case Qt::FontRole:
            if (scheme) {
                QFont bold = QApplication::font();
                bold.setBold(true);
                return bold;
            }
            return {};
        case Qt::UserRole: return QSettings().value(kNamesKey);
        default: return {};
        }
    }
    switch (role) {
    case Qt::DisplayRole: return it->displayText();
    case Qt::EditRole: return it->value();
    case Qt::ForegroundRole: return QBrush(QColor(Qt::darkBlue));
    case Qt::BackgroundRole:
        if (scheme && it->valueText.isEmpty())
            return QBrush(QColor(255, 211, 211));
        return {};
    case Qt::UserRole:
        if (!isKeyName(it->optionName) || !mayKeepHistory(it->optionName))
            return {};
        return QSettings().value(kValuesKey + it->optionName);
    default: return {};
    }
}

bool OptionsModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.model() != this)
        return false;
    const int row = index.row();
    const bool lastRow = row == m_rows.size();
    if (index.column() == 1) {
        if (lastRow)
            return false;
        Item* it = m_rows.at(row);
        if (it->value() == value)
            return false;
        it->setValue(value);
        emit dataChanged(index, index);
        return true;
    }
    if (index.column() != 0)
        return false;
    const QString name = value.toString();
    if (lastRow) {
        if (name.isEmpty() || itemNamed(name))
            return false;
        beginInsertRows(QModelIndex(), row, row);
        m_rows.append(new Item(Item::String, name));
        endInsertRows();
        emit dataChanged(this->index(row, 0), this->index(row, 1));
        return true;
    }
    Item* it = m_rows.at(row);
    if (m_schemeKeys.contains(it->optionName))
        return false;
    if (name.isEmpty()) {
        beginRemoveRows(QModelIndex(), row, row);
        delete m_rows.takeAt(row);
        endRemoveRows();
        emit dataChanged(this->index(row, 0), this->index(row, 1));
        return true;
    }
    if (itemNamed(name))
        return false;
    it->optionName = name;
    emit dataChanged(this->index(row, 0), this->index(row, 1));
    return true;
}

QVariant OptionsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        if (role == Qt::DisplayRole) {
            if (section == 0)
                return tr("Option");
            if (section == 1)
                return tr("Value");
        } else if (role == Qt::TextAlignmentRole) {
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        }
        return {};
    }
    if (role == Qt::DisplayRole && section == m_rows.size())
        return QStringLiteral(" > ");
    return {};
}

Qt::ItemFlags OptionsModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (!index.isValid() || index.model() != this)
        return f;
    const int row = index.row();
    if (row == m_rows.size()) {
        if (index.column() == 0)
            f |= Qt::ItemIsEditable;
        return f;
    }
    if (index.column() == 1 || !m_schemeKeys.contains(m_rows.at(row)->optionName))
        f |= Qt::ItemIsEditable;
    return f;
}

bool OptionsModel::mayKeepHistory(const QString& optionName)
{
    static const QRegularExpression secret(QStringLiteral("password|passwd|pwd|secret|token"),
                                           QRegularExpression::CaseInsensitiveOption);
    return !secret.match(optionName).hasMatch();
}

void OptionsModel::saveHistory() const
{
    if (m_rows.isEmpty())
        return;
    QSettings settings;
    QStringList names = settings.value(kNamesKey).toStringList();
    for (const Item* it : m_rows) {
        if (it->optionName.isEmpty())
            continue;
        names.append(it->optionName);
        if (it->valueText.isEmpty() || !isKeyName(it->optionName) || !mayKeepHistory(it->optionName))
            continue;
        const QString key = kValuesKey + it->optionName;
        QStringList values = settings.value(key).toStringList();
        values.append(it->valueText);
        settings.setValue(key, sortedUnique(values));
    }
    settings.setValue(kNamesKey, sortedUnique(names));
}
