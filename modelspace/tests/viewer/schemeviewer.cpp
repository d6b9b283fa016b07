// SchemeViewerTest.so: a viewer device of the Qt generation for the tests, loaded by name by the
// service host (StationService /debug=SchemeViewerTest). Its space fills every hook of a viewer:
//   - each model's content is one file, "scheme.content" in the model's folder, holding the
//     model's path (written by saveOpenContent, converted from a legacy storage's "content"
//     stream, packed as a resource and indexed when unpacked);
//   - packed files "*.phvx" are its file filters;
//   - its update step takes the packed files of the update storage folder
//     ("<project>/UpdateStorage/SchemeViewerTest/*.phvx"), replaces the root models they carry
//     and removes the files it has taken.
// The device lives on the GUI thread: opening makes the window (a tree of the space), loads the
// space, creates "Plant" with "Boiler" when the space is empty and saves; closing saves and ends
// the space (after the opening, when the close came while the opening waited). Each step is a
// line on the common trace page ("SchemeViewerTest: ...").
//
// For the tests that kill the host while the viewer writes, the environment variable
// SCHEMEVIEWER_SAVE_LOOP makes the opening go on without end after its line:
//   "save"          changes every model's property "generation" and saves the profile, again and
//                   again;
//   "pack:<file>"   changes the first root model's content and packs it into the file, again and
//                   again.
// The opening first prints "loaded <models> [<roots>] valid <v> in <storage>" on the standard output, each
// finished step "saved <n>" or "packed <n>".
//
// SCHEMEVIEWER_COMPONENTS=<parameter name> makes the opening bind "Plant\Boiler" to that parameter
// of the station and go through its states as another client of the station's data server makes
// them (a value above the high border, the blinking, the acknowledgement, a value back below),
// printing "components: <step> <ok|timeout> space <code> <blink> boiler <code> <blink> server
// <code> <blink>" after each, as the space and a third client see it, then "components: done".
//
// SCHEMEVIEWER_REPOSITORY=<project file> names the project file (".tyvproj") the space reads, with
// the repository's address: the opening then loads models through the repository's dialog, prints
// "repository: loaded <0|1> [<roots>]", saves "Plant" into the repository, prints the text of the
// box that shows the server's answer as "repository: box <text>" as it closes it, then
// "repository: saved".
#include "modelspace/phspace.h"
#include "modelspace/phspacemodel.h"
#include "modelspace_mfc/persist/storagepersist.h"
#include "platform/storage/storage.h"

#include "core/model/describedevice.h"
#include "core/model/describeparameter.h"
#include "core/plugin/values/valuesourceparameter.h"
#include "tests/support/pump.h"
#include "core/plugin/coredeviceui.h"
#include "core/plugin/coreplugint.h"
#include "core/types/projectenv.h"
#include "tracing/tracer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QTreeView>
#include <QXmlStreamWriter>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

