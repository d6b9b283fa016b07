// The state tree of the mimic schemes and its reading from "parameters.json", on the test's own
// thread: what each reading adds, rebuilds, removes and announces, the bounds of the file, links,
// duplicate ids, states that rise and fall, and values batched for watched nodes, fed through the
// real data server's parameter runtime.
#include "web/schemes/conditionstree.h"
#include "web/schemes/conditiontreecreator.h"
#include "web/tests/rttesting.h"
#include "web/tests/webtesting.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QJsonArray>
#include <QSignalSpy>

using namespace webtesting;
using namespace rttesting;

namespace {

// What one pass of the creator announced. `heard` holds one text per signal in order of arrival,
// such as "add 1 A", so a single list comparison checks kind, id, name and order together. `ready`
// is kept apart, because it is also emitted after some errors.
struct Reading {
    QStringList heard;
    bool ready = false;
};

// Each test gets a fresh fixture and so starts with an empty tree, while the readings within one
// test build on each other.
struct ConditionsTreeTest : ::testing::Test {
    void SetUp() override
    {
        application();
        // A fatal failure here keeps the test body from running, so the tests need not check the
        // station again.
        ASSERT_TRUE(station.ok()) << station.reason();
        // Temp warns beyond 20..80 and alarms beyond 10..90; Pump's values 0, 1, 2 are normal,
        // warning and alarm.
        station.addParameter(1, DescribeParameter::Type::Analog, QStringLiteral("Temp"), 0xFFFFFFFF, nullptr,
                             analogBorders(10, 20, 80, 90));
        // The position in the list is the value and the entry its state code: 0 gives 1, 1 gives
        // 4, 2 gives 5.
        station.addParameter(2, DescribeParameter::Type::Discrete, QStringLiteral("Pump"), 0xFFFFFFFF, nullptr,
                             discreteStates({1, 4, 5}));
        folder = freshFolder("schemes");
    }

    // One reading of `content` (as "parameters.json" unless `name` says otherwise).
    Reading read(const QByteArray& content, const QString& name = QStringLiteral("parameters.json"))
    {
        writeFile(folder + "/" + name, content);
        Reading reading;
        // The creator lives for this one call and only the tree stays, so a later reading finds
        // the earlier versions through the tree.
        ConditionTreeCreator creator(&tree);
        // The connections must be made before read(), which announces its results while it runs.
        // The lambdas refer to the local `reading`; the creator is declared after it and so is
        // destroyed first, which ends the connections in time.
        QObject::connect(&creator, &ConditionTreeCreator::ready, [&] { reading.ready = true; });
        QObject::connect(&creator, &ConditionTreeCreator::error, [&](const QString& e) { reading.heard << "error " + e; });
        QObject::connect(&creator, &ConditionTreeCreator::addRootNode,
                         [&](qulonglong id, const QString& n) { reading.heard << QString("add %1 %2").arg(id).arg(n); });
        QObject::connect(&creator, &ConditionTreeCreator::updateRootNode,
                         [&](qulonglong id, const QString& n) { reading.heard << QString("update %1 %2").arg(id).arg(n); });
        QObject::connect(&creator, &ConditionTreeCreator::delRootNode,
                         [&](qulonglong id, const QString& n) { reading.heard << QString("del %1 %2").arg(id).arg(n); });
        creator.read(folder + "/" + name);
        return reading;
    }

    // Members are destroyed in reverse order of declaration, so moving this below `tree` would end
    // the station first.
    RealStation station; // outlives the tree and its value sources
    QString folder;
    ConditionsTree tree;
};

// Node 11 links forward to 21, which stands later in the file, and to 99, which no node has. The
// version test replaces pieces of this text literally, so its spelling and spacing matter there.
const QByteArray kTwo = R"([{"id":"1","name":"A","v":"1","parameters":"1.1;;1.2;","children":[{"id":"11","name":"a1","links":"21;99"}]},
                            {"id":"2","name":"B","v":"1","children":[{"id":"21","name":"b1","parameters":"1.2"}]}])";

} // namespace

