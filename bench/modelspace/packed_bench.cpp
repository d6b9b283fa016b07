// Packed model files against Debian's Info-ZIP on the same folders, in the same run:
//   a model of 10,000 files of 1 KiB, and a model of one 100 MiB file;
//   packing (saveToFile) beside "zip -r -6", unpacking (loadFromFile, Replace) beside "unzip".
// Goals: unpacking at least Info-ZIP's speed (ratio <= 1), packing at most 1.25 times its time.
// Also printed: the longest pause of the GUI loop while a packing waits for its tasks, and the
// profile's save and load for 10,000 models.
#include "../ratios.h"
#include "../scratch.h"

#include "modelspace/phspace.h"
#include "platform/ui/messagebox.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

// Times packing and unpacking of two models beside zip and unzip run as child processes, then the
// save and load of a large profile. The pack and unpack cases share one World, which world()
// builds on first use and which holds the folders, the space and both root models. BenchSpace
// supplies the project folder and leaves the other hooks nearly empty. Cases build on files left
// by earlier ones: unpacking reads the packed archives, and the profile load reads what the save
// wrote. main() runs them all through benchratio::run and then takes the World apart.
class BenchSpace : public phm::Space {
public:
    // The base constructor runs before m_folder is set and cannot reach the projectFolder()
    // override, so load() has to be a separate call after construction.
    BenchSpace(const QString& folder, const QString& storage)
        : phm::Space(phm::SpaceCreateContext{{}, {}, storage, QStringLiteral("oscx")}, nullptr), m_folder(folder)
    {
    }
    QString projectFolder() const override { return m_folder; }
    QWidget* mainWidget() override { return nullptr; }
    // The hooks for open content, resources and extra XML do nothing and so add no work to the
    // timings.
    void saveOpenContent() override {}
    void collectResources(const phm::ModelPtr&, const QString&) override {}
    void indexResources(const phm::ModelPtr&, const QString&) const override {}
    void writeModelXml(const phm::ModelPtr&, QXmlStreamWriter*) override {}
    void writeResourcesXml(const phm::ModelPtr&, QXmlStreamWriter*) override {}
    QString openFileFilter(bool patternsOnly) override { return patternsOnly ? QStringLiteral("*.oscx") : QStringLiteral("Models (*.oscx)"); }
    QString saveFileFilter(bool patternsOnly) override { return openFileFilter(patternsOnly); }
    void convertModelContent(const phm::ModelPtr&, CStoragePersist*) override {}

private:
    QString m_folder;
};

struct World {
    QString root;
    std::unique_ptr<BenchSpace> space;
    // Not fixed for the whole run: BM_UnpackOurs puts the freshly loaded models here.
    phm::RootModelPtr many;
    phm::RootModelPtr big;
};

// Null until the first call of world(), which is how main() knows whether there is anything to
// clean up.
World* g_world = nullptr;

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

QByteArray noise(int bytes)
{
    QByteArray b(bytes, '\0');
    // half random, half text: neither incompressible nor trivially so
    auto* p = reinterpret_cast<quint32*>(b.data());
    // bytes / 8 words of four bytes fill the first half: for 1024 bytes, 128 words cover bytes 0
    // to 511 and the letters cover 512 to 1023.
    for (int i = 0; i < bytes / 8; ++i)
        p[i] = QRandomGenerator::global()->generate();
    for (int i = bytes / 2; i < bytes; ++i)
        b[i] = char('a' + (i * 7 + i / 13) % 26);
    return b;
}

