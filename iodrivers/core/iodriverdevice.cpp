/*
 * Builds the device's complexes when it opens and takes them down when it closes, reporting each
 * stage on the common trace page. m_complexes is the only state: it is null while the device is
 * closed, and after an opening that found the retired local value.
 */
#include "iodrivers/core/iodriverdevice.h"

#include "iodrivers/core/iolists.h"
#include "iodrivers/core/tracecolors.h"

#include "core/types/stringconvert.h"
#include "core/plugin/coreplugin.h"
#include "tracing/tracer.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>
#include <QtDebug>

IoDriverDevice::IoDriverDevice(CorePlugin* plugin) : CoreDeviceThread(plugin)
{
    qInfo().noquote() << clsid() << "IoDriverDevice::IoDriverDevice()";
}

IoDriverDevice::~IoDriverDevice()
{
    qInfo().noquote() << clsid() << "IoDriverDevice::~IoDriverDevice()";
    // After close() the pointer is null and this does nothing; otherwise it frees the list of a
    // device that was not closed.
    delete m_complexes;
    m_complexes = nullptr;
}

void IoDriverDevice::open()
{
    CoreDeviceThread::open();
    qInfo().noquote() << clsid() << "IoDriverDevice::open()";
    ulvo::TracerCommonPage::info(QStringLiteral("I/O driver %1 запускается...").arg(clsid()));

    CString value("?");
    // The name is looked up as Windows-1251 bytes; its UTF-8 bytes would make a different key.
    const QByteArray key = TextCodecWindows1251::instance()->fromUnicode(QStringLiteral("Комплекс"));
    if (plugin() && plugin()->GetLocalValue(CString(key.constData()), value)) {
        iotrace::warning(tracer(), QStringLiteral("Устаревшая схема связи с комплексом, перейдите на новую схему!"));
    } else {
        delete m_complexes;
        m_complexes = new IoComplexList(this);
        m_complexes->create(this);
    }
    ulvo::TracerCommonPage::info(QStringLiteral("I/O driver %1 запущен.").arg(clsid()));
}

void IoDriverDevice::close()
{
    qInfo().noquote() << clsid() << "IoDriverDevice::close()";
    qDebug().noquote() << "I/O driver" << clsid() << "stopping...";
    ulvo::TracerCommonPage::info(QStringLiteral("I/O driver %1 останавливается...").arg(clsid()));
    if (m_complexes) {
        m_complexes->clear();
        delete m_complexes;
        m_complexes = nullptr;
    }
    // Deferred deletions and queued calls of the torn-down objects run now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A thread without an event dispatcher gives null, and then only the deferred deletions above
    // are carried out.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(QThread::currentThread()))
        dispatcher->processEvents(QEventLoop::AllEvents);
    qDebug().noquote() << "I/O driver" << clsid() << "stop...";
    ulvo::TracerCommonPage::info(QStringLiteral("I/O driver %1 остановлен.").arg(clsid()));
    // The base closes last, mirroring open(), where it comes first.
    CoreDeviceThread::close();
}
