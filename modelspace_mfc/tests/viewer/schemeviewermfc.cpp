// SchemeViewerMfcTest.so: a viewer device of the MFC generation for the tests, loaded by name by
// the service host (StationService /debug=SchemeViewerMfcTest). Its space lives on the device's
// own thread with both views (the tab strip with live states and the tree of the first root
// model); their widgets are on the GUI thread. Opening creates the space (its working copy held
// from now on), creates "Plant" with "Boiler" when the space is empty and saves it; closing ends
// the views and the space, which copies its working copy back. A second instance finds the
// working copy held and works without storage. Each step is a line on the common trace page
// ("SchemeViewerMfcTest: ...").
//
// For the tests that kill the host while the viewer writes its space file, the environment
// variable SCHEMEVIEWERMFC_SAVE_LOOP makes the opening go on without end after its line:
//   "save"     adds a root model "gen<n>" (a child with 50 components) and saves, again and again;
//   "destroy"  adds one, destroys the space (its file copied back) and creates it anew, again and
//              again.
// Each finished step prints "saved <roots>" on the standard output; the opening first prints
// "loaded <roots> [<names>] components <n>" for what it found.
//
// SCHEMEVIEWERMFC_COMPONENTS=<parameter name> makes the opening bind "Plant\Boiler" to that
// parameter of the station and go through its states as another client of the station's data
// server makes them (a value above the high border, the blinking, the acknowledgement, a value
// back below), printing "components: <step> <ok|timeout> space <code> <blink> boiler <code>
// <blink> server <code> <blink>" after each, as the space and a third client see it, then
// "components: done".
#include "modelspace_mfc/cmd/modelcmds.h"
#include "modelspace_mfc/space/space.h"
#include "modelspace_mfc/views/spaceview.h"

#include "core/plugin/coredevicethread.h"
#include "core/plugin/coreplugint.h"
#include "core/model/describeparameter.h"
#include "core/plugin/values/valuesourceparameter.h"
#include "tests/support/pump.h"
#include "platform/mfc/codepage.h"
#include "runtime/records/describe.h"
#include "tracing/tracer.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace schemeviewermfc {

void say(const QString& text) { ulvo::TracerCommonPage::log(QStringLiteral("SchemeViewerMfcTest: ") + text); }

QString fromLocal(const CString& text) { return QString::fromStdString(cp1251::toUtf8(text.view())); }

