#include "modelspace/phspace.h"
#include "modelspace/phbox_p.h"

#include "core/types/corelog.h"
#include "core/model/describestation.h"
#include "core/plugin/applicationconfig.h"
#include "core/plugin/projectconfig.h"
#include "core/types/projectenv.h"
#include "core/types/stringconvert.h"
#include "platform/win/errors.h"
#include "platform/win/pathsfolders.h"
#include "platform/winreg/winreg.h"
#include "platform/ui/messagebox.h"
#include "tracing/tracer.h"
#include "widgets/small/glasswidget.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimer>

namespace phm {
inline namespace PHM_GENERATION {

namespace {

constexpr ulvo::TraceColor kInfo = ulvo::TraceColor(0x00000000);
constexpr ulvo::TraceColor kWarning = ulvo::TraceColor(0x0000FFFF); // yellow
constexpr ulvo::TraceColor kError = ulvo::TraceColor(0x000000FF);   // red

QString tr(const char* text) { return QCoreApplication::translate("QObject", text); }

QString escaped(const QString& text) { return text.toHtmlEscaped(); }

} // namespace

Space::Space(const SpaceCreateContext& context, QObject* parent)
    : QObject(parent),
      m_tracer(context.tracer),
      m_name(context.device.name()),
      m_nameDevice(context.device.nameDevice()),
      m_storageFolderName(context.storageFolderName),
      m_storageSuffix(context.storageSuffix),
      m_config(std::make_unique<ProjectConfig>()),
      m_gid(context.device.gid())
{
    // A missing project file is only noted: restoring it would ask the user about a file that is
    // not there, and a space without a project (a test, a tool) works on its defaults.
    const QString projectFile = project::getProjectFileName();
    bool restored = false;
    if (!projectFile.isEmpty() && projectFile.endsWith(ProjectConfig::dotSuffixFileProject(), Qt::CaseInsensitive)
        && QFileInfo(projectFile).isFile()) {
        m_config->setPathFile(projectFile);
        try {
            restored = m_config->restore(false);
        } catch (...) {
            restored = false;
        }
    }
    if (!restored)
        ulvoCritical("phm::Space::Space") << "can't restore project config";
    ulvo::TracerCommonPage::log(QStringLiteral("construct phm::Space. step1..."));
    if (m_tracer)
        m_tracerChangeState = ulvo::TracePagePtr(m_tracer->createPage(10000, QStringLiteral("ChangeState"), nullptr));
    qRegisterMetaType<phm::ModelPtr>("phm::ModelPtr");
    qRegisterMetaType<phm::UniqueId>("UniqueId");
    qRegisterMetaType<phm::Model*>("phm::Model*");
    qRegisterMetaTypeStreamOperators<phm::UniqueId>("UniqueId");
    connect(this, &Space::_signalCreateModel, this, &Space::_slotCreateModel, Qt::QueuedConnection);
    connect(this, &Space::_signalSetCurrentModel, this, &Space::_slotSetCurrentModel, Qt::QueuedConnection);
    connect(this, &Space::_signalDeleteModel, this, &Space::_slotDeleteModel, Qt::QueuedConnection);
    EmptyModel::init();
}

Space::~Space()
{
    ulvo::TracerCommonPage::log(QStringLiteral("destructor phm::Space. step 1."));
    m_currentModel = nullptr;
    const ModelVector roots = m_children;
    roots.Destroy(false);
    m_children.clear();
    ulvo::TracerCommonPage::log(QStringLiteral("destructor phm::Space. step 2."));
    ulvo::TracerCommonPage::log(QStringLiteral("destructor phm::Space. step 3."));
    ulvo::TracerCommonPage::log(QStringLiteral("destructor phm::Space. step 5."));
    EmptyModel::uninit();
    ulvo::TracerCommonPage::log(QString::fromUtf8("destructor phm::Space. выполнено..."));
}

QString Space::getRegEntry() const
{
    return getPathRegistryProject() + QStringLiteral("\\CLSID_%1\\GID_%2").arg(m_nameDevice, m_gid.toString());
}

namespace {
void writeDefaultValue(const QString& subKey, const QString& value)
{
    const QByteArray key = TextCodecWindows1251::instance()->fromUnicode(subKey);
    const QByteArray text = TextCodecWindows1251::instance()->fromUnicode(value);
    HKEY handle = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, key.constData(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE,
                        nullptr, &handle, nullptr)
        != ERROR_SUCCESS)
        return;
    RegSetValueExA(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.constData()), DWORD(text.size() + 1));
    RegCloseKey(handle);
}
} // namespace

