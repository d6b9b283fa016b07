// The proxies between the explorer's models and views: the per-column filters behind every
// object table and the tree's order by node kind, each checked by QAbstractItemModelTester.
#include "explorer/shell/treeproxies.h"
#include "explorer/shell/tests/shelltesting.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QStandardItemModel>

namespace {

// Two columns: a name and a value; column 1 carries a white background.
std::unique_ptr<QStandardItemModel> table(const QList<QPair<QString, QString>>& rows)
{
    auto model = std::make_unique<QStandardItemModel>(0, 2);
    for (const auto& [name, value] : rows) {
        auto* first = new QStandardItem(name);
        auto* second = new QStandardItem(value);
        second->setData(QColor(255, 255, 255), Qt::BackgroundRole);
        model->appendRow({first, second});
    }
    return model;
}

QStringList shownNames(const QAbstractItemModel& proxy)
{
    QStringList out;
    for (int row = 0; row < proxy.rowCount(); ++row)
        out << proxy.index(row, 0).data().toString();
    return out;
}

TEST(MultiFilterProxyModel, FilterTextsAsTheTablesUseThem)
{
    auto source = table({{QStringLiteral("abc"), QStringLiteral("1")},
                         {QStringLiteral("xabyz"), QStringLiteral("2")},
                         {QStringLiteral("ab"), QStringLiteral("3")},
                         {QStringLiteral("b-ab"), QStringLiteral("4")},
                         {QStringLiteral("a(b"), QStringLiteral("5.1")},
                         {QStringLiteral("a  b"), QStringLiteral("501")}});
    MultiFilterProxyModel proxy;
    proxy.setSourceModel(source.get());
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);

    struct Case {
        int column;
        const char* text;
        QStringList shown;
    };
    const Case cases[] = {
        {0, "abc", {"abc"}},
        {0, "AB", {"abc", "xabyz", "ab", "b-ab"}},
        {0, "ab*", {"abc", "ab"}},
        {0, "*ab", {"ab", "b-ab"}},
        {0, "a*b", {"ab", "a(b", "a  b"}},
        {0, "a(b", {"a(b"}},
        {1, "5.1", {"a(b"}},
        {0, "  ", {"a  b"}},
        {0, "", {"abc", "xabyz", "ab", "b-ab", "a(b", "a  b"}},
        {7, "zzz", {"abc", "xabyz", "ab", "b-ab", "a(b", "a  b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        proxy.setFilters({{c.column, QString::fromUtf8(c.text)}});
        EXPECT_EQ(shownNames(proxy), c.shown);
    }
    proxy.setFilters({{0, QStringLiteral("ab")}, {1, QStringLiteral("3")}});
    EXPECT_EQ(shownNames(proxy), QStringList{QStringLiteral("ab")}) << "every filtered column must match";
}

TEST(MultiFilterProxyModel, UnchangedFiltersSendNothing)
{
    auto source = table({{QStringLiteral("a"), QStringLiteral("1")}});
    MultiFilterProxyModel proxy;
    proxy.setSourceModel(source.get());
    QSignalSpy changed(&proxy, &MultiFilterProxyModel::filterChanged);
    proxy.setFilters({{0, QStringLiteral("a")}});
    proxy.setFilters({{0, QStringLiteral("a")}});
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(proxy.hasFilters());
    proxy.setFilters({{0, QStringLiteral(" ")}});
    EXPECT_TRUE(proxy.hasFilters()) << "blanks are a filter";
    proxy.setFilters({});
    EXPECT_FALSE(proxy.hasFilters());
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(proxy.rowCount(), 1);
}

TEST(MultiFilterProxyModel, FilteredColumnsAreTintedPaleYellow)
{
    auto source = table({{QStringLiteral("a"), QStringLiteral("1")}});
    MultiFilterProxyModel proxy;
    proxy.setSourceModel(source.get());
    EXPECT_EQ(proxy.index(0, 1).data(Qt::BackgroundRole).value<QColor>(), QColor(255, 255, 255));
    proxy.setFilters({{1, QStringLiteral("1")}});
    const QColor tinted = proxy.index(0, 1).data(Qt::BackgroundRole).value<QColor>();
    EXPECT_EQ(tinted.red(), 255);
    EXPECT_EQ(tinted.green(), 255);
    EXPECT_NEAR(tinted.blueF() * 255.0, 232.5, 0.01);
    EXPECT_FALSE(proxy.index(0, 0).data(Qt::BackgroundRole).isValid()) << "a cell without a colour stays so";
}

// Kinds in role 257: 0 for groups, the record kind code for records.
QStandardItem* node(const QString& name, int kind)
{
    auto* item = new QStandardItem(name);
    item->setData(kind, Qt::UserRole + 1);
    return item;
}

TEST(SortFilterProxyTreeObjectModel, GroupsFirstThenRecordsByKindThenByName)
{
    QStandardItemModel source;
    source.appendRow(node(QStringLiteral("Устройства"), 0));
    source.appendRow(node(QStringLiteral("Станции"), 0));
    source.appendRow(node(QStringLiteral("b folder"), 862));
    source.appendRow(node(QStringLiteral("a parameter"), 117));
    source.appendRow(node(QStringLiteral("Алгоритмы"), 0));
    source.appendRow(node(QStringLiteral("a folder"), 862));
    source.appendRow(node(QStringLiteral("Архивы"), 0));
    SortFilterProxyTreeObjectModel proxy;
    proxy.setSourceModel(&source);
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    proxy.sort(0, Qt::AscendingOrder);
    EXPECT_EQ(shownNames(proxy), (QStringList{QStringLiteral("Алгоритмы"), QStringLiteral("Архивы"),
                                              QStringLiteral("Станции"), QStringLiteral("Устройства"),
                                              QStringLiteral("a parameter"), QStringLiteral("a folder"),
                                              QStringLiteral("b folder")}));
    proxy.setEnableSorting(false);
    proxy.invalidate();
    proxy.sort(0, Qt::AscendingOrder);
    EXPECT_EQ(shownNames(proxy).first(), QStringLiteral("Устройства")) << "the model's own order";
}

} // namespace