void print(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

int countComponents(const phm::Model& model)
{
    int n = int(model.Components().size());
    for (const auto& child : model.Children())
        n += countComponents(*child);
    return n;
}

// A root model "gen<roots>" whose child holds components of 50 parameters, so that a write of the
// space takes a while.
void addGeneration(phm::Space& space)
{
    const std::string name = "gen" + std::to_string(space.Children().size());
    SmartPtr<phm::Model> root(new phm::RootModel(CString(name.c_str())));
    SmartPtr<phm::CmdModelCreate>(new phm::CmdModelCreate(&space, nullptr, root.get()))->Execute();
    SmartPtr<phm::Model> child(new phm::Model(CString("content")));
    SmartPtr<phm::CmdModelCreate>(new phm::CmdModelCreate(&space, root.get(), child.get()))->Execute();
    for (std::uint16_t p = 1; p <= 50; ++p)
        child->RegisterComponent(GID_Par(1, p));
}

class Device : public CoreDeviceThread {
    Q_OBJECT
public:
    explicit Device(CorePlugin* plugin) : CoreDeviceThread(plugin)
    {
        // A debug run names no device of the project: the viewer then is device 0.77 of its class.
        m_ownRecord = CDescribeOfIUDevice{};
        std::strcpy(m_ownRecord.name, "SchemeViewerMfcTest");
        std::strcpy(m_ownRecord.nameDevice, "SchemeViewerMfcTest");
        m_ownRecord.gid = CGID_IUDevice(0, 77);
    }

protected:
    void open() override
    {
        CoreDeviceThread::open();
        m_space = std::make_unique<phm::Space>();
        phm::SpaceCreateContext context;
        context.device = describeRecord() ? describeRecord() : &m_ownRecord;
        context.trace = tracer();
        m_space->Create(context);
        const char* loop = std::getenv("SCHEMEVIEWERMFC_SAVE_LOOP");
        if (loop && *loop) {
            saveLoop(QByteArray(loop), context);
            return;
        }
        if (!m_space->IsStorageRefused() && m_space->Children().empty()) {
            SmartPtr<phm::Model> plant(new phm::RootModel(CString("Plant")));
            SmartPtr<phm::CmdModelCreate>(new phm::CmdModelCreate(m_space.get(), nullptr, plant.get()))->Execute();
            SmartPtr<phm::Model> boiler(new phm::Model(CString("Boiler")));
            SmartPtr<phm::CmdModelCreate>(new phm::CmdModelCreate(m_space.get(), plant.get(), boiler.get()))->Execute();
        }
        const bool saved = !m_space->IsStorageRefused() && m_space->saveAll();
        if (const char* name = std::getenv("SCHEMEVIEWERMFC_COMPONENTS"); name && *name)
            componentSteps(QString::fromUtf8(name));
        m_strip = std::make_unique<phm::SpaceViewExt>();
        const int strip = m_strip->Create(nullptr, m_space.get());
        int tree = 0;
        if (!m_space->Children().empty()) {
            m_tree = std::make_unique<phm::RootModelViewExt>();
            tree = m_tree->Create(static_cast<phm::RootModel*>(m_space->Children().front().get()), nullptr);
        }
        QStringList roots;
        for (const auto& root : m_space->Children())
            roots << fromLocal(root->Property().name);
        say(QStringLiteral("opened refused %1 saved %2 roots [%3] views %4 %5 file %6")
                .arg(m_space->IsStorageRefused() ? 1 : 0)
                .arg(saved ? 1 : 0)
                .arg(roots.join(QLatin1Char(',')))
                .arg(strip)
                .arg(tree)
                .arg(fromLocal(m_space->SpaceFilePath())));
    }
    void close() override
    {
        if (m_tree)
            m_tree->Destroy();
        if (m_strip)
            m_strip->Destroy();
        m_tree.reset();
        m_strip.reset();
        if (m_space)
            m_space->Destroy();
        m_space.reset();
        say(QStringLiteral("closed"));
        CoreDeviceThread::close();
    }

private:
    void componentSteps(const QString& name)
    {
        GID_Par gid;
        bool found = false;
        for (std::uint16_t number = 0; number < 1024 && !found; ++number) {
            const DescribeParameter p = DescribeParameter::find(GID_Par(1, number));
            if (!p.isNull() && p.name() == name) {
                gid = GID_Par(1, number);
                found = true;
            }
        }
        phm::Model* plant = m_space->Children().Find(CString("Plant"));
        phm::Model* boiler = plant ? plant->Children().Find(CString("Boiler")) : nullptr;
        if (!found || !boiler) {
            print(QStringLiteral("components: no parameter or model"));
            print(QStringLiteral("components: done"));
            return;
        }
        boiler->RegisterComponent(gid);
        // Another client of the server reads the parameter's state, a third writes its values.
        ValueSourceParameter observer;
        CValueEvent heard;
        auto take = [&heard](const CValueEvent& event) { heard = event; };
        QObject::connect(&observer, &AbstractValueSource::dataStateChanged, take);
        QObject::connect(&observer, &AbstractValueSource::dataStateBlinkChanged, take);
        observer.open(gid, AbstractValueSource::State | AbstractValueSource::Blink);
        ValueSourceParameter writer;
        writer.open(gid, AbstractValueSource::OnlyForFireEvent);
        auto code = [](unsigned state) { return int(state & 0x1F); };
        auto blink = [](unsigned state) { return (state & 0x40) ? 1 : 0; };
        auto space = [&] { return unsigned(std::uint8_t(m_space->GetState())); };
        auto model = [&] { return unsigned(boiler->GetState()); };
        auto server = [&] { return unsigned(std::uint8_t(heard.m_State)); };
        auto step = [&](const char* what, const std::function<bool()>& done) {
            const bool ok = testsupport::pumpUntil(done, std::chrono::seconds(60));
            print(QStringLiteral("components: %1 %2 space %3 %4 boiler %5 %6 server %7 %8")
                      .arg(QLatin1String(what), ok ? QStringLiteral("ok") : QStringLiteral("timeout"))
                      .arg(code(space()))
                      .arg(blink(space()))
                      .arg(code(model()))
                      .arg(blink(model()))
                      .arg(code(server()))
                      .arg(blink(server())));
        };
        // The demonstration's "Reactor temperature" has its high border at 150 degC, its highest at 170.
        writer.fireEvent(160.0f);
        step("above", [&] { return code(space()) == CStateObject::StateWarning && code(server()) == CStateObject::StateWarning; });
        writer.fireBlink(true);
        step("blink", [&] { return blink(space()) && blink(model()) && blink(server()); });
        plant->VerifyChangeState(true);
        step("acknowledged", [&] { return !blink(space()) && !blink(server()); });
        writer.fireEvent(100.0f);
        step("below", [&] { return code(space()) == CStateObject::StateNormal && code(server()) == CStateObject::StateNormal; });
        writer.close();
        observer.close();
        boiler->UnregisterComponent(gid);
        print(QStringLiteral("components: done"));
    }

    // Until the process is killed.
    void saveLoop(const QByteArray& mode, const phm::SpaceCreateContext& context)
    {
        QStringList names;
        int components = 0;
        for (const auto& root : m_space->Children()) {
            names << fromLocal(root->Property().name);
            components += countComponents(*root);
        }
        print(QStringLiteral("loaded %1 [%2] components %3 refused %4 file %5")
                  .arg(m_space->Children().size())
                  .arg(names.join(QLatin1Char(',')))
                  .arg(components)
                  .arg(m_space->IsStorageRefused() ? 1 : 0)
                  .arg(fromLocal(m_space->SpaceFilePath())));
        if (m_space->IsStorageRefused())
            return;
        for (;;) {
            addGeneration(*m_space);
            const std::size_t roots = m_space->Children().size();
            if (mode == "destroy") {
                m_space->Destroy();
                m_space = std::make_unique<phm::Space>();
                m_space->Create(context);
                if (m_space->IsStorageRefused())
                    return;
            } else if (!m_space->saveAll()) {
                return;
            }
            print(QStringLiteral("saved %1").arg(roots));
        }
    }

    CDescribeOfIUDevice m_ownRecord;
    std::unique_ptr<phm::Space> m_space;
    std::unique_ptr<phm::SpaceView> m_strip;
    std::unique_ptr<phm::RootModelView> m_tree;
};

} // namespace schemeviewermfc

ULVO_CORE_PLUGIN_ENTRY(schemeviewermfc::Device, "SchemeViewerMfcTest")

#include "schemeviewermfc.moc"
