// Graphs of parameters of a project made by the real data server: the kinds, captions, tool tips
// and vertical scales come from its records. (This session has no runtime object tree: live
// values and history over a station's runtime are in stationgraphs_test.cpp.)
#include "fixture.h"

#include "core/plugin/values/historyengine.h"
#include "dataserver/store/tests/realserver.h"
#include "core/types/stringconvert.h"
#include "runtime/records/describe.h"
#include "tests/support/pump.h"
#include "trendscope/model/graphs.h"
#include "trendscope/model/model.h"

#include "core/plugin/qtplugins.h"
#include "platform/ui/messagebox.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <cstring>
#include <optional>

using namespace trendscope;

namespace {

constexpr qint64 kSecond = 10'000'000;

class RealGraphsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fixture::app();
        session.emplace();
        ASSERT_TRUE(session->ok()) << session->reason();
        add(1, CDescribeOfParameter::TypeAnalog, "Давление на входе", "P1");
        add(2, CDescribeOfParameter::TypeDiscrete, "Задвижка", "V1");
    }
    void TearDown() override
    {
        if (model)
            model->clear();
        model = ModelPtr();
        session.reset();
    }

    void add(std::uint16_t number, std::uint32_t type, const char* name, const char* shortName)
    {
        CDescribe* image = CDescribe::CreateDescribe(IDI_EDescribeOfParameter);
        auto* r = static_cast<CDescribeOfParameter*>(image);
        r->gid = CGID_Par(1, number);
        r->type = type;
        r->status |= CDescribe::StatusEnableWork;
        r->SetName(TextCodecWindows1251::instance()->fromUnicode(QString::fromUtf8(name)).constData());
        r->SetShortName(shortName);
        if (type == CDescribeOfParameter::TypeAnalog) {
            r->propertyAnalog.minViewport = 0;
            r->propertyAnalog.maxViewport = 10;
        }
        EXPECT_NE(session->add(CGID_List::GID_ListOfParameter, image), nullptr);
        CDescribe::ReleaseDescribe(image);
    }

    std::optional<realserver::Session> session;
    ModelPtr model;
};

TEST_F(RealGraphsTest, PastedParametersOfTheServerBecomeGraphsOfTheirKind)
{
    model = ModelPtr(new Model);
    model->setMode(Model::kStandingMode);
    model->attachPhModel(nullptr);
    Group* group = model->currentGroup();
    group->setViewSize(QSize(800, 200));

    DescribeParameter analog = DescribeParameter::find(GID_Par(1, 1));
    DescribeParameter discrete = DescribeParameter::find(GID_Par(1, 2));
    ASSERT_FALSE(analog.isNull());
    model->pasteComponents(group, {analog, discrete});
    ASSERT_EQ(group->components().size(), 2);
    Component* pressure = group->components().findByGid(GID_Par(1, 1));
    Component* valve = group->components().findByGid(GID_Par(1, 2));
    ASSERT_TRUE(pressure && valve);
    ComponentPtr held(pressure);
    EXPECT_EQ(pressure->kind(), Component::Kind::Analog);
    EXPECT_EQ(valve->kind(), Component::Kind::Logic);
    EXPECT_EQ(pressure->captionText(), QStringLiteral("Давление на входе"));
    EXPECT_EQ(pressure->toolTip(), QStringLiteral("Давление на входе (P1)"));
    pressure->setAttributeName(4);
    EXPECT_EQ(pressure->captionText(), QStringLiteral("P1"));
    EXPECT_EQ(pressure->yOfValue(5.0), 5000);
    EXPECT_EQ(pressure->yOfValue(2.5), 2500);
    // Logic graphs sort before analog ones.
    EXPECT_EQ(group->components().first().get(), valve);

    // A session without the station's runtime object tree binds no channel: the graphs keep their
    // records, and no history is pending for them.
    EXPECT_FALSE(pressure->isDownloading());
    EXPECT_EQ(pressure->captionWithDownload(), QStringLiteral("P1"));

    // Detached with its group, the graph lets go of the server.
    model->removeGroup(group);
    EXPECT_EQ(pressure->history(), nullptr);
}

} // namespace

TEST_F(RealGraphsTest, TheExplorerShowsTheParametersPropertiesOrAnErrorIsShown)
{
    ComponentPtr graph(createComponent(DescribeParameter::find(GID_Par(1, 1))));
    ASSERT_TRUE(graph);
    graph->valueSource().open(AbstractValueSource::Nothing);
    win::clearMessageBoxRecord();
    // No explorer plug-in where the test looks: one error box, nothing shown.
    QTemporaryDir empty;
    ASSERT_TRUE(qtplugins::setTestFolder(empty.path()));
    EXPECT_EQ(showPropertyParameter(graph.get()), 0);
    const auto boxes = win::messageBoxRecord();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].request.caption, QStringLiteral("Error"));
    EXPECT_EQ(boxes[0].request.text, QStringLiteral("Can't create property parameter dialog"));
    EXPECT_EQ(showPropertyParameter(nullptr), 0);
    // The stand-in explorer: it is handed the graph's record.
    ASSERT_TRUE(qtplugins::setTestFolder(QString::fromUtf8(ULVO_TEST_QTPLUGIN_DIR)));
    const int before = qApp->property("ulvo.test.explorer.shown").toInt();
    EXPECT_EQ(showPropertyParameter(graph.get()), 1);
    EXPECT_EQ(qApp->property("ulvo.test.explorer.shown").toInt(), before + 1);
    EXPECT_EQ(qApp->property("ulvo.test.explorer.record").toUInt(), graph->describe().idRecord());
    qtplugins::setTestFolder(QString());
    graph->valueSource().close();
}