// The first call writes 10,000 small files and a large one, so a case must make it before its
// timed loop. Later calls only return the reference.
World& world()
{
    if (g_world)
        return *g_world;
    g_world = new World;
    g_world->root = QDir::tempPath() + QStringLiteral("/modelspace-bench");
    QDir().mkpath(g_world->root);
    g_world->space = std::make_unique<BenchSpace>(g_world->root, QStringLiteral("scheme"));
    g_world->space->load();
    g_world->many = phm::RootModelPtr(new phm::RootModel(QStringLiteral("Many"), phm::UniqueId::generate()));
    g_world->big = phm::RootModelPtr(new phm::RootModel(QStringLiteral("Big"), phm::UniqueId::generate()));
    g_world->space->_slotCreateModel(g_world->many, nullptr);
    g_world->space->_slotCreateModel(g_world->big, nullptr);
    const QString many = g_world->many->pathStorage();
    for (int d = 0; d < 100; ++d) {
        const QString folder = many + QStringLiteral("/part%1").arg(d);
        QDir().mkpath(folder);
        for (int f = 0; f < 100; ++f)
            writeFile(folder + QStringLiteral("/file%1.bin").arg(f), noise(1024));
    }
    // 100 << 20 is 104,857,600 bytes, that is 100 MiB.
    writeFile(g_world->big->pathStorage() + QStringLiteral("/big.bin"), noise(100 << 20));
    return *g_world;
}

// Index 0 is the model of many files and any other value the big one. The model is looked up at
// each call because unpacking replaces it.
phm::RootModelPtr modelOf(int which) { return which == 0 ? world().many : world().big; }

QString archiveOf(int which) { return world().root + (which == 0 ? QStringLiteral("/many.oscx") : QStringLiteral("/big.oscx")); }

QString zipOf(int which) { return world().root + (which == 0 ? QStringLiteral("/many.zip") : QStringLiteral("/big.zip")); }

void BM_PackOurs(benchmark::State& state)
{
    const int which = int(state.range(0));
    world(); // the folders are made before the clock runs
    qint64 worstGap = 0;
    for (auto _ : state) {
        // The GUI loop's longest pause while the packing waits for its tasks.
        QElapsedTimer gap;
        // restart() returns the time since the previous tick and starts a new count, so ticks at
        // 1, 2 and 40 ms record a gap of 38. The tick fires only while saveToFile lets the event
        // loop run; if it never does, the counter stays 0.
        gap.start();
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            worstGap = std::max(worstGap, gap.restart());
        });
        tick.start(1);
        if (!world().space->saveToFile(archiveOf(which), modelOf(which)))
            state.SkipWithError("packing failed");
        tick.stop();
    }
    state.counters["gui_pause_ms"] = double(worstGap);
}

void BM_PackInfoZip(benchmark::State& state)
{
    const int which = int(state.range(0));
    const QString folder = modelOf(which)->pathStorage();
    for (auto _ : state) {
        // zip updates an archive that already exists, so the old one is removed to make every pass
        // pack from nothing.
        QFile::remove(zipOf(which));
        QProcess zip;
        // Packing "." from inside the folder stores relative names.
        zip.setWorkingDirectory(folder);
        zip.start(QStringLiteral("zip"), {QStringLiteral("-r"), QStringLiteral("-6"), QStringLiteral("-q"), zipOf(which), QStringLiteral(".")});
        // The -1 waits without a limit, where the default gives up after 30 seconds. The wait also
        // fails if zip could not be started.
        if (!zip.waitForFinished(-1) || zip.exitCode() != 0)
            state.SkipWithError("zip failed");
    }
}

void BM_UnpackOurs(benchmark::State& state)
{
    const int which = int(state.range(0));
    world();
    // Usually BM_PackOurs has left the archive. It is made here, outside the timed loop, when the
    // unpack case is run alone.
    if (!QFile::exists(archiveOf(which)))
        world().space->saveToFile(archiveOf(which), modelOf(which));
    for (auto _ : state) {
        phm::ModelPtr loaded = world().space->loadFromFile(archiveOf(which), nullptr, true);
        if (!loaded)
            state.SkipWithError("unpacking failed");
        // The load replaces the model in the space, so later calls of modelOf() must get the new
        // one.
        if (which == 0)
            world().many = phm::RootModelPtr(loaded->asRootModel());
        else
            world().big = phm::RootModelPtr(loaded->asRootModel());
        // Events queued by the load are handled within the same timed pass instead of piling up
        // for the next.
        QCoreApplication::processEvents();
    }
}