namespace schemeviewer {

constexpr char kName[] = "SchemeViewerTest";
constexpr char kContentFile[] = "scheme.content";

void say(const QString& text) { ulvo::TracerCommonPage::log(QStringLiteral("SchemeViewerTest: ") + text); }

void print(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

class ViewerSpace : public phm::Space {
public:
    ViewerSpace(const DescribeDevice& device, const ulvo::TracePagePtr& tracer)
        : phm::Space(phm::SpaceCreateContext{device, tracer, QString::fromLatin1(kName), QStringLiteral("phvx")}, nullptr)
    {
    }
    void setWindow(QWidget* window) { m_window = window; }

    QWidget* mainWidget() override { return m_window; }
    QString openFileFilter(bool patternsOnly) override
    {
        return patternsOnly ? QStringLiteral("*.phvx") : QStringLiteral("Schemes (*.phvx)");
    }
    QString saveFileFilter(bool patternsOnly) override { return openFileFilter(patternsOnly); }

    // The content of a model: its path, in its folder.
    void saveOpenContent() override
    {
        for (const phm::ModelPtr& model : allModels())
            if (model) {
                QDir().mkpath(model->pathStorage());
                writeFile(contentFile(model), model->absolutePath(QStringLiteral("\\")).toUtf8());
            }
    }
    void convertModelContent(const phm::ModelPtr& model, CStoragePersist* storage) override
    {
        if (!model)
            return;
        QByteArray bytes = model->absolutePath(QStringLiteral("\\")).toUtf8();
        // The older viewer kept the content in the model's stream "content".
        std::unique_ptr<stg::Stream> stream;
        std::uint64_t size = 0;
        if (storage && storage->GetStorage()
            && storage->GetStorage()->openStream(u"content", stg::STGM_READ | stg::STGM_SHARE_EXCLUSIVE, &stream) == S_OK
            && stream->size(&size) == S_OK && size < (1u << 20)) {
            QByteArray content(int(size), '\0');
            ULONG read = 0;
            if (stream->read(content.data(), ULONG(size), &read) == S_OK && read == size)
                bytes = content;
        }
        QDir().mkpath(model->pathStorage());
        writeFile(contentFile(model), bytes);
    }
    // On a pool thread: files only.
    void collectResources(const phm::ModelPtr& model, const QString& folder) override
    {
        QFile::copy(contentFile(model), folder + QStringLiteral("/resources.txt"));
    }
    void indexResources(const phm::ModelPtr& model, const QString& folder) const override
    {
        QStringList names;
        QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            names << QDir(folder).relativeFilePath(it.next());
        names.sort();
        writeFile(model->pathStorage() + QStringLiteral("/resources.index"), names.join(QLatin1Char('\n')).toUtf8());
    }
    void writeModelXml(const phm::ModelPtr& model, QXmlStreamWriter* writer) override
    {
        QFile file(contentFile(model));
        writer->writeTextElement(QStringLiteral("scheme"),
                                 file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString());
    }
    void writeResourcesXml(const phm::ModelPtr& model, QXmlStreamWriter* writer) override
    {
        writer->writeTextElement(QStringLiteral("content"), QString::fromLatin1(kContentFile));
    }

    // The packed files waiting in the update storage folder, each with the root model of its name.
    QList<UpdateModelItem> rootModelsForUpdate() const override
    {
        QList<UpdateModelItem> items;
        const QDir folder(updateFolder());
        for (const QFileInfo& file : folder.entryInfoList({QStringLiteral("*.phvx")}, QDir::Files, QDir::Name)) {
            const phm::ModelPtr root = children().findByName(file.completeBaseName(), Qt::CaseInsensitive);
            items.append({root ? root->id() : phm::UniqueId(), file.absoluteFilePath()});
        }
        return items;
    }
    void updateRootModels(const QList<UpdateModelItem>& items) override
    {
        for (const UpdateModelItem& item : items) {
            const phm::ModelPtr model = loadFromFile(item.path, nullptr, true);
            say(QStringLiteral("update %1: %2").arg(QFileInfo(item.path).fileName(), model ? model->name() : QStringLiteral("refused")));
            if (model)
                QFile::remove(item.path);
        }
    }

    QString updateFolder() const { return getUpdateStoragePath() + QDir::separator() + QString::fromLatin1(kName); }
    static QString contentFile(const phm::ModelPtr& model)
    {
        return model->pathStorage() + QDir::separator() + QString::fromLatin1(kContentFile);
    }

private:
    QPointer<QWidget> m_window;
};

class DeviceUI : public CoreDeviceUI {
    Q_OBJECT
public:
    explicit DeviceUI(CorePlugin* plugin) : CoreDeviceUI(plugin) {}

    bool isValid() const override { return m_space != nullptr; }
    bool isExecuting() const override { return m_space != nullptr; }

protected:
    void open() override
    {
        CoreDeviceUI::open();
        // Loading waits in local event loops (packed updates): a close that comes meanwhile is
        // done when the opening has ended, never under the space's feet.
        m_opening = true;
        const char* repository = std::getenv("SCHEMEVIEWER_REPOSITORY");
        if (repository && *repository)
            project::setProjectFileName(QString::fromLocal8Bit(repository));
        m_space = new ViewerSpace(DescribeDevice(describeRecord()), tracer());
        if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
            m_window = new QTreeView;
            m_window->setObjectName(QString::fromLatin1(kName));
            m_window->setModel(new phm::SpaceModel(m_space, m_window));
            m_space->setWindow(m_window);
            m_window->show();
        }
        m_space->load();
        if (m_space->children().isEmpty()) {
            m_space->createModel(nullptr, QStringLiteral("Plant"), false, QString());
            if (!m_space->children().isEmpty())
                m_space->createModel(m_space->children().first(), QStringLiteral("Boiler"), false, QString());
        }
        m_space->saveOpenContent();
        m_space->save();
        QStringList roots;
        for (const phm::ModelPtr& root : m_space->children())
            roots << root->name();
        say(QStringLiteral("opened %1 model(s) [%2] valid %3 in %4")
                .arg(m_space->allModels().size())
                .arg(roots.join(QLatin1Char(',')))
                .arg(m_space->isValid() ? 1 : 0)
                .arg(m_space->getPathStorage()));
        if (repository && *repository) {
            const bool loaded = m_space->loadModelFromRepository(nullptr);
            QStringList names;
            for (const phm::ModelPtr& root : m_space->children())
                names << root->name();
            print(QStringLiteral("repository: loaded %1 [%2]").arg(loaded ? 1 : 0).arg(names.join(QLatin1Char(','))));
            // The server's answer comes in a box that would stand for its 30 s: read and closed
            // as a person would, once it is shown.
            QTimer reader;
            QObject::connect(&reader, &QTimer::timeout, &reader, [] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (!box || !box->isVisible() || !box->inherits("MessageBoxTimeout"))
                    return;
                print(QStringLiteral("repository: box %1").arg(box->text()));
                if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                    ok->click();
                else
                    box->done(0);
            });
            reader.start(50);
            m_space->saveModelToRepository(m_space->children().findByName(QStringLiteral("Plant"), Qt::CaseSensitive), QString());
            reader.stop();
            print(QStringLiteral("repository: saved"));
        }
        if (const char* name = std::getenv("SCHEMEVIEWER_COMPONENTS"); name && *name)
            componentSteps(QString::fromUtf8(name));
        if (const char* loop = std::getenv("SCHEMEVIEWER_SAVE_LOOP"); loop && *loop) {
            print(QStringLiteral("loaded %1 [%2] valid %3 in %4")
                      .arg(m_space->allModels().size())
                      .arg(roots.join(QLatin1Char(',')))
                      .arg(m_space->isValid() ? 1 : 0)
                      .arg(m_space->getPathStorage()));
            saveLoop(QString::fromLocal8Bit(loop));
        }
        m_opening = false;
        if (m_closePending)
            close();
    }