void Space::registerAssociateFileSuffics(const QString& executable, int iconIndex) const
{
    registerAssociateFileSuffics(executable, m_nameDevice, m_storageSuffix, iconIndex);
}

void Space::registerAssociateFileSuffics(const QString& executable, const QString& deviceName, const QString& suffix,
                                         int iconIndex)
{
    const QString cls = QStringLiteral("Norvane.%1").arg(suffix);
    const QString program =
        QDir::toNativeSeparators(QCoreApplication::applicationDirPath()) + QDir::separator() + executable;
    writeDefaultValue(QStringLiteral("Software\\Classes\\") + cls,
                      QString::fromUtf8("Тывела.%1 (.%2)").arg(deviceName, suffix));
    writeDefaultValue(QStringLiteral("Software\\Classes\\%1\\DefaultIcon").arg(cls),
                      program + QStringLiteral(",%1").arg(iconIndex));
    // The program's path quoted: a folder with blanks would otherwise open another program.
    writeDefaultValue(QStringLiteral("Software\\Classes\\%1\\shell\\open\\command").arg(cls),
                      QStringLiteral("\"%1\" \"%2\"").arg(program, QStringLiteral("%1")));
    writeDefaultValue(QStringLiteral("Software\\Classes\\.%1").arg(suffix), cls);
}

void Space::setLevelAccess(const LevelAccess& level)
{
    if (level == m_levelAccess)
        return;
    m_levelAccess = level;
    emit levelAccessChanged();
}

void Space::renameModel(const ModelPtr& model, const QString& name)
{
    if (!model)
        return;
    model->setName(name.simplified());
    emit captionChanged();
}

QString Space::getProjectPath() { return project::getProjectPath(); }

QString Space::getAppDataPath()
{
    return QDir::toNativeSeparators(QString::fromStdString(win::commonAppDataFolder())) + QDir::separator()
           + QCoreApplication::organizationName();
}

QString Space::getCaption()
{
    // The settings' accessors throw for a missing setting: an unread file names nothing.
    QString application;
    QString project;
    try {
        application = applicationConfig().applicationName();
    } catch (...) {
    }
    try {
        project = m_config->name();
    } catch (...) {
    }
    QString caption = QStringLiteral("%1. %2. %3").arg(application, project, m_name);
    if (m_currentModel)
        caption += QStringLiteral(" - ") + m_currentModel->absolutePath(QStringLiteral(". "));
    const DescribeStation station = DescribeStation::thisDescribeStation();
    if (station.isValid() && station.name() != project)
        caption += QStringLiteral(" [%1]").arg(station.name());
    caption += QStringLiteral(" [%1]").arg(m_levelAccess.toString());
    return caption;
}

QString Space::getPathStorage() const
{
    // The folder name comes from the viewer; a name that climbs out of the project is not taken.
    QString folder = m_storageFolderName;
    if (folder.isEmpty() || folder == QLatin1String(".") || folder == QLatin1String("..")
        || folder.contains(QLatin1Char('/')) || folder.contains(QLatin1Char('\\')))
        folder = QStringLiteral("_");
    return QDir::toNativeSeparators(projectFolder() + QDir::separator() + folder);
}

QString Space::getPathContent() const
{
    const QString path = QDir::toNativeSeparators(getPathStorage() + QDir::separator() + QStringLiteral(".content"));
    QDir().mkpath(path);
    return path;
}

QString Space::getPathResource() const
{
    const QString path = QDir::toNativeSeparators(getPathStorage() + QDir::separator() + QStringLiteral(".resource"));
    QDir().mkpath(path);
    return path;
}

QString Space::profilePath() const { return getPathStorage() + QDir::separator() + QStringLiteral(".space"); }

