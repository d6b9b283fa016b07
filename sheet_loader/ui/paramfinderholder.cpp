#include "sheet_loader/ui/paramfinderholder.h"

#include "core/types/stringconvert.h"
#include "runtime/report.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

namespace {
void reportError(const char* text)
{
    const QByteArray local = TextCodecWindows1251::instance()->fromUnicode(QString::fromUtf8(text));
    const QByteArray caption = TextCodecWindows1251::instance()->fromUnicode(QStringLiteral("Ошибка"));
    ReportUlvoError(local.constData(), caption.constData(), 7);
}
} // namespace

ParamFinderHolder::ParamFinderHolder(IOwnerIUDevice* owner) : m_owner(owner), m_thread(QThread::currentThread()) {}

ParamFinderHolder::~ParamFinderHolder()
{
    // No callback reaches this holder once Close has returned.
    if (IParamFinder* finder = m_finder.exchange(nullptr))
        finder->Close();
}

const DescribeParameterContainer& ParamFinderHolder::exec(int flags)
{
    const int setup = wizardFlags(flags);
    if (IParamFinder* finder = m_finder.load()) {
        finder->Setup(setup, nullptr, 0);
    } else {
        DeviceParamFinder devices;
        devices.setOwner(m_owner);
        devices.enumerate();
        if (devices.devices().empty() || !devices.devices().front().jumper) {
            reportError("Отсутствует сервис <Волшебник>!");
        } else {
            IParamFinder* opened = devices.devices().front().jumper->Create(this);
            if (!opened)
                reportError("Ошибка создания интефейса IParamFinder!");
            else {
                m_finder = opened;
                opened->Setup(setup, nullptr, 0);
            }
        }
    }
    // The caller's thread serves its messages and events (its mailbox through Qt's dispatcher)
    // and sleeps between them, until the link has ended.
    while (m_finder.load()) {
        QCoreApplication::sendPostedEvents(this);
        if (!m_finder.load())
            break;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents, 100);
    }
    // Anything the wizard posted before its end is taken now.
    QCoreApplication::sendPostedEvents(this);
    return m_result;
}

void ParamFinderHolder::OnClosed()
{
    // Nothing is posted to the holder here: once the link is cleared the caller's loop may end
    // and the holder go at any moment. Its thread's dispatcher, which outlives it, is woken.
    m_finder = nullptr;
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(m_thread))
        dispatcher->wakeUp();
}

void ParamFinderHolder::OnSelectionChanged(DescribeParameterContainer* selection)
{
    // Selection reports are never asked for; one that comes anyway is freed.
    delete selection;
}

void ParamFinderHolder::OnParametersChosen(DescribeParameterContainer* chosen)
{
    QMetaObject::invokeMethod(this, "chosen", Qt::QueuedConnection, Q_ARG(void*, chosen));
}

void ParamFinderHolder::chosen(void* container)
{
    auto* record = static_cast<DescribeParameterContainer*>(container);
    m_result = *record;
    delete record;
    if (IParamFinder* finder = m_finder.exchange(nullptr))
        finder->Close();
}
