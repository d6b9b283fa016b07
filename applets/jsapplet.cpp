#include "applets/jsapplet.h"

#include "applets/appletcalls.h"
#include "applets/appletmanifest.h"
#include "applets/appletweb.h"
#include "applets/appletwindow.h"
#include "applets/jssystem.h"
#include "applets/localhttpgate.h"
#include "core/plugin/contextjump.h"
#include "core/plugin/managerparameterinterface.h"
#include "core/plugin/qpropertyparameterinterface.h"
#include "core/types/stringconvert.h"
#include "platform/ui/icons.h"
#include "runtime/basetypes/timeulvo.h"
#include "runtime/environment/projectenv.h"
#include "runtime/report.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QImage>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <cstring>

namespace {

const ulvo::TraceColor kFailureColor = static_cast<ulvo::TraceColor>(0x00807FFF); // RGB(255, 127, 128)

QString fromCp1251(const char* text)
{
    if (!text || std::strcmp(text, "NULL") == 0)
        return QString();
    return TextCodecWindows1251::instance()->toUnicode(text, -1);
}

QByteArray toCp1251(const QString& text) { return TextCodecWindows1251::instance()->fromUnicode(text); }

void reportError(const char* utf8)
{
    ReportUlvoError(toCp1251(QString::fromUtf8(utf8)).constData(), toCp1251(QStringLiteral("Ошибка")).constData(), 7);
}

using DeviceOscillograph = ulvocore::DeviceInterfaceEnumT<OscillographInterface, OscillographInterface::kId>;

} // namespace

JsApplet::JsApplet(QObject* parent) : IApplet(parent) {}

JsApplet::~JsApplet() { emit finished(); }

QString JsApplet::arg() const { return m_window ? m_window->argument() : QString(); }

void JsApplet::setArg(const QString& arg)
{
    if (m_window)
        m_window->setArgument(arg);
    else
        emit argChanged();
}

void JsApplet::traceFailure(const QString& text, const QString& text2) const
{
    if (m_window)
        m_window->trace(text, text2, kFailureColor);
}