void Space::Register(Model* model)
{
    if (model)
        m_register.insert(model->id(), model);
}

void Space::Unregister(Model* model)
{
    if (!model)
        return;
    auto it = m_register.find(model->id());
    if (it != m_register.end() && it.value() == model)
        m_register.erase(it);
    if (m_currentModel == model)
        m_currentModel = nullptr;
}

int Space::countChild() const
{
    int n = 0;
    for (const ModelPtr& root : m_children)
        if (root)
            n += 1 + root->countChild();
    return n;
}

int Space::countComponents() const
{
    int n = 0;
    for (const ModelPtr& root : m_children)
        if (root)
            n += root->countAllComponents();
    return n;
}

void Space::updateState(const StateObject&)
{
    const StateObject sum = m_children.sumState();
    if (sum != m_state) {
        m_state = sum;
        emit stateChanged();
    }
}

void Space::resetBlink()
{
    const bool blink = m_children.sumBlink();
    const unsigned char before = m_state.code();
    const unsigned char after = static_cast<unsigned char>((before & ~0x40) | (blink ? 0x40 : 0));
    if (after != before) {
        m_state = StateObject(CStateObject(after));
        emit stateChanged();
    }
}

void Space::openComponents()
{
    m_needOpenComponents = true;
    m_children.openComponents();
    m_openedComponents = true;
    emit componentsOpened();
}

void Space::setCurrentModel(const ModelPtr& model, bool pushRollback)
{
    if (model.get() == m_currentModel)
        return;
    if (m_currentModel && pushRollback)
        pushRollbackActivate(ModelPtr(m_currentModel));
    if (model)
        while (!m_rollback.empty() && m_rollback.back() == model->id())
            m_rollback.pop_back();
    emit _signalSetCurrentModel(model);
}

void Space::_slotSetCurrentModel(phm::ModelPtr model)
{
    // The model may have been deleted from the space while the switch was queued.
    if (model && (model->space() != this || findModelById(model->id()) != model.get()))
        return;
    Model* prev = m_currentModel;
    if (model.get() == prev)
        return;
    m_currentModel = model.get();
    m_currentId = model ? model->id() : UniqueId();
    if (model)
        if (RootModelPtr root = model->getRoot())
            root->setCurrentModel(model);
    emit currentModelChanged(m_currentModel, prev);
    emit captionChanged();
}

void Space::_slotActivateCurrentObject()
{
    emit currentModelChanged(m_currentModel, nullptr);
    emit captionChanged();
}

bool Space::readProfile(const QString& path, ModelVector& roots, UniqueId& currentId)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (m_tracer)
            m_tracer->trace(QStringLiteral("phm::Space::load()."), tr("Can't open file %1 to read.").arg(path), kError);
        // Before the box: its loop may serve the viewer's close, whose save must not write over
        // the file that was not read.
        m_valid = false;
        richBoxOver(mainWidget(), tr("Can't open file <b>%1</b> to read.").arg(escaped(path)), tr("Error"),
                            MB_OK | MB_ICONERROR);
        return false;
    }
    QDataStream in(&file);
    in.setVersion(17);
    QByteArray head;
    ModelVector read;
    UniqueId current;
    if (persist::readByteArray(in, head) && head == spaceStreamHead()) {
        read.restore(in);
        if (in.status() == QDataStream::Ok)
            persist::readRaw(in, &current, sizeof current);
    } else {
        persist::fail(in, "phm::Space::load", QStringLiteral("not a space profile"));
    }
    if (in.status() != QDataStream::Ok) {
        // Whole or nothing: the partly read trees go, the file stays as it is.
        if (m_tracer)
            m_tracer->trace(QStringLiteral("phm::Space::load()."), tr("File %1 is damaged and was not loaded.").arg(path),
                            kError);
        m_valid = false; // before the box, as above
        richBoxOver(mainWidget(), tr("File <b>%1</b> is damaged and was not loaded.").arg(escaped(path)),
                            tr("Error"), MB_OK | MB_ICONERROR);
        return false;
    }
    roots = read;
    currentId = current;
    return true;
}

