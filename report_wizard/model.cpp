#include "report_wizard/model.h"

#include "core/types/corelog.h"
#include "core/types/timeulvo.h"
#include "modelspace/phmodel.h"
#include "modelspace/phspace.h"
#include "platform/win/replacefile.h"
#include "platform/winreg/regsettings.h"
#include "report_wizard/reportbuilder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QStandardPaths>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <limits>

namespace report {

const char* const Model::kProfileName = ".ReportComposer";
const char* const Model::kSignature = "Ulvo.ReportComposer";
const char* const Model::kClassTag = "ReportComposerModel";

namespace {

phm::QPersistence* constructModel() { return new Model; }

const phm::QPersistenceClassFactory kFactory{QByteArray(Model::kClassTag), Model::kVersion, &constructModel};

// Registered once when the library loads (the persistence registry is read-only afterwards).
const bool kRegistered = [] {
    phm::registerClassFactory(&kFactory);
    return true;
}();

constexpr qint64 kDefaultMaxValues = 50'000'000;
constexpr int kDefaultHistoryWaitSeconds = 60;

QMutex g_entryLock;
QString g_settingsEntry = QStringLiteral("HKEY_CURRENT_USER\\Software\\Ulvo\\ReportComposer");

QString profilePath(phm::Model* phModel)
{
    return phModel->pathStorage() + QDir::separator() + QString::fromLatin1(Model::kProfileName);
}

void writeLE64(QDataStream& out, qint64 value)
{
    const qint64 le = qToLittleEndian(value);
    phm::persist::writeRaw(out, &le, sizeof le);
}

} // namespace

CTimeUlvoRange localDayOf(const CTimeUlvo& now)
{
    CTimeUlvo local;
    now.AsLocal(local);
    // Ticks are positive for any time the system clock can show, so the remainder cuts to the day.
    local.m_Ticks -= local.m_Ticks % CTimeUlvoBase::Day;
    CTimeUlvo begin;
    local.AsUniversal(begin);
    // The next local midnight, found the same way, so a day of 23 or 25 hours stays whole.
    CTimeUlvo nextLocal(local.m_Ticks + CTimeUlvoBase::Day);
    CTimeUlvo next;
    nextLocal.AsUniversal(next);
    return CTimeUlvoRange(begin, CTimeUlvo(next.m_Ticks - 1));
}

Model::Model() : m_range(localDayOf(CTimeUlvo(TimeUlvo::systemTime().value())))
{
    (void)kRegistered;
}

Model::~Model()
{
    ITransactionImpl::clearStacks();
    if (m_phModel)
        m_phModel->Release();
}

phm::Model* Model::phModel() const { return m_phModel; }

QString Model::name() const { return m_phModel ? m_phModel->name() : QString(); }

bool Model::setPhModel(phm::Model* phModel)
{
    ULVO_ASSERT(!m_phModel, "Model::setPhModel");
    ULVO_ASSERT(phModel, "Model::setPhModel");
    phModel->AddRef();
    m_phModel = phModel;
    phm::Space* space = phModel->space();
    ulvo::TracePagePtr base = space ? space->tracer() : ulvo::TracePagePtr();
    m_tracer = base ? ulvo::TracePagePtr(base->createPage(1000, QStringLiteral("PresentModel<%1>").arg(phModel->name()), nullptr))
                    : ulvo::TracePagePtr();
    return true;
}

void Model::resetPhModel()
{
    ULVO_ASSERT(m_phModel, "Model::resetPhModel");
    phm::Model* phModel = m_phModel;
    m_phModel = nullptr;
    m_tracer = ulvo::TracePagePtr();
    phModel->Release();
}

// ---------------------------------------------------------------------------------------------
// Profile

QByteArray Model::profileBytes(const Model* model)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(17);
    out << QByteArray(kSignature);
    phm::storeObject(out, model);
    return bytes;
}

Model* Model::fromProfileBytes(const QByteArray& bytes, QString* why)
{
    auto fail = [why](const QString& text) -> Model* {
        if (why)
            *why = text;
        return nullptr;
    };
    if (bytes.isEmpty())
        return fail(QStringLiteral("the profile is empty"));
    QDataStream in(bytes);
    in.setVersion(17);
    QByteArray signature;
    if (!phm::persist::readByteArray(in, signature) || signature != kSignature)
        return fail(QStringLiteral("the profile's signature is not \"%1\"").arg(QLatin1String(kSignature)));
    phm::QPersistence* object = phm::restoreObject(in);
    if (in.status() != QDataStream::Ok) {
        delete object;
        return fail(QStringLiteral("the profile is damaged, truncated or of a newer version"));
    }
    Model* model = dynamic_cast<Model*>(object);
    if (!model) {
        delete object;
        return fail(object ? QStringLiteral("the profile holds an object of another class")
                           : QStringLiteral("the profile holds no report model"));
    }
    return model;
}

