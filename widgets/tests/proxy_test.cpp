// The sort-filter proxy: literal filtering ignoring case over every column and one level of a
// node's children, and sorting by the sort role's type.
#include "widgets/describe/abstractdescribemodel.h"
#include "widgets/sortfilterproxymodel.h"
#include "widgets/tests/widgettesting.h"

#include <QAbstractItemModelTester>
#include <QDate>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QUrl>

Q_DECLARE_METATYPE(const char*)

namespace {
// A user type laid out as an 8-bit text pointer but of another name: never read as one.
struct LookAlikeText {
    const char* text;
};
} // namespace
Q_DECLARE_METATYPE(LookAlikeText)

using namespace widgettest;

namespace {

// Named nodes only (no data server): two groups, children, one grandchild.
class NamedTree : public AbstractDescribeModel {
public:
    NamedTree() : AbstractDescribeModel(QStringLiteral("root")) {}

protected:
    void initializeRoot() override
    {
        auto* a = new NodeModelDescribe(rootItem(), QStringLiteral("Group A"), QIcon());
        new NodeModelDescribe(a, QStringLiteral("Temperature"), QIcon());
        new NodeModelDescribe(a, QStringLiteral("Pressure"), QIcon());
        auto* b = new NodeModelDescribe(rootItem(), QStringLiteral("Group B"), QIcon());
        auto* x = new NodeModelDescribe(b, QStringLiteral("x"), QIcon());
        new NodeModelDescribe(x, QStringLiteral("temp deep"), QIcon());
        new NodeModelDescribe(rootItem(), QStringLiteral("Ratio (a**b)"), QIcon());
    }
};

QStringList shown(const QAbstractItemModel& model, const QModelIndex& parent = QModelIndex())
{
    QStringList out;
    for (int row = 0; row < model.rowCount(parent); ++row)
        out << model.index(row, 0, parent).data().toString();
    return out;
}

QStandardItemModel* table(const QList<QStringList>& rows, QObject* parent)
{
    auto* model = new QStandardItemModel(parent);
    for (const QStringList& texts : rows) {
        QList<QStandardItem*> items;
        for (const QString& t : texts)
            items << new QStandardItem(t);
        model->appendRow(items);
    }
    return model;
}

class ProxyTest : public ::testing::Test {
protected:
    void SetUp() override { application(); }
};

} // namespace

TEST_F(ProxyTest, TheFilterLooksAtEveryColumnAndAtDirectChildrenOnly)
{
    NamedTree tree;
    QSignalSpy finished(&tree, &AbstractDescribeModel::initializeFinished);
    ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }));
    SortFilterProxyModel proxy;
    proxy.setSourceModel(&tree);
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_TRUE(proxy.isEnableSorting());
    EXPECT_TRUE(proxy.filterPattern().isEmpty());
    EXPECT_EQ(shown(proxy).size(), 3);

    proxy.setFilterPattern(QStringLiteral("temp"));
    EXPECT_EQ(shown(proxy), QStringList({QStringLiteral("Group A")})) << "a child matches; a grandchild does not count";
    EXPECT_EQ(shown(proxy, proxy.index(0, 0)), QStringList({QStringLiteral("Temperature")}));

    // Special characters of patterns are plain characters.
    proxy.setFilterPattern(QStringLiteral("(A**"));
    EXPECT_EQ(shown(proxy), QStringList({QStringLiteral("Ratio (a**b)")}));
    proxy.setFilterPattern(QStringLiteral("["));
    EXPECT_TRUE(shown(proxy).isEmpty());
    proxy.setFilterPattern(QString());
    EXPECT_EQ(shown(proxy).size(), 3);
}

TEST_F(ProxyTest, ASourceWithoutNodesIsMatchedOnItsOwnTexts)
{
    QStandardItemModel* model = table({{QStringLiteral("1"), QStringLiteral("Pump")}, {QStringLiteral("2"), QStringLiteral("Valve")}}, nullptr);
    std::unique_ptr<QStandardItemModel> owner(model);
    model->item(0, 0)->appendRow(new QStandardItem(QStringLiteral("Valve child")));
    // Role 256 carrying something else than a node is never taken for one.
    model->item(1, 0)->setData(QVariant::fromValue<qulonglong>(0xDEADBEEF), Qt::UserRole);
    model->item(0, 0)->setData(QStringLiteral("NodeModelDescribe*"), Qt::UserRole);
    SortFilterProxyModel proxy;
    proxy.setSourceModel(model);
    proxy.setFilterPattern(QStringLiteral("valve"));
    EXPECT_EQ(shown(proxy), QStringList({QStringLiteral("2")}));
    proxy.setFilterPattern(QStringLiteral("PUMP"));
    EXPECT_EQ(shown(proxy), QStringList({QStringLiteral("1")})) << "the second column counts too";
}