    void componentSteps(const QString& name)
    {
        GID_Par gid;
        bool found = false;
        QStringList seen;
        for (std::uint16_t number = 0; number < 1024 && !found; ++number) {
            const DescribeParameter p = DescribeParameter::find(GID_Par(1, number));
            if (!p.isNull())
                seen << p.name();
            if (!p.isNull() && p.name() == name) {
                gid = GID_Par(1, number);
                found = true;
            }
        }
        const phm::ModelPtr plant = m_space->children().findByName(QStringLiteral("Plant"), Qt::CaseSensitive);
        const phm::ModelPtr boiler = plant ? plant->children().findByName(QStringLiteral("Boiler"), Qt::CaseSensitive) : phm::ModelPtr();
        if (!found || !boiler) {
            print(QStringLiteral("components: no parameter or model (%1 parameters: %2)").arg(seen.size()).arg(seen.mid(0, 3).join(QLatin1Char(','))));
            print(QStringLiteral("components: done"));
            return;
        }
        boiler->registerComponent(gid);
        m_space->openComponents();
        // Another client of the server reads the parameter's state, a third writes its values.
        ValueSourceParameter observer;
        CValueEvent heard;
        auto take = [&heard](const CValueEvent& event) { heard = event; };
        QObject::connect(&observer, &AbstractValueSource::dataStateChanged, take);
        QObject::connect(&observer, &AbstractValueSource::dataStateBlinkChanged, take);
        observer.open(gid, AbstractValueSource::State | AbstractValueSource::Blink);
        ValueSourceParameter writer;
        writer.open(gid, AbstractValueSource::OnlyForFireEvent);
        auto code = [](std::uint8_t state) { return int(state & 0x1F); };
        auto blink = [](std::uint8_t state) { return (state & 0x40) ? 1 : 0; };
        auto space = [&] { return std::uint8_t(m_space->GetState().code()); };
        auto model = [&] { return std::uint8_t(boiler->state().code()); };
        auto step = [&](const char* what, const std::function<bool()>& done) {
            const bool ok = testsupport::pumpUntil(done, std::chrono::seconds(60));
            print(QStringLiteral("components: %1 %2 space %3 %4 boiler %5 %6 server %7 %8")
                      .arg(QLatin1String(what), ok ? QStringLiteral("ok") : QStringLiteral("timeout"))
                      .arg(code(space()))
                      .arg(blink(space()))
                      .arg(code(model()))
                      .arg(blink(model()))
                      .arg(code(std::uint8_t(heard.m_State)))
                      .arg(blink(std::uint8_t(heard.m_State))));
        };
        // The demonstration's "Reactor temperature" has its high border at 150 degC, its highest at 170.
        writer.fireEvent(160.0f);
        step("above", [&] { return code(space()) == CStateObject::StateWarning && code(std::uint8_t(heard.m_State)) == CStateObject::StateWarning; });
        writer.fireBlink(true);
        step("blink", [&] { return blink(space()) && blink(model()) && blink(std::uint8_t(heard.m_State)); });
        m_space->acknowledgeChangeState();
        step("acknowledged", [&] { return !blink(space()) && !blink(std::uint8_t(heard.m_State)); });
        writer.fireEvent(100.0f);
        step("below", [&] { return code(space()) == CStateObject::StateNormal && code(std::uint8_t(heard.m_State)) == CStateObject::StateNormal; });
        writer.close();
        observer.close();
        boiler->unregisterComponent(gid);
        print(QStringLiteral("components: done"));
    }