Model* Model::loadFromProfile(phm::Model* phModel)
{
    ULVO_ASSERT(phModel, "Model::loadFromProfile");
    const QString folder = phModel->pathStorage();
    if (!QDir().mkpath(folder))
        ulvoWarning("Model::loadFromProfile") << "QDir().mkpath(" << folder << ")";
    const QString path = profilePath(phModel);
    QFile file(path);
    if (!file.exists() || file.size() == 0)
        return new Model;
    if (!file.open(QIODevice::ReadOnly)) {
        ulvoWarning("Model::loadFromProfile") << "cannot read" << path << ":" << file.errorString()
                                              << "- the report set starts with default settings";
        return new Model;
    }
    const QByteArray bytes = file.readAll();
    QString why;
    if (Model* model = fromProfileBytes(bytes, &why))
        return model;
    ulvoWarning("Model::loadFromProfile") << path << ":" << why << "- the report set starts with default settings";
    return new Model;
}

bool Model::saveToProfile(phm::Model* phModel, const Model* model)
{
    ULVO_ASSERT(phModel, "Model::saveToProfile");
    ULVO_ASSERT(model, "Model::saveToProfile");
    const QString folder = phModel->pathStorage();
    if (!QDir().mkpath(folder)) {
        ulvoWarning("void __cdecl Model::saveToProfile(class phm::Model *,const class Model *)")
            << QStringLiteral("QDir().mkpath(%1)").arg(folder);
        return false;
    }
    const QByteArray bytes = profileBytes(model);
    win::ReplaceStep failed = win::ReplaceStep::None;
    const QString path = profilePath(phModel);
    if (!win::replaceFile(QFile::encodeName(path).toStdString(), std::string_view(bytes.constData(), bytes.size()), {},
                          &failed)) {
        const int error = errno;
        ulvoWarning("Model::saveToProfile") << "cannot write" << path << ":" << std::strerror(error)
                                            << "- the old profile stays";
        return false;
    }
    return true;
}

const phm::QPersistenceClassFactory& Model::classFactory() const { return kFactory; }

void Model::store(QDataStream& out) const
{
    out << quint32(m_type) << quint32(m_saveAs);
    writeLE64(out, m_range.m_Begin.m_Ticks);
    writeLE64(out, m_range.m_End.m_Ticks);
    out << qint64(m_period) << m_text << quint32(m_parameters.size());
    for (const GID_Par& gid : m_parameters) {
        const quint32 le = qToLittleEndian(gid.toUINT());
        phm::persist::writeRaw(out, &le, sizeof le);
    }
}

void Model::restore(QDataStream& in, quint16 version)
{
    (void)version; // one layout
    quint32 type = 0;
    quint32 saveAs = 0;
    in >> type >> saveAs;
    qint64 ends[2] = {0, 0};
    if (!phm::persist::readRaw(in, ends, sizeof ends))
        return;
    qint64 period = 0;
    in >> period;
    QString text;
    if (!phm::persist::readString(in, text))
        return;
    qint32 count = 0;
    if (!phm::persist::readCount(in, count, 4))
        return;
    QList<GID_Par> parameters;
    parameters.reserve(count);
    for (qint32 i = 0; i < count; ++i) {
        quint32 le = 0;
        if (!phm::persist::readRaw(in, &le, sizeof le))
            return;
        parameters.append(GID_Par(qFromLittleEndian(le)));
    }
    if (in.status() != QDataStream::Ok)
        return;
    // A kind the wizard does not know (a damaged or foreign profile) would give no builder.
    if (type > 1) {
        ulvoWarning("Model::restore") << "report kind" << type << "is unknown: the equipment work report is taken";
        type = CContext::TypeEquipmentWork;
    }
    if (saveAs > 1) {
        ulvoWarning("Model::restore") << "output kind" << saveAs << "is unknown: a workbook is taken";
        saveAs = CContext::SaveAsWorkbook;
    }
    m_type = CContext::Type(type);
    m_saveAs = CContext::SaveAs(saveAs);
    m_range = CTimeUlvoRange(CTimeUlvo(qFromLittleEndian(ends[0])), CTimeUlvo(qFromLittleEndian(ends[1])));
    m_period = period > 0 ? period : kDefaultPeriod;
    m_text = text;
    m_parameters.append(parameters);
}

// ---------------------------------------------------------------------------------------------
// Setters

void Model::setType(CContext::Type newType)
{
    if (newType == m_type)
        return;
    m_type = newType;
    emit typeChanged();
}

void Model::setSaveAs(CContext::SaveAs newSaveAs)
{
    if (newSaveAs == m_saveAs)
        return;
    m_saveAs = newSaveAs;
    emit saveAsChanged();
}

