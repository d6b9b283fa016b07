// The set's trace page: "PresentModel<name>" under the tracer of its space while the set is bound
// to a space model, gone when it is cleared.
#include "fixture.h"

#include "modelspace/phmodel.h"
#include "modelspace/phspace.h"
#include "tracing/tracer.h"
#include "trendscope/model/model.h"

#include <QTemporaryDir>

using namespace trendscope;

namespace {

// A space with nothing to convert, show or export: only its tracer and folders matter here.
class TracedSpace : public phm::Space {
public:
    TracedSpace(const QString& folder, const ulvo::TracePagePtr& tracer) : phm::Space(context(tracer), nullptr), m_folder(folder) {}
    QString projectFolder() const override { return m_folder; }
    QWidget* mainWidget() override { return nullptr; }
    void saveOpenContent() override {}
    void collectResources(const phm::ModelPtr&, const QString&) override {}
    void indexResources(const phm::ModelPtr&, const QString&) const override {}
    void writeModelXml(const phm::ModelPtr&, QXmlStreamWriter*) override {}
    void writeResourcesXml(const phm::ModelPtr&, QXmlStreamWriter*) override {}
    QString openFileFilter(bool) override { return QStringLiteral("*.oscx"); }
    QString saveFileFilter(bool) override { return QStringLiteral("*.oscx"); }
    void convertModelContent(const phm::ModelPtr&, CStoragePersist*) override {}

private:
    static phm::SpaceCreateContext context(const ulvo::TracePagePtr& tracer)
    {
        phm::SpaceCreateContext c;
        c.storageFolderName = QStringLiteral("oscilloscope");
        c.storageSuffix = QStringLiteral("oscx");
        c.tracer = tracer;
        return c;
    }
    QString m_folder;
};

} // namespace

TEST(TracePage, TheSetTracesOnAPageOfItsSpaceWhileBound)
{
    fixture::app();
    QTemporaryDir dir;
    ulvo::TracePagePtr root(ulvo::Tracer::createRootPage(100, QStringLiteral("Oscilloscope"), nullptr));
    ASSERT_TRUE(root);
    {
        TracedSpace space(dir.path(), root);
        phm::RootModelPtr set(new phm::RootModel(QStringLiteral("Насосная"), phm::UniqueId(3)));
        space.children().append(set);
        space.children().Create(&space, nullptr);

        ModelPtr model(new Model);
        EXPECT_FALSE(model->tracer());
        model->attachPhModel(set.get());
        ASSERT_TRUE(model->tracer());
        EXPECT_EQ(model->tracer()->name(), QStringLiteral("PresentModel<Насосная>"));
        model->clear();
        EXPECT_FALSE(model->tracer());
        // Without a space there is no page.
        ModelPtr alone(new Model);
        alone->attachPhModel(nullptr);
        EXPECT_FALSE(alone->tracer());
        alone->clear();
        space.children().clear();
    }
}