    // Until the process is killed.
    void saveLoop(const QString& mode)
    {
        if (m_space->children().isEmpty())
            return;
        if (mode.startsWith(QLatin1String("pack:"))) {
            const QString target = mode.mid(5);
            const phm::ModelPtr model = m_space->children().first();
            for (int n = 0;; ++n) {
                writeFile(model->pathStorage() + QStringLiteral("/content.bin"), QByteArray(200000 + n % 5 * 1000, char('a' + n % 26)));
                if (m_space->saveToFile(target, model))
                    print(QStringLiteral("packed %1").arg(n));
            }
        }
        for (int n = 0;; ++n) {
            for (const phm::ModelPtr& model : m_space->allModels())
                model->setProperty("generation", QString::number(n).repeated(n % 7 + 1));
            m_space->save();
            print(QStringLiteral("saved %1").arg(n));
        }
    }
    void close() override
    {
        if (m_opening) {
            m_closePending = true;
            return;
        }
        m_closePending = false;
        if (m_space) {
            m_space->saveOpenContent();
            m_space->save();
            m_space->setWindow(nullptr);
        }
        delete m_window;
        delete m_space;
        m_space = nullptr;
        say(QStringLiteral("closed"));
        CoreDeviceUI::close();
    }

private:
    ViewerSpace* m_space = nullptr;
    QPointer<QTreeView> m_window;
    bool m_opening = false;
    bool m_closePending = false;
};

} // namespace schemeviewer

ULVO_CORE_PLUGIN_ENTRY(schemeviewer::DeviceUI, "SchemeViewerTest")

#include "schemeviewer.moc"
