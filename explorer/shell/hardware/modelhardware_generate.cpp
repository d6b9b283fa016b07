// The generation of the hardware supervision's parameters (ModelHadrware::customizeAll and what it
// calls): bind, name, file, archive and link the parameter of every ticked node.
//
// Records found or made, and the names given (each template filled in one pass, so a name
// holding "%1" is taken as it is):
//   root folder            "Тывела технических средств", top level
//   project folder         <project> below the root folder
//   archive                "Тывела технических средств", 1000 events per record, 180 days
//   abnormal situations    "<supervision>. <project>. Нештатные ситуации", outflow, short name
//                          "<project>_НС"; the older form with the two parts swapped is renamed
//   device                 "<s>. <p>. <device>", short "<device>", no source
//   complex                "<s>. <p>. <complex>", short "<complex>", source the complex
//   module                 "<s>. <p>. <complex>. <module>", short "<complex>. <module>", source
//                          the module
//   complex meter          "<s>. <p>. <complex>. <caption>", short "<complex>.<caption>"
//   module meter           "<s>. <p>. <complex>. <module>. <caption>", short
//                          "<complex>.<module>.<caption>"; meters have no source, the
//                          descriptor's units and precision (0 when none)
// Every bound parameter gets the project folder, the archive, the abnormal-situation parameter as
// its outflow (not an outflow parameter itself) and work enabled.
//
// Handles point into the data server's records and are not kept across a wait: the run holds
// identifiers (the snapshot, the spare parameters, the caches) and looks each record up again
// when it uses it.
#include "explorer/shell/hardware/modelhardware.h"

#include "core/lists/describearchivelist.h"
#include "core/lists/describefolderlist.h"
#include "core/lists/describeparameterlist.h"
#include "core/model/describestation.h"
#include "core/types/corelog.h"
#include "core/types/options.h"
#include "platform/ui/messagebox.h"
#include "platform/win/time.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageLogger>
#include <QTimer>

#include <type_traits>
#include <utility>