TEST_F(ConditionsTreeTest, ReadingsAddRebuildAndRemoveSchemesByVersion)
{
    Reading first = read(kTwo);
    EXPECT_TRUE(first.ready);
    EXPECT_EQ(first.heard, (QStringList{"add 1 A", "add 2 B"}));
    ASSERT_EQ(tree.children().size(), 2);
    ConditionsNode* a = tree.findNode(1);
    // A QPointer, because this node is destroyed by a later reading: it turns null then, where a
    // plain pointer would dangle. Comparing addresses would prove little, as a new node may get
    // the old one's address.
    QPointer<ConditionsNode> b = tree.findNode(2);
    EXPECT_EQ(a->parameters().size(), 2) << "empty parts give nothing";
    EXPECT_EQ(tree.findNode(11)->path(), "A/a1");
    EXPECT_EQ(tree.findNode(11)->links(), (QSet<quint64>{21})) << "a later id resolves, an unknown one is ignored";

    Reading again = read(kTwo);
    EXPECT_TRUE(again.ready);
    EXPECT_TRUE(again.heard.isEmpty()) << "the same file changes nothing";
    EXPECT_EQ(tree.findNode(1), a);

    // Two edits in one file: scheme 2 gets a new version, while scheme 1 gets only a new child
    // name under its old version.
    QByteArray changed = kTwo;
    changed.replace(R"("id":"2","name":"B","v":"1")", R"("id":"2","name":"B","v":"2")");
    changed.replace(R"("name":"a1")", R"("name":"renamed")");
    Reading update = read(changed);
    EXPECT_EQ(update.heard, QStringList{"update 2 B"});
    EXPECT_EQ(tree.findNode(1), a) << "an unchanged version keeps its nodes";
    EXPECT_EQ(tree.findNode(11)->name(), "a1") << "a new name without a new version is not read";
    EXPECT_TRUE(b.isNull()) << "a new version builds fresh nodes";
    EXPECT_NE(tree.findNode(2), nullptr);

    // Scheme 1 loses its child here but keeps version "1", so no update is announced for it, only
    // the removal of scheme 2.
    Reading fewer = read(R"([{"id":"1","name":"A","v":"1"}])");
    EXPECT_EQ(fewer.heard, QStringList{"del 2 B"});
    EXPECT_EQ(tree.findNode(21), nullptr) << "every id of the removed scheme leaves the map";
    // An empty array is a valid file and removes what is left, unlike a file that cannot be
    // parsed.
    EXPECT_EQ(read("[]").heard, QStringList{"del 1 A"});
    EXPECT_TRUE(tree.children().isEmpty());
    EXPECT_TRUE(tree.views().isEmpty());
}

TEST_F(ConditionsTreeTest, FilesThatCannotBeReadLeaveTheTreeAsItWas)
{
    read(kTwo);
    // The suffix is compared with its case, so "JSON" is not "json".
    Reading upper = read(kTwo, "parameters.JSON");
    EXPECT_EQ(upper.heard, QStringList{"error unknown file type: JSON"});
    EXPECT_TRUE(upper.ready);
    Reading broken = read("{not json");
    EXPECT_EQ(broken.heard, QStringList{"error file parse error"});
    EXPECT_TRUE(broken.ready);
    // Valid JSON whose top level is not an array gives the same error as broken text.
    Reading object = read("{}");
    EXPECT_EQ(object.heard, QStringList{"error file parse error"});
    // The fixture's read() writes the file first, so a missing file needs a creator of its own. It
    // is also the case here that reports an error without `ready`.
    ConditionTreeCreator creator(&tree);
    QSignalSpy errors(&creator, &ConditionTreeCreator::error);
    QSignalSpy readies(&creator, &ConditionTreeCreator::ready);
    creator.read(folder + "/missing.json");
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.at(0).at(0).toString(), "file not exist");
    EXPECT_EQ(readies.size(), 0);
    // Both schemes of the first reading have outlasted four failed ones.
    EXPECT_EQ(tree.children().size(), 2);
    ConditionTreeCreator none(nullptr);
    QSignalSpy noTree(&none, &ConditionTreeCreator::error);
    // The file holds "{}" by now, yet the error names the missing tree and not the content.
    none.read(folder + "/parameters.json");
    ASSERT_EQ(noTree.size(), 1);
    EXPECT_EQ(noTree.at(0).at(0).toString(), "invalid arguments! ConditionsTree=null");
}

TEST_F(ConditionsTreeTest, TheFileIsBoundedInDepthAndIdsAreDecimalTexts)
{
    // Built from the inside out: the first pass wraps the leaf in id 1000, the next wraps that in
    // 1001, and so on, which puts the leaf kMaxDepth + 10 levels below the top node. The ids must
    // stay below 9999, the leaf's own.
    QByteArray deep = R"({"id":"9999","name":"leaf"})";
    for (int i = 0; i < ConditionTreeCreator::kMaxDepth + 10; ++i)
        deep = "{\"id\":\"" + QByteArray::number(1000 + i) + "\",\"name\":\"n\",\"children\":[" + deep + "]}";
    read("[" + deep + ",{\"id\":\"0\"},{\"id\":7},{\"id\":\"12x\"},{\"id\":\"5\",\"v\":\"1\"}]");
    EXPECT_EQ(tree.findNode(9999), nullptr) << "nodes below the depth bound are left out";
    EXPECT_NE(tree.findNode(5), nullptr);
    // The name a node gets when the file gives it none.
    EXPECT_EQ(tree.findNode(5)->name(), "???");
    EXPECT_EQ(tree.findNode(7), nullptr) << "a number is not an id text";
    // The top of the deep chain and node 5; the entries with id "0", 7 and "12x" give no node.
    EXPECT_EQ(tree.children().size(), 2);
}