void Model::setRange(const CTimeUlvoRange& newRange)
{
    // The interval relation never calls a zero-length or an inverted interval equal: those are
    // always stored and signalled.
    if (m_range.Relative(newRange) == CTimeUlvoBase::CTimeRelation::Equal)
        return;
    m_range = newRange;
    emit rangeChanged();
}

void Model::setPeriod(int64_t newPeriod)
{
    if (newPeriod <= 0)
        newPeriod = kDefaultPeriod;
    if (newPeriod == m_period)
        return;
    m_period = newPeriod;
    emit periodChanged();
}

void Model::setParameters(const QList<GID_Par>& newParameters)
{
    if (newParameters == m_parameters)
        return;
    m_parameters = newParameters;
    emit parametersChanged();
}

qint64 Model::tickCount() const
{
    if (m_range.m_End.m_Ticks < m_range.m_Begin.m_Ticks || m_period <= 0)
        return 0;
    return (m_range.m_End.m_Ticks - m_range.m_Begin.m_Ticks) / m_period + 1;
}

ReportBuilder* Model::createParser()
{
    if (m_type != CContext::TypeEquipmentWork && m_type != CContext::TypeValues)
        return nullptr;
    if (m_saveAs != CContext::SaveAsWorkbook && m_saveAs != CContext::SaveAsText)
        return nullptr;
    return createReportBuilder(this);
}

// ---------------------------------------------------------------------------------------------
// Undo and redo: the stacks are kept but never filled; every change of them is signalled.

void Model::clearStacks()
{
    ITransactionImpl::clearStacks();
    emit stackCmdChanged();
}

int Model::execute(mvc::MvcCommand* command)
{
    const int done = ITransactionImpl::execute(command);
    if (done)
        emit stackCmdChanged();
    return done;
}

mvc::MvcCommand* Model::undo()
{
    mvc::MvcCommand* command = ITransactionImpl::undo();
    emit stackCmdChanged();
    return command;
}

mvc::MvcCommand* Model::redo()
{
    mvc::MvcCommand* command = ITransactionImpl::redo();
    emit stackCmdChanged();
    return command;
}

// ---------------------------------------------------------------------------------------------
// Settings and report files

void Model::setSettingsEntry(const QString& entry)
{
    QMutexLocker lock(&g_entryLock);
    g_settingsEntry = entry;
}

QString Model::settingsEntry()
{
    QMutexLocker lock(&g_entryLock);
    return g_settingsEntry;
}

QString Model::pathFolderReports()
{
    QString folder;
    {
        std::unique_ptr<QSettings> settings = win::openRegistrySettings(settingsEntry());
        folder = settings->value(QStringLiteral("PathFolderReports")).toString();
    }
    if (folder.isEmpty()) {
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        setPathFolderReports(folder);
    }
    return folder;
}

void Model::setPathFolderReports(const QString& folder)
{
    std::unique_ptr<QSettings> settings = win::openRegistrySettings(settingsEntry());
    settings->setValue(QStringLiteral("PathFolderReports"), folder);
}

qint64 Model::maxReportValues()
{
    std::unique_ptr<QSettings> settings = win::openRegistrySettings(settingsEntry());
    bool ok = false;
    const qint64 value = settings->value(QStringLiteral("MaxReportValues")).toLongLong(&ok);
    return ok && value > 0 ? value : kDefaultMaxValues;
}

int Model::historyWaitSeconds()
{
    std::unique_ptr<QSettings> settings = win::openRegistrySettings(settingsEntry());
    bool ok = false;
    const int value = settings->value(QStringLiteral("HistoryWaitSeconds")).toInt(&ok);
    return ok && value > 0 ? value : kDefaultHistoryWaitSeconds;
}

QString Model::fileReport(const QString& extension) const
{
    ULVO_ASSERT(m_phModel, "Model::fileReport");
    const QString folder = pathFolderReports();
    QDir().mkpath(folder);
    // Year, month, day, then the time to the second: two reports of one set never share a name
    // unless made in the same second, and then the number below tells them apart. A builder writes
    // its file only when it has read the history, so a name handed out to a builder still at work
    // is not yet on disk: the names handed out in this process are kept and never given twice.
    static QMutex mutex;
    static QSet<QString> handedOut;
    const QMutexLocker lock(&mutex);
    const QString stem = QStringLiteral("%1_%2")
                             .arg(m_phModel->fileName(), QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss")));
    QString path = folder + QDir::separator() + stem + QLatin1Char('.') + extension;
    for (int n = 2; (QFileInfo::exists(path) || handedOut.contains(path)) && n < std::numeric_limits<int>::max(); ++n)
        path = folder + QDir::separator() + stem + QStringLiteral("_%1.").arg(n) + extension;
    handedOut.insert(path);
    return path;
}

} // namespace report