namespace {

// Key in the own station's option string under which nameProject() looks for the project name.
constexpr const char kOption[] = "project";
// How long a new parameter is waited for until the data server lists it (a long fixed wait: it
// follows the process's time scale).
constexpr DWORD kAppendWaitMs = 2000;

// Keys of the node properties that collect() copies from a meter node into its task. A property
// the node lacks reads as an invalid QVariant, which turns into an empty string or 0.
const QString kMeterOption = QStringLiteral("meterOption");
const QString kMeterUnits = QStringLiteral("meterUnits");
const QString kMeterPrecision = QStringLiteral("meterPrecision");

// An information line of Qt's message log in the suite's form.
class InfoLine {
public:
    // Hands file, line and function to the message logger and also keeps them, because the
    // destructor prints them again as text behind the message.
    InfoLine(const char* file, int line, const char* func)
        : m_debug(QMessageLogger(file, line, func).info()), m_file(file), m_line(line), m_func(func)
    {
    }
    // The suffix is streamed in the destructor body, while m_debug is still alive. Members are
    // destroyed after the body, so QDebug sends the message with the location already at its end.
    // Used as a temporary, the line is therefore written at the end of the full expression.
    ~InfoLine()
    {
        m_debug << "(file:" << ulvo::log::baseName(m_file) << "line:" << m_line << "func:" << m_func << ")";
    }
    // Returns the wrapper rather than the QDebug, so a chain of values stays with the object whose
    // destructor adds the location.
    template <typename T>
    InfoLine& operator<<(const T& value)
    {
        m_debug << value;
        return *this;
    }

private:
    QDebug m_debug;
    const char* m_file;
    int m_line;
    const char* m_func;
};
#define hwInfo(func) InfoLine(__FILE__, __LINE__, func)

// Keeps the complex number of a module's address and sets the other two parts to 0xFF and 0xFFFF.
// The result is the key by which updateModule() and updateMeter() find the complex a module
// belongs to.
GID_Input complexOf(const GID_Input& address) { return GID_Input(address.idComplex(), 0xFF, 0xFFFF); }

// Serves events for a short while (the wait for a new record).
void serveEventsBriefly(int ms)
{
    // The nested loop delivers pending events, so other slots, timers and user input can run
    // before this returns. Records may come or go and customizeAll() may be called again in that
    // time, so a caller must look its records up again afterwards. The loop is also the timer's
    // context object.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

QString ModelHadrware::nameSupervision() { return QStringLiteral("Тывела технических средств"); }

// Reads the station's options anew at each call. A missing station or an empty option gives
// "Unknown project", while an absent option gives the station's own name. Each of these cases logs
// a critical line, and the caller still gets a text to build names from.
QString ModelHadrware::nameProject() const
{
    constexpr const char* kFunction = "ModelHadrware::nameProject";
    const DescribeStation station = DescribeStation::thisDescribeStation();
    if (!station) {
        ulvoCritical(kFunction) << "Describe station for this station is null";
        return QStringLiteral("Unknown project");
    }
    const Options options(station.options());
    if (!options.hasOption(QLatin1String(kOption))) {
        ulvoCritical(kFunction) << "describeStation is not contains option 'project'";
        return station.name();
    }
    const QString project = options.option(QLatin1String(kOption));
    if (project.isEmpty()) {
        ulvoCritical(kFunction) << "DescribeStation of option 'project' is empty";
        return QStringLiteral("Unknown project");
    }
    return project;
}

// ---- the run

void ModelHadrware::customizeAll()
{
    // The flag stops a second run that an event served during a wait could start. Such a call
    // returns at once and leaves the running one as it is.
    if (m_customizing || !m_nodeRoot)
        return;
    // The snapshot is complete before the first task is served. Serving can run the event loop and
    // change the tree, so walking nodes and serving them in one pass could meet a child list that
    // has changed under the loop.
    QList<Task> tasks;
    for (NodeModelDescribe* child : m_nodeRoot->children())
        collect(child, tasks);
    m_customizing = true;
    // Cleared here rather than at the end of a run, so lastRunRefused() keeps its answer until the
    // next run starts.
    m_refused = false;
    for (const Task& task : tasks) {
        // Tested before each task because serve() returns nothing. A refusal anywhere below it is
        // passed up through this flag alone.
        if (m_refused)
            break;
        serve(task);
    }
    m_customizing = false;
}

// Same steps as customizeAll() for one subtree, with the same guard: called while a run is going
// on, it does nothing. The node's own check state counts too, so an unticked node yields no task.
void ModelHadrware::customize(NodeModelDescribe* node)
{
    if (m_customizing || !node)
        return;
    QList<Task> tasks;
    collect(node, tasks);
    m_customizing = true;
    m_refused = false;
    for (const Task& task : tasks) {
        if (m_refused)
            break;
        serve(task);
    }
    m_customizing = false;
}

// Walks the subtree parent first, so a device, complex or module is queued ahead of what lies
// below it. Only plain values go into a task, never the node or a handle, so it stays usable when
// the node is deleted during the run.
void ModelHadrware::collect(NodeModelDescribe* node, QList<Task>& tasks) const
{
    const int state = checkState(node);
    // An unchecked node ends the descent. This relies on the tree keeping ancestors at least
    // partially checked while something below them is ticked; a stale 0 on an ancestor would hide
    // its ticked descendants from the run.
    if (state == 0)
        return;
    // A partially checked node (1) gets no task of its own, but its children are still visited
    // below. With one of two modules ticked, the complex is skipped and that module is served.
    if (state == 2) {
        const Describe& record = node->describe();
        Task task;
        bool take = true;
        switch (record.typeDescribe()) {
        case Describe::TypeDescribe::Device:
            task.kind = Task::Device;
            task.device = DescribeDevice(record).gid();
            break;
        case Describe::TypeDescribe::Complex:
            task.kind = Task::Complex;
            task.address = DescribeComplex(record).gid();
            break;
        case Describe::TypeDescribe::Module:
            task.kind = Task::Module;
            task.address = DescribeModule(record).gid();
            break;
        // Reached by nodes without a device, complex or module record. Groups stay untaken, and a
        // meter is taken only when its parent is a complex or a module, whose address then becomes
        // the task's key.
        default:
            take = false;
            if (isMeter(node) && node->parent()) {
                const Describe& owner = node->parent()->describe();
                if (owner.isDescribeComplex()) {
                    task.kind = Task::ComplexMeter;
                    task.address = DescribeComplex(owner).gid();
                    take = true;
                } else if (owner.isDescribeModule()) {
                    task.kind = Task::ModuleMeter;
                    task.address = DescribeModule(owner).gid();
                    take = true;
                }
                task.meterOption = node->property(kMeterOption).toString();
                task.meterCaption = node->name();
                // Tells a meter without units in its descriptor from one whose units are given as
                // empty text. In the first case updateMeter() leaves the parameter's units alone,
                // in the second it clears them.
                task.hasMeterUnits = node->property(kMeterUnits).isValid();
                task.meterUnits = node->property(kMeterUnits).toString();
                task.meterPrecision = node->property(kMeterPrecision).toInt();
            }
            break;
        }
        if (take)
            tasks << task;
    }
    for (NodeModelDescribe* child : node->children())
        collect(child, tasks);
}

// Handle and Key vary together: DescribeDevice with GID_Device, DescribeComplex and DescribeModule
// with GID_Input. The three kinds differ beyond that only in the update method passed in.
template <class Handle, class Key>
void ModelHadrware::serveDiagnostic(const char* kind, const Key& key,
                                    void (ModelHadrware::*update)(const Handle&, const GID_Par&))
{
    constexpr const char* kFunction = "ModelHadrware::customize";
    Handle record = Handle::find(key);
    if (!record) {
        ulvoWarning(kFunction) << kind << key.toString() << "is gone, skipped";
        return;
    }
    // An identifier already stored in the record is used again, so running the generation twice
    // renames and relinks the same parameter instead of making another.
    GID_Par gid = record.gidDiagParameter();
    if (gid.isEmpty()) {
        gid = createParameter(DescribeParameter::Type::Discrete, nameProject());
        // The failure paths in createParameter() set m_refused, so testing the flag here keeps an
        // empty identifier from being written into the record.
        if (m_refused)
            return;
        // createParameter() may have served events, after which the old handle may point to a
        // record that has been removed. The assignment replaces it with a fresh one before use.
        if (!(record = Handle::find(key))) {
            ulvoWarning(kFunction) << kind << key.toString() << "is gone, skipped";
            return;
        }
    }
    (this->*update)(record, gid);
}

void ModelHadrware::serve(const Task& task)
{
    constexpr const char* kFunction = "ModelHadrware::customize";
    switch (task.kind) {
    case Task::Device:
        serveDiagnostic("Device", task.device, &ModelHadrware::updateDevice);
        return;
    case Task::Complex:
        serveDiagnostic("Complex", task.address, &ModelHadrware::updateComplex);
        return;
    case Task::Module:
        serveDiagnostic("Module", task.address, &ModelHadrware::updateModule);
        return;
    case Task::ComplexMeter:
    case Task::ModuleMeter: {
        // Both meter kinds share one path. This flag picks the type of the owner for finding it
        // and for reading its options.
        const bool ofComplex = task.kind == Task::ComplexMeter;
        const auto findOwner = [&]() -> Describe {
            return ofComplex ? Describe(DescribeComplex::find(task.address))
                             : Describe(DescribeModule::find(task.address));
        };
        Describe owner = findOwner();
        if (!owner) {
            ulvoWarning(kFunction) << "Owner" << task.address.toString() << "of meter" << task.meterOption
                                   << "is gone, skipped";
            return;
        }
        // The meter's identifier as the owner holds it now ("null" when the option is absent).
        const Options options(ofComplex ? DescribeComplex(owner).options() : DescribeModule(owner).options());
        // Taken from the owner's present options, not from the snapshot, so a meter bound by
        // someone else since the run started keeps that parameter. An option text of "null" reads
        // as the empty identifier and leads to a new analog parameter.
        GID_Par gid = meterGid(options.hasOption(task.meterOption) ? options.option(task.meterOption) : QString());
        if (gid.isEmpty()) {
            gid = createParameter(DescribeParameter::Type::Analog, nameProject());
            if (m_refused)
                return;
            // The owner is looked up again after the possible wait, as in serveDiagnostic().
            // updateMeter() then edits the option string as it stands now and does not write back
            // an older copy.
            if (!(owner = findOwner())) {
                ulvoWarning(kFunction) << "Owner" << task.address.toString() << "of meter" << task.meterOption
                                       << "is gone, skipped";
                return;
            }
        }
        updateMeter(task, owner, gid);
        return;
    }
    }
}

// The flag is set outside a run too, for example through outflow(). The next customizeAll() or
// customize() clears it.
bool ModelHadrware::commit(const Describe& describe)
{
    if (describe.update())
        return true;
    // Shown by the object model; the rest of the run would meet the same refusal.
    ulvoCritical("ModelHadrware::customize") << "The data server refused a change; the run ends here";
    m_refused = true;
    return false;
}

// Tries the remaining spares in order before appending a new record. An empty answer comes with
// m_refused set, so callers test the flag.
GID_Par ModelHadrware::createParameter(DescribeParameter::Type type, const QString& folderName)
{
    constexpr const char* kFunction = "ModelHadrware::createParameter";
    while (!m_spareParameters.isEmpty()) {
        // Taken off the list before it is checked, so a spare is tried once at most, whether it
        // turns out usable or not.
        const GID_Par gid = m_spareParameters.takeFirst();
        DescribeParameter spare = DescribeParameter::find(gid);
        // Taken or deleted by someone else since the list was read: not a spare any more.
        if (spare.isNull() || !spare.name().startsWith(SpareDescribeParameterList::signSpareParameter()))
            continue;
        // Copied now because the log line below is written after the record has been changed.
        const QString oldName = spare.name();
        const GID_Folder folder = gidFolder(folderName);
        if (m_refused)
            return GID_Par();
        // gidFolder() may have appended folders meanwhile, so the handle is fetched again. If the
        // spare has gone, the loop moves on to the next one.
        spare = DescribeParameter::find(gid);
        if (spare.isNull())
            continue;
        DescribeParameter::initializeDescribeParameterForType(type, spare);
        spare.setGidFolder(folder);
        spare.setEnableWork(true);
        if (!commit(spare))
            return GID_Par();
        hwInfo(kFunction) << "ModelHadrware: Use spare parameter" << oldName;
        return gid;
    }

    DescribeParameterDummy dummy;
    dummy.setType(type);
    dummy.setGidFolder(gidFolder(folderName));
    // Finding the folder can itself be refused. Leaving here avoids appending a parameter after
    // the run has already ended.
    if (m_refused)
        return GID_Par();
    // Placeholder names for the append; renameParameter() replaces them once the parameter is
    // bound to its record.
    dummy.setName(QStringLiteral("dummy"));
    dummy.setShortName(QStringLiteral("dummy"));
    dummy.setEnableWork(true);
    DescribeParameterList list;
    const DescribeParameter appended = list.append(dummy);
    if (appended.isNull()) {
        win::messageBox(nullptr, tr("Describe of parameter is not appended!"), QCoreApplication::applicationName(),
                        MB_OK | MB_ICONERROR);
        m_refused = true;
        return GID_Par();
    }
    const GID_Par gid = appended.gid();
    // Running out of time is not a failure: the identifier is returned anyway and gets bound. The
    // update methods then find no parameter and stop after the binding; a later run finds the
    // identifier in the record and can do the naming.
    QElapsedTimer clock;
    clock.start();
    const qint64 limit = win::scaled(kAppendWaitMs);
    // Waits in slices of at most 10 ms so that a listed parameter is noticed soon. With a limit of
    // 2000 ms and 1995 elapsed the slice is 5 ms; if the clock has passed the limit since the loop
    // test, the lower bound makes it 1 ms instead of a negative time.
    while (!isParameterListed(gid) && clock.elapsed() < limit)
        serveEventsBriefly(static_cast<int>(qBound<qint64>(1, limit - clock.elapsed(), 10)));
    return gid;
}

bool ModelHadrware::isParameterListed(const GID_Par& gid) const { return !DescribeParameter::find(gid).isNull(); }

// ---- binding

bool ModelHadrware::renameParameter(DescribeParameter& parameter, const QString& name, const QString& shortName)
{
    bool changed = false;
    if (parameter.name() != name) {
        parameter.setName(name);
        changed = true;
    }
    if (parameter.shortName() != shortName) {
        parameter.setShortName(shortName);
        changed = true;
    }
    return changed;
}

// A null source means the parameter must have none. The result tells whether the caller may go on,
// not whether anything moved: an already matching source returns true and leaves changed as it
// was.
bool ModelHadrware::sourceParameter(DescribeParameter& parameter, const GID_Input* source, bool& changed)
{
    const GID_Par gid = parameter.gid();
    QString reason;
    if (!source) {
        if (parameter.gidSource().isEmpty())
            return true;
        if (!parameter.disconnectFromSource(&reason)) {
            ulvoCritical("ModelHadrware::customize") << "Can't disconnect" << gid.toString() << reason;
            // Connecting and disconnecting do not pass through commit(), so their refusals have to
            // mark the run here.
            m_refused = true;
            return false;
        }
    } else {
        if (parameter.gidSource() == GID_Source(*source))
            return true;
        if (!parameter.connectToSource(GID_Source(*source), &reason)) {
            ulvoCritical("ModelHadrware::customize") << "Can't connect" << gid.toString() << "to" << source->toString()
                                                     << reason;
            m_refused = true;
            return false;
        }
    }
    changed = true;
    return true;
}

void ModelHadrware::finishParameter(DescribeParameter& parameter, bool changed)
{
    // The compound assignment evaluates the call even when changed is already true, so the links
    // are brought up to date in either case.
    changed |= updateParameterLinks(parameter, nameProject());
    // updateParameterLinks() replaces the handle behind this reference, which may now be null. Its
    // false result also covers that case and a refusal, so both are tested before the commit.
    if (m_refused || parameter.isNull())
        return;
    if (changed)
        commit(parameter);
}

void ModelHadrware::nameDiagnostic(DescribeParameter& parameter, const QString& name, const QString& shortName,
                                   const GID_Input* source)
{
    bool changed = renameParameter(parameter, name, shortName);
    // Diagnostic parameters carry no units, so units left from an earlier use are removed.
    if (!parameter.units().isEmpty()) {
        parameter.setUnits(QString());
        changed = true;
    }
    // A refused source change skips the links and the commit, so the names set above are not sent
    // either.
    if (sourceParameter(parameter, source, changed))
        finishParameter(parameter, changed);
}

void ModelHadrware::updateDevice(const DescribeDevice& device, const GID_Par& gid)
{
    DescribeDevice record(device);
    // The binding is committed before the parameter is looked at. If the parameter cannot be found
    // afterwards, the device still holds its identifier.
    record.setGidDiagParameter(gid);
    if (!commit(record) || gid.isEmpty())
        return;
    DescribeParameter parameter = DescribeParameter::find(gid);
    if (parameter.isNull())
        return;
    const QString name = record.name();
    // The null source makes sourceParameter() disconnect whatever the parameter was connected to.
    nameDiagnostic(parameter, QStringLiteral("%1. %2. %3").arg(nameSupervision(), nameProject(), name), name, nullptr);
}

void ModelHadrware::updateComplex(const DescribeComplex& complex, const GID_Par& gid)
{
    DescribeComplex record(complex);
    record.setGidDiagParameter(gid);
    if (!commit(record) || gid.isEmpty())
        return;
    DescribeParameter parameter = DescribeParameter::find(gid);
    if (parameter.isNull())
        return;
    const QString name = record.name();
    // Held in a local because nameDiagnostic() takes a pointer, which must stay valid for the
    // whole call.
    const GID_Input source = record.gid();
    nameDiagnostic(parameter, QStringLiteral("%1. %2. %3").arg(nameSupervision(), nameProject(), name), name,
                   &source);
}

void ModelHadrware::updateModule(const DescribeModule& module, const GID_Par& gid)
{
    DescribeModule record(module);
    record.setGidDiagParameter(gid);
    if (!commit(record) || gid.isEmpty())
        return;
    DescribeParameter parameter = DescribeParameter::find(gid);
    if (parameter.isNull())
        return;
    const GID_Input address = complexOf(record.gid());
    const DescribeComplex complex = DescribeComplex::find(address);
    // Without the complex neither name can be built, so the parameter stays bound but is not
    // renamed here. The run is not marked refused and goes on with the next task.
    if (!complex) {
        ulvoCritical("ModelHadrware::updateModule") << "Can't find complex GID:" << address.toString();
        return;
    }
    const GID_Input source = record.gid();
    nameDiagnostic(parameter,
                   QStringLiteral("%1. %2. %3. %4").arg(nameSupervision(), nameProject(), complex.name(), record.name()),
                   QStringLiteral("%1. %2").arg(complex.name(), record.name()), &source);
}

void ModelHadrware::updateMeter(const Task& task, const Describe& owner, const GID_Par& gid)
{
    const bool ofComplex = task.kind == Task::ComplexMeter;
    Options options(ofComplex ? DescribeComplex(owner).options() : DescribeModule(owner).options());
    // A failed write gives up this meter alone: m_refused stays as it is and the run continues.
    // The other options of the owner are kept, since the whole string was read just above and one
    // entry replaced.
    if (!options.setOption(task.meterOption, gid.toString())) {
        ulvoCritical("ModelHadrware::customize") << "Can't write option" << task.meterOption;
        return;
    }
    // The temporary handle writes into the record that owner points to as well, so the commit of
    // owner below sends the new option string.
    if (ofComplex)
        DescribeComplex(owner).setOptions(options.toString());
    else
        DescribeModule(owner).setOptions(options.toString());
    if (!commit(owner) || gid.isEmpty())
        return;
    DescribeParameter parameter = DescribeParameter::find(gid);
    if (parameter.isNull())
        return;

    QString name;
    QString shortName;
    if (ofComplex) {
        const QString complex = DescribeComplex(owner).name();
        name = QStringLiteral("%1. %2. %3. %4").arg(nameSupervision(), nameProject(), complex, task.meterCaption);
        shortName = QStringLiteral("%1.%2").arg(complex, task.meterCaption);
    } else {
        // A module meter's names include the complex, which the module's record does not supply
        // directly; it is found through the address, as in updateModule().
        const DescribeModule module(owner);
        const GID_Input address = complexOf(module.gid());
        const DescribeComplex complex = DescribeComplex::find(address);
        if (!complex) {
            ulvoCritical("ModelHadrware::updateModuleMeter") << "Can't find complex GID:" << address.toString();
            return;
        }
        name = QStringLiteral("%1. %2. %3. %4. %5")
                   .arg(nameSupervision(), nameProject(), complex.name(), module.name(), task.meterCaption);
        shortName = QStringLiteral("%1.%2.%3").arg(complex.name(), module.name(), task.meterCaption);
    }

    bool changed = renameParameter(parameter, name, shortName);
    if (task.hasMeterUnits && parameter.units() != task.meterUnits) {
        parameter.setUnits(task.meterUnits);
        changed = true;
    }
    PropertyAnalogParameter analog = parameter.propertyAnalog();
    // The precision is compared even when the descriptor gave none. The task then holds 0, and a
    // parameter with precision 2 is set back to 0.
    if (analog.precision() != task.meterPrecision) {
        analog.setPrecision(task.meterPrecision);
        changed = true;
    }
    if (sourceParameter(parameter, nullptr, changed))
        finishParameter(parameter, changed);
}

// Sets the links without committing them; the caller commits when the result is true. False can
// mean nothing to change, a refusal or a parameter that is gone, so callers also check m_refused
// and the handle, which is replaced here.
bool ModelHadrware::updateParameterLinks(DescribeParameter& parameter, const QString& folderName)
{
    const GID_Par gid = parameter.gid();
    const bool isOutflow = parameter.isOutflow();
    // The linked records first: finding them may append records.
    const GID_Folder folder = gidFolder(folderName);
    const DescribeArchive found = archive();
    const GID_Archive archiveId = found ? found.gid() : GID_Archive();
    GID_Par outflowId;
    // Also ends a recursion: outflow() calls this method for the abnormal-situation parameter
    // itself, and without the test the two would call each other.
    if (!isOutflow) {
        const DescribeParameter o = outflow();
        outflowId = o.isNull() ? GID_Par() : o.gid();
    }
    // Found again only after the folder, archive and outflow look-ups, and before anything is set
    // through it.
    parameter = DescribeParameter::find(gid);
    if (parameter.isNull() || m_refused)
        return false;

    bool changed = false;
    if (parameter.gidFolder() != folder) {
        parameter.setGidFolder(folder);
        changed = true;
    }
    if (parameter.gidArchive() != archiveId) {
        parameter.setGidArchive(archiveId);
        changed = true;
    }
    if (!isOutflow && parameter.gidOutflow() != outflowId) {
        parameter.setGidOutflow(outflowId);
        changed = true;
    }
    if (!parameter.isEnableWork()) {
        parameter.setEnableWork(true);
        return true;
    }
    return changed;
}

// ---- the records the parameters are filed under

template <class List, class Dummy>
auto ModelHadrware::oneOrAppended(const List& list, const Dummy& made, const char* function, const char* listName,
                                  const QString& name)
{
    // The record type is whatever List::append() returns for the dummy, so one template serves
    // both folders and archives. It starts as a default-constructed handle.
    std::decay_t<decltype(std::declval<List&>().append(made))> record;
    if (list.isEmpty()) {
        // The list passed in is filtered by name, so the new record is appended through a
        // separate, unfiltered one.
        List all;
        record = all.append(made);
        if (!record) {
            ulvoCritical(function) << "Can't append new record to" << listName;
            // Outside a run a failed append is logged without touching m_refused; the caller sees
            // it from the null record.
            if (m_customizing)
                m_refused = true;
        }
    } else {
        if (list.count() > 1)
            ulvoCritical(function) << listName << "contains" << list.count() << "object with name" << name;
        record = list.last();
    }
    return record;
}

DescribeFolder ModelHadrware::rootFolder()
{
    constexpr const char* kFunction = "ModelHadrware::rootFolder";
    // The cached identifier is looked up at each call. If the folder was deleted, the search by
    // name starts again and a new one is made when none is left.
    DescribeFolder cached = m_cacheRootFolder.isEmpty() ? DescribeFolder() : DescribeFolder::find(m_cacheRootFolder);
    if (!cached) {
        m_cacheRootFolder = GID_Folder();
        const QString name = nameSupervision();
        // An empty parent identifier restricts the search to the top level, so a folder of the
        // same name deeper in the tree is not taken.
        DescribeFolderList list(new DescribeFolderList::FilterByName(name, new DescribeFolderList::FilterByParent(GID_Folder())));
        DescribeFolderDummy dummy;
        dummy.setName(name);
        dummy.setGidParent(GID_Folder());
        cached = oneOrAppended(list, dummy, kFunction, "DescribeFolderList", name);
        if (cached)
            m_cacheRootFolder = cached.gid();
    }
    m_folderValid = cached.isValid();
    return cached;
}

DescribeFolder ModelHadrware::folder(const QString& name)
{
    constexpr const char* kFunction = "ModelHadrware::folder";
    const DescribeFolder root = rootFolder();
    if (!root) {
        ulvoCritical(kFunction) << "Describe root folder is null";
        return DescribeFolder();
    }
    // Restricted to children of the root folder, so a project folder of the same name elsewhere is
    // not matched. Unlike the root, the result is not cached and is searched for at each call.
    DescribeFolderList list(new DescribeFolderList::FilterByName(name, new DescribeFolderList::FilterByParent(root.gid())));
    DescribeFolderDummy dummy;
    dummy.setName(name);
    dummy.setGidParent(root.gid());
    const DescribeFolder result = oneOrAppended(list, dummy, kFunction, "DescribeFolderList", name);
    m_folderValid = result.isValid();
    return result;
}

GID_Folder ModelHadrware::gidFolder(const QString& name)
{
    // After a failed look-up this answers with the empty identifier without searching again.
    // rootFolder() and folder() set the flag anew when they are called directly.
    if (!m_folderValid)
        return GID_Folder();
    const DescribeFolder found = folder(name);
    return found ? found.gid() : GID_Folder();
}

DescribeArchive ModelHadrware::archive()
{
    constexpr const char* kFunction = "ModelHadrware::archive";
    DescribeArchive cached = m_cacheArchive.isEmpty() ? DescribeArchive() : DescribeArchive::find(m_cacheArchive);
    if (cached)
        return cached;
    m_cacheArchive = GID_Archive();
    const QString name = nameSupervision();
    DescribeArchiveList list(new DescribeArchiveList::FilterByName(name));
    DescribeArchiveDummy dummy;
    dummy.setName(name);
    dummy.setEventPerRecord(1000);
    dummy.setDurationStore(180);
    dummy.setEnableWork(true);
    cached = oneOrAppended(list, dummy, kFunction, "DescribeArchiveList", name);
    if (cached)
        m_cacheArchive = cached.gid();
    return cached;
}

DescribeParameter ModelHadrware::outflow()
{
    constexpr const char* kFunction = "ModelHadrware::outflow";
    if (!m_cacheOutflow.isEmpty()) {
        const DescribeParameter cached = DescribeParameter::find(m_cacheOutflow);
        // The type is tested as well as existence: a record that is no longer an outflow parameter
        // is dropped from the cache and the search starts afresh.
        if (!cached.isNull() && cached.isOutflow())
            return cached;
        m_cacheOutflow = GID_Par();
    }
    const QString project = nameProject();
    const QString name = QStringLiteral("%1. %2. Нештатные ситуации").arg(nameSupervision(), project);
    const QString shortName = project + QStringLiteral("_НС");
    const QString older = QStringLiteral("%1. %2. Нештатные ситуации").arg(project, nameSupervision());
    // Matches on name and outflow type together, so a parameter of another type with the same name
    // is neither renamed nor used.
    const auto named = [](const QString& text) {
        return new DescribeParameterList::FilterByName(
            text, new DescribeParameterList::FilterByType(DescribeParameter::ShowFlagParameterOutflow));
    };

    // The two forms are equal when the project is named like the supervision itself; renaming
    // would then change nothing. Otherwise this has to come before the search below, which then
    // finds the renamed record instead of appending a second one.
    if (older != name) {
        const DescribeParameterList olderList(named(older));
        for (const Describe& d : olderList.toList()) {
            DescribeParameter p(d);
            if (p.isNull())
                continue;
            p.setName(name);
            if (!commit(p))
                return DescribeParameter();
        }
    }

    DescribeParameter result;
    const DescribeParameterList list(named(name));
    if (list.isEmpty()) {
        DescribeParameterDummy dummy;
        dummy.setType(DescribeParameter::Type::Outflow);
        dummy.setName(name);
        dummy.setShortName(shortName);
        dummy.setGidFolder(gidFolder(project));
        const DescribeArchive a = archive();
        dummy.setGidArchive(a ? a.gid() : GID_Archive());
        dummy.setEnableWork(true);
        // Finding the folder and the archive may have been refused, so this is tested before the
        // append.
        if (m_refused)
            return DescribeParameter();
        DescribeParameterList all;
        result = all.append(dummy);
        if (result.isNull()) {
            ulvoCritical(kFunction) << "Can't append new record to DescribeParameterList";
            if (m_customizing)
                m_refused = true;
            return DescribeParameter();
        }
        m_cacheOutflow = result.gid();
        return result;
    }
    if (list.count() > 1)
        ulvoCritical(kFunction) << "DescribeParameterList contains" << list.count() << "object with name" << name;
    result = list.last();
    if (result.isNull())
        return DescribeParameter();
    // The cache is filled before the links are updated, since the handle may be replaced on the
    // way and the last line finds the record by this identifier.
    m_cacheOutflow = result.gid();
    bool changed = updateParameterLinks(result, project);
    if (result.isNull() || m_refused)
        return DescribeParameter();
    if (result.shortName() != shortName) {
        result.setShortName(shortName);
        changed = true;
    }
    // The parameter is meant to have no source; one found connected is disconnected and the change
    // goes into the commit below.
    if (!result.gidSource().isEmpty()) {
        QString reason;
        if (!result.disconnectFromSource(&reason)) {
            ulvoCritical(kFunction) << "Can't disconnect" << result.gid().toString() << reason;
            m_refused = true;
            return DescribeParameter();
        }
        changed = true;
    }
    if (changed && !commit(result))
        return DescribeParameter();
    // Answers with a handle looked up after the commit, which is null if the record has gone by
    // then.
    return DescribeParameter::find(m_cacheOutflow);
}