TEST_F(ConditionsTreeTest, DuplicateIdsFindTheLaterNodeAndRemovingEitherDropsTheId)
{
    read(R"([{"id":"1","name":"A","v":"1","children":[{"id":"5","name":"first"}]},
             {"id":"2","name":"B","v":"1","children":[{"id":"5","name":"second"}]}])");
    EXPECT_EQ(tree.findNode(5)->name(), "second");
    // Scheme 1 keeps its version and its own node 5, but the map does not go back to that node
    // once "second" is removed.
    read(R"([{"id":"1","name":"A","v":"1","children":[{"id":"5","name":"first"}]}])");
    EXPECT_EQ(tree.findNode(5), nullptr);
}

// The states come from the values fed into the data server, as its runtime judges them by the
// parameters' records.
TEST_F(ConditionsTreeTest, StatesRiseAtOnceAndFallToWhatTheMembersHold)
{
    // A chain S/A/B: Temp belongs to A and Pump to B, so each level's share in the state can be
    // moved separately.
    read(R"([{"id":"1","name":"S","v":"1","children":[{"id":"2","name":"A","parameters":"1.1","children":[
              {"id":"3","name":"B","parameters":"1.2"}]}]}])");
    ConditionsNode* scheme = tree.findNode(1);
    ConditionsNode* a = tree.findNode(2);
    ConditionsNode* b = tree.findNode(3);
    EXPECT_EQ(b->path(), "S/A/B");
    EXPECT_EQ(scheme->stateCode(), 0) << "no value yet";
    // Values arrive through the event loop, so it has to run while waiting. The wait ends as soon
    // as the code is seen, or after 30 seconds.
    const auto settles = [&](ConditionsNode* node, int code) {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 30000 && node->stateCode() != code)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return node->stateCode() == code;
    };
    ASSERT_TRUE(station.fire(1, 50));
    ASSERT_TRUE(station.fire(2, 0));
    ASSERT_TRUE(settles(b, 1));
    ASSERT_TRUE(settles(scheme, 1)) << "both members normal";

    // The spies start after the first values have settled, so the counts below cover the rise to
    // alarm alone.
    QSignalSpy child(scheme, &ConditionsNode::changeStateChild);
    QSignalSpy state(scheme, &ConditionsNode::changeState);
    ASSERT_TRUE(station.fire(2, 2));
    ASSERT_TRUE(settles(b, 5)) << "the pump's value 2 is its alarm";
    // No further waiting here: when B has risen, A and the scheme must have risen with it.
    EXPECT_EQ(a->stateCode(), 5);
    EXPECT_EQ(scheme->stateCode(), 5);
    EXPECT_EQ(state.size(), 1);
    ASSERT_EQ(child.size(), 1);
    EXPECT_EQ(child.at(0).at(0).toJsonObject(), (QJsonObject{{"2", 5}, {"3", 5}})) << "the whole chain below the scheme";

    // A warning of A's own parameter stays while B falls back to normal.
    ASSERT_TRUE(station.fire(1, 85));
    // Temp 85 lies between 80 and 90 and is a warning, hidden while Pump's alarm of 5 is the
    // higher state. Once Pump returns to 0, the chain falls to 4 and not to 1.
    ASSERT_TRUE(station.fire(2, 0));
    ASSERT_TRUE(settles(b, 1));
    ASSERT_TRUE(settles(scheme, 4)) << "A's own warning holds the chain at 4";
    EXPECT_EQ(a->stateCode(), 4);
    ASSERT_TRUE(station.fire(1, 50));
    ASSERT_TRUE(settles(scheme, 1));
    ConditionsNode empty(9, "x");
    EXPECT_EQ(empty.stateCode(), 0);
    EXPECT_FALSE(empty.blinks());
    // Read without running the event loop again, so the view must already be current when the
    // node's state is.
    EXPECT_EQ(tree.views().at(0).state, 1) << "the published view follows";
}

TEST_F(ConditionsTreeTest, ValuesOfAWatchedNodeAreFlushedAsOneBatch)
{
    read(R"([{"id":"1","name":"S","v":"1","children":[{"id":"2","name":"A","parameters":"1.2"}]}])");
    ConditionsNode* a = tree.findNode(2);
    tree.setRealtime(a);
    tree.startFlushTimer();
    QSignalSpy events(a, &ConditionsNode::changeEvents);
    // Ten values, 100 to 109, are fired back to back to give the flush something to merge.
    for (std::uint32_t i = 0; i < 10; ++i)
        ASSERT_TRUE(station.fire(2, 100 + i));
    QElapsedTimer waited;
    waited.start();
    // Waits for a batch carrying the last value, 109. The isEmpty() test must come first, since
    // last() needs a non-empty list.
    while (waited.elapsed() < 30000 &&
           (events.isEmpty() || events.last().at(0).toJsonObject().value("1.2").toArray().at(0).toInt() != 109))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_FALSE(events.isEmpty());
    // Two are allowed because a flush may fall within the burst and split it.
    EXPECT_LE(events.size(), 2);
    EXPECT_EQ(events.last().at(0).toJsonObject(), (QJsonObject{{"1.2", QJsonArray{109, 1}}})) << "only the last value";
    tree.releaseRealtime(a);
    EXPECT_TRUE(a->isRealtime()) << "held for the hold time";
    tree.stopFlushTimer();
}