bool JsApplet::load(const QString& app)
{
    if (!m_window)
        return false;
    const applets::Folders& folders = m_window->host()->folders();
    m_manifest = applets::readManifest(app, folders);
    if (m_manifest.isEmpty()) {
        const QString failure = QStringLiteral("manifest.json - file read failure!");
        const QString html = QStringLiteral("<h1>%1</h1><div style='color:#f00'>%2<div>").arg(app.toHtmlEscaped(), failure);
        if (m_window->appletPage())
            m_window->appletPage()->showOwnHtml(html);
        traceFailure(failure);
        return false;
    }
    m_folder = m_manifest.value(QStringLiteral("path")).toString();
    m_window->system()->setAppletFolder(m_folder);

    m_title = m_manifest.value(QStringLiteral("name")).toString();
    if (m_title.isEmpty())
        m_title = app;
    else if (ulvo::ITracePage* page = m_window->page())
        page->setName(m_title);
    m_window->setWindowTitle(QStringLiteral("%1. %2. %3")
                                 .arg(fromCp1251(solution::GetName()), fromCp1251(project::GetName()), m_title));

    const QString icon = m_manifest.value(QStringLiteral("icon")).toString();
    if (!icon.isEmpty()) {
        // Its 16 x 16 picture marks the window's trace page (the page keeps a copy).
        const QImage picture(m_folder + icon);
        ulvo::ITracePage* page = m_window->page();
        if (page && !picture.isNull()) {
            HICON handle = win::createIcon(picture.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            page->setIcon(handle);
            DestroyIcon(handle);
        }
    }

    const QJsonObject window = m_manifest.value(QStringLiteral("window")).toObject();
    if (!window.isEmpty())
        applets::applyWindow(*m_window, window);

    const QJsonValue injection = m_manifest.value(QStringLiteral("injection"));
    if (injection.isString() || injection.isObject())
        m_injection = applets::injectionOf(injection);

    const QJsonValue settings = m_manifest.value(QStringLiteral("settings"));
    if (settings.isObject())
        m_settings = settings.toObject().toVariantMap();

    const QString main = applets::mainPage(m_manifest);
    LocalHttpGate* gate = m_window->host()->gate();
    if (gate) {
        const QUrl start = gate->pageUrl(app, main);
        m_window->prepareScripts(start);
        m_window->webView()->load(start);
    }
    return true;
}

void JsApplet::inject(const QString& address)
{
    if (!m_window || m_injection.isEmpty() || !m_window->appletPage())
        return;
    AppletProfiles::inject(m_window->appletPage()->profile(), applets::scriptsFor(address, m_injection, m_folder));
}

QString JsApplet::aboutText() const
{
    if (!m_window)
        return applets::aboutText(QJsonObject(), m_title);
    return applets::aboutText(applets::readManifest(m_folder, m_window->host()->folders()), m_title);
}

void JsApplet::windowPos(int x, int y)
{
    if (m_window)
        m_window->move(x, y);
}

QVariantMap JsApplet::windowPos() const
{
    if (!m_window)
        return {};
    return {{QStringLiteral("x"), m_window->x()}, {QStringLiteral("y"), m_window->y()}};
}

void JsApplet::windowSize(int width, int height)
{
    if (m_window)
        m_window->resize(width, height);
}

QVariantMap JsApplet::windowSize() const
{
    if (!m_window)
        return {};
    return {{QStringLiteral("width"), m_window->width()}, {QStringLiteral("height"), m_window->height()}};
}

void JsApplet::executeApplet(const QString& app, const QString& arg, bool newInstance)
{
    DeviceAppletService service;
    if (!service.enumerate()) {
        reportError("Отсутствует сервис Applet!");
        return;
    }
    if (service.count() > 1) {
        reportError("Работа с множеством экземпляров сервиса Applet не поддерживается!");
        return;
    }
    if (IDeviceApplet* host = service.at(0))
        host->executeApplet(app, arg, newInstance);
}

void JsApplet::about()
{
    if (m_window)
        QMetaObject::invokeMethod(m_window, "actionAbout", Qt::QueuedConnection);
}

QVariantList JsApplet::findApplets() const
{
    return m_window ? applets::listApplets(m_window->host()->folders()) : QVariantList();
}

void JsApplet::close()
{
    // Queued: the window must not go while the channel is still delivering this call.
    if (m_window)
        QMetaObject::invokeMethod(m_window, "close", Qt::QueuedConnection);
}

void JsApplet::sendResult(const QString& result) { emit this->result(result); }

QString JsApplet::windowState() const
{
    return applets::windowStatesText(m_window ? m_window->windowState() : Qt::WindowNoState);
}

void JsApplet::windowState(const QString& state)
{
    bool ok = false;
    const Qt::WindowStates states = applets::windowStatesFromText(state, &ok);
    // A text that names no flag is ignored rather than setting every flag.
    if (ok && m_window)
        m_window->setWindowState(states);
}

void JsApplet::execute(const QString& executeFile, const QString& arg)
{
    if (QFileInfo(executeFile).isAbsolute() && !QFileInfo::exists(executeFile)) {
        traceFailure(QStringLiteral("not found:"), executeFile);
        return;
    }
    const QString program = applets::programOf(executeFile, m_folder, QCoreApplication::applicationDirPath());
    if (!applets::startProgram(program, arg))
        traceFailure(QStringLiteral("execute filed:"), QStringLiteral("%1 %2").arg(program, arg));
}

void JsApplet::execute(const QString& executeFile) { execute(executeFile, QString()); }

QStringList JsApplet::ManagerParameter(const QString& filter)
{
    ManagerParameterInterface* picker = ManagerParameterPlugin::load();
    if (!picker)
        return {};
    const QList<DescribeParameter> chosen =
        picker->selectParameters(applets::pickerScope(filter), nullptr, m_window ? m_window->webView() : nullptr);
    QStringList ids;
    for (const DescribeParameter& parameter : chosen)
        ids << parameter.gid().toString();
    return ids;
}

void JsApplet::PropertyParameter(const QString& gid)
{
    PropertyParameterInterface* explorer = PropertyParameterPlugin::load();
    if (!explorer)
        return;
    const DescribeParameter parameter = DescribeParameter::find(GID_Par(gid));
    if (parameter.isValid())
        explorer->showProperty(parameter, m_window ? m_window->webView() : nullptr);
}

void JsApplet::Oscillograph(const QString& gids, const QString& path, int rangeMimutes)
{
    ContextJump jump;
    const QByteArray text = toCp1251(path);
    jump.text = CString(text.constData(), text.size());
    for (const QString& item : applets::distinctItems(gids)) {
        const DescribeParameter parameter = DescribeParameter::find(GID_Par(item));
        if (!parameter.isValid())
            continue;
        bool known = false;
        for (const DescribeParameter& taken : qAsConst(jump.parameters))
            known = known || taken.gid() == parameter.gid();
        if (!known)
            jump.parameters.append(parameter);
    }
    const LONGLONG now = CTimeUlvo::GetServerTime();
    jump.range.m_Begin.m_Ticks = now - LONGLONG(rangeMimutes) * CTimeUlvoBase::Min;
    jump.range.m_End.m_Ticks = now;

    DeviceOscillograph oscillographs;
    if (!oscillographs.enumerate()) {
        reportError("Не возможно запустить <Oscillograph>!");
        return;
    }
    for (int i = 0; i < oscillographs.count(); ++i)
        if (OscillographInterface* scope = oscillographs.at(i))
            scope->jump(jump);
}