void BM_UnpackInfoZip(benchmark::State& state)
{
    const int which = int(state.range(0));
    if (!QFile::exists(zipOf(which)))
        QProcess::execute(QStringLiteral("zip"), {QStringLiteral("-r"), QStringLiteral("-6"), QStringLiteral("-q"), zipOf(which),
                                                 modelOf(which)->pathStorage()});
    const QString target = world().root + QStringLiteral("/unzipped");
    for (auto _ : state) {
        // Each pass unpacks into a folder that does not exist yet. Removing the files of the
        // previous pass is part of the measured time.
        QDir(target).removeRecursively();
        QProcess unzip;
        // With -o unzip overwrites without asking; a question would leave the endless wait below
        // hanging.
        unzip.start(QStringLiteral("unzip"), {QStringLiteral("-q"), QStringLiteral("-o"), zipOf(which), QStringLiteral("-d"), target});
        if (!unzip.waitForFinished(-1) || unzip.exitCode() != 0)
            state.SkipWithError("unzip failed");
    }
}

void BM_ProfileSave10000(benchmark::State& state)
{
    // Each run starts from no profile (the framework runs a case more than once).
    QDir(world().root + QStringLiteral("/profile")).removeRecursively();
    // A space of its own with another storage name, so the 10,000 models stay out of the shared
    // one. They are created before the loop, and only save() is timed.
    BenchSpace space(world().root, QStringLiteral("profile"));
    space.load();
    for (int i = 0; i < 10000; ++i)
        space._slotCreateModel(phm::ModelPtr(new phm::RootModel(QStringLiteral("Model %1").arg(i), phm::UniqueId::generate())),
                               nullptr);
    for (auto _ : state)
        space.save();
    // The saved files must stay on disk, because BM_ProfileLoad10000 reads them next.
    space.children().Destroy(false);
}

void BM_ProfileLoad10000(benchmark::State& state)
{
    for (auto _ : state) {
        BenchSpace space(world().root, QStringLiteral("profile"));
        space.load();
        // Catches a missing or partial profile, for instance when this case runs without the save
        // case before it, so that a short load is not reported as a fast one.
        if (space.children().size() != 10000) {
            state.SkipWithError("the profile of 10,000 models did not load");
            break;
        }
        // Taking 10,000 models apart is kept off the clock. The list is cleared as well, so the
        // space's destructor, which runs after timing resumes, finds no children.
        state.PauseTiming();
        space.children().Destroy(false);
        space.children().clear();
        state.ResumeTiming();
    }
}

// Registration order matters: packing comes before unpacking and saving before loading.
// Iterations(3) also becomes part of the benchmark's name, as in "BM_PackOurs/0/iterations:3", so
// changing it means changing the names in main().
BENCHMARK(BM_PackOurs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PackInfoZip)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UnpackOurs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UnpackInfoZip)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ProfileSave10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProfileLoad10000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    benchscratch::Folder scratch;
    win::setUnattended(true);
    // Must exist before the cases run, since their timers and child processes depend on Qt's event
    // handling.
    QCoreApplication app(argc, argv);
    // Each entry names our case, the Info-ZIP case and the highest allowed ratio of their times:
    // with 1.25, a zip run of 1000 ms allows us 1250 ms.
    const int rc = benchratio::run(argc, argv,
                                   {{"BM_PackOurs/0/iterations:3", "BM_PackInfoZip/0/iterations:3", 1.25},
                                    {"BM_PackOurs/1/iterations:3", "BM_PackInfoZip/1/iterations:3", 1.25},
                                    {"BM_UnpackOurs/0/iterations:3", "BM_UnpackInfoZip/0/iterations:3", 1.0},
                                    {"BM_UnpackOurs/1/iterations:3", "BM_UnpackInfoZip/1/iterations:3", 1.0}});
    // The models are destroyed and their pointers dropped while the space still exists, then the
    // space goes, and the folder is removed last.
    if (g_world) {
        g_world->space->children().Destroy(true);
        g_world->space->children().clear();
        g_world->many = nullptr;
        g_world->big = nullptr;
        g_world->space.reset();
        QDir(g_world->root).removeRecursively();
    }
    return rc;
}