void Space::load()
{
    if (m_tracer)
        m_tracer->trace(QStringLiteral("phm::Space::loadFromProfile(). step 1."), kInfo);
    QDir().mkpath(getPathStorage());
    const QString path = profilePath();
    if (QFile::exists(path)) {
        if (QFileInfo(path).size() == 0) {
            if (m_tracer)
                m_tracer->trace(QStringLiteral("phm::Space::load()"), tr("File %1 has zero size").arg(path), kWarning);
            // Before the box: its loop may serve the viewer's close, whose save must not write
            // over the file.
            m_valid = false;
            richBoxOver(mainWidget(),
                        tr("File <b>%1</b> has zero size. To continue press <OK>")
                            .replace(QLatin1String("<OK>"), QLatin1String("&lt;OK&gt;"))
                            .arg(escaped(path)),
                        tr("Error"), MB_OK | MB_ICONWARNING);
        } else {
            ModelVector roots;
            UniqueId current;
            if (readProfile(path, roots, current)) {
                for (const ModelPtr& root : roots)
                    if (root && root->asRootModel())
                        m_children.append(root);
                m_currentId = current;
                m_children.Create(this, nullptr);
            } else {
                m_valid = false;
            }
        }
    } else {
        // No profile yet: a first start, or the first start after the older generation. The
        // profile exists from now on.
        convertLegacyStorage();
    }
    ulvo::TracerCommonPage::info(QStringLiteral("construct phm::Space. update RootModels..."));
    const QList<UpdateModelItem> items = rootModelsForUpdate();
    if (!items.isEmpty()) {
        QString project;
        try {
            project = m_config->name();
        } catch (...) {
        }
        emit progressCaptionChanged(templateGlassCaption(project) + QString::fromUtf8(". Обновление мнемосхем"));
        updateRootModels(items);
    }
    ulvo::TracerCommonPage::info(QString::fromUtf8("construct phm::Space. update RootModels выполнено..."));
    chooseCurrentModel();
    if (m_currentModel)
        QTimer::singleShot(0, this, &Space::_slotActivateCurrentObject);
    QTimer::singleShot(0, this, &Space::opened);
}

void Space::chooseCurrentModel()
{
    m_currentModel = nullptr;
    if (!m_currentId.isNull()) {
        if (Model* model = findModelById(m_currentId))
            m_currentModel = model;
        else
            m_currentId = UniqueId();
    }
    if (m_currentId.isNull() && !m_children.isEmpty() && m_children.first()) {
        Model* first = m_children.first().get();
        m_currentModel = first;
        m_currentId = first->id();
        if (RootModel* root = first->asRootModel())
            root->setCurrentModel(ModelPtr(first));
    }
}

void Space::save() { writeProfile(); }

bool Space::writeProfile()
{
    const QString path = profilePath();
    if (!m_valid) {
        if (m_tracer)
            m_tracer->trace(QStringLiteral("phm::Space::save()."),
                            tr("Saving is not fulfilled because has read errors of file %1.").arg(path), kWarning);
        return false;
    }
    QDir().mkpath(getPathStorage());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (m_tracer)
            m_tracer->trace(QStringLiteral("phm::Space::save()."), tr("Can't open file <b>%1</b> to write.").arg(path),
                            kError);
        return false;
    }
    if (m_tracer)
        m_tracer->trace(QString::fromUtf8("phm::Space::save(). Сохраняю..."), kInfo);
    QElapsedTimer timer;
    timer.start();
    QDataStream out(&file);
    out.setVersion(17);
    out << spaceStreamHead();
    m_children.store(out);
    persist::writeRaw(out, &m_currentId, sizeof m_currentId);
    if (out.status() != QDataStream::Ok || !file.commit()) {
        if (m_tracer)
            m_tracer->trace(QStringLiteral("phm::Space::save()."), tr("Can't open file <b>%1</b> to write.").arg(path),
                            kError);
        return false;
    }
    if (m_tracer)
        m_tracer->trace(QString::fromUtf8("phm::Space::save(). Сохранение выполнено за %1 сек.")
                            .arg(double(timer.elapsed()) / 1000.0, 0, 'g', 6),
                        kInfo);
    return true;
}

} // namespace PHM_GENERATION
} // namespace phm