TEST_F(ProxyTest, SortingFollowsTheTypeOfTheLeftValue)
{
    qRegisterMetaType<const char*>("const char*");
    static const char* const bytes[] = {"b10", "b9", "\xC0"};
    const struct {
        QList<QVariant> values;
        QList<int> sorted; // source rows in ascending order
    } cases[] = {
        {{QStringLiteral("a10"), QStringLiteral("a2"), QStringLiteral("B")}, {2, 1, 0}},
        {{3, -1, 2}, {1, 2, 0}},
        {{3u, 1u, 2u}, {1, 2, 0}},
        {{qlonglong(5e12), qlonglong(-1), qlonglong(7)}, {1, 2, 0}},
        {{qulonglong(9e18), qulonglong(1), qulonglong(2)}, {1, 2, 0}},
        {{2.5, -0.5, 1.0}, {1, 2, 0}},
        {{QVariant::fromValue(2.5f), QVariant::fromValue(-1.5f), QVariant::fromValue(0.0f)}, {1, 2, 0}},
        {{true, false, true}, {1, 0, 2}},
        {{QChar(u'z'), QChar(u'a'), QChar(u'm')}, {1, 2, 0}},
        {{QDate(2024, 5, 1), QDate(2020, 1, 1), QDate(2022, 1, 1)}, {1, 2, 0}},
        {{QTime(12, 0), QTime(1, 0), QTime(6, 0)}, {1, 2, 0}},
        {{QDateTime(QDate(2024, 1, 1), QTime(0, 0)), QDateTime(QDate(2023, 1, 1), QTime(0, 0)),
          QDateTime(QDate(2023, 6, 1), QTime(0, 0))},
         {1, 2, 0}},
        {{QVariant::fromValue<const char*>(bytes[0]), QVariant::fromValue<const char*>(bytes[1]),
          QVariant::fromValue<const char*>(bytes[2])},
         {2, 1, 0}},
        {{QUrl(QStringLiteral("x10")), QUrl(QStringLiteral("x9")), QUrl(QStringLiteral("x1"))}, {2, 1, 0}},
        {{QVariant(), QStringLiteral("a"), QVariant()}, {0, 2, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.values.first().typeName() ? c.values.first().typeName() : "invalid");
        QStandardItemModel model;
        for (const QVariant& v : c.values) {
            auto* item = new QStandardItem;
            item->setData(v, Qt::UserRole + 5);
            model.appendRow(item);
        }
        SortFilterProxyModel proxy;
        proxy.setSourceModel(&model);
        proxy.setSortRole(Qt::UserRole + 5);
        proxy.sort(0, Qt::AscendingOrder);
        QList<int> order;
        for (int row = 0; row < proxy.rowCount(); ++row)
            order << proxy.mapToSource(proxy.index(row, 0)).row();
        EXPECT_EQ(order, c.sorted);
    }
}

TEST_F(ProxyTest, OnlyTheTypeNamedConstCharPointerSortsAsAnEightBitText)
{
    qRegisterMetaType<const char*>("const char*");
    qRegisterMetaType<LookAlikeText>("LookAlikeText");
    static const char* const texts[] = {"c", "a", "b"};
    // Each kind twice, in both orders: whichever is met first, the other is told apart from it.
    const bool eightBitFirst[] = {true, false, true, false};
    for (const bool eightBit : eightBitFirst) {
        SCOPED_TRACE(eightBit ? "const char*" : "LookAlikeText");
        QStandardItemModel model;
        for (const char* text : texts) {
            auto* item = new QStandardItem;
            item->setData(eightBit ? QVariant::fromValue<const char*>(text) : QVariant::fromValue(LookAlikeText{text}),
                          Qt::UserRole + 5);
            model.appendRow(item);
        }
        SortFilterProxyModel proxy;
        proxy.setSourceModel(&model);
        proxy.setSortRole(Qt::UserRole + 5);
        proxy.sort(0, Qt::AscendingOrder);
        QList<int> order;
        for (int row = 0; row < proxy.rowCount(); ++row)
            order << proxy.mapToSource(proxy.index(row, 0)).row();
        // A type without a text form compares as empty texts: the stable sort keeps the source order.
        EXPECT_EQ(order, eightBit ? QList<int>({1, 2, 0}) : QList<int>({0, 1, 2}));
    }
}

TEST_F(ProxyTest, WithSortingOffTheSourceOrderStays)
{
    std::unique_ptr<QStandardItemModel> model(
        table({{QStringLiteral("c")}, {QStringLiteral("a")}, {QStringLiteral("b")}}, nullptr));
    SortFilterProxyModel proxy;
    proxy.setEnableSorting(false);
    proxy.setSourceModel(model.get());
    proxy.sort(0, Qt::AscendingOrder);
    EXPECT_EQ(shown(proxy), QStringList({QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b")}));
    proxy.setEnableSorting(true);
    proxy.invalidate();
    EXPECT_EQ(shown(proxy), QStringList({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    // A pattern change keeps the order of what comes back.
    proxy.setFilterPattern(QStringLiteral("b"));
    proxy.setFilterPattern(QString());
    EXPECT_EQ(shown(proxy), QStringList({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
}
