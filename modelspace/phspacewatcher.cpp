/*
 * Forwards four progress signals of a space to a glass overlay, from construction to destruction.
 * The stored connection handles are what the destructor uses to cut exactly these links and no
 * others of the same two objects.
 */
#include "modelspace/phspacewatcher.h"
#include "modelspace/phbox_p.h"

#include "modelspace/phspace.h"
#include "platform/ui/messagebox.h"
#include "widgets/small/glasswidget.h"

#include <QCoreApplication>

PhSpaceWatcher::PhSpaceWatcher(phm::Space* space, GlassWidget* overlay) : m_space(space), m_overlay(overlay)
{
    // With either pointer null nothing is connected, and the destructor then disconnects empty
    // handles, which does nothing.
    if (!m_space || !m_overlay)
        return;
    // The lambdas capture these local copies, so they do not depend on the watcher object itself.
    GlassWidget* glass = m_overlay;
    phm::Space* watched = m_space;
    m_caption = QObject::connect(
        watched, &phm::Space::progressCaptionChanged, glass,
        [glass](const QString& caption) { glass->setCaption(caption, QString()); }, Qt::DirectConnection);
    m_operation = QObject::connect(watched, &phm::Space::progressOperationChanged, glass,
                                   qOverload<const QString&>(&GlassWidget::setMessage), Qt::AutoConnection);
    m_subOperation = QObject::connect(watched, &phm::Space::progressSubOperationChanged, glass,
                                      &GlassWidget::setSubMessage, Qt::AutoConnection);
    m_error = QObject::connect(
        watched, &phm::Space::progressErrorChanged, glass,
        [glass, watched](const QString& text) {
            // Clears the progress text before the box opens over the main widget.
            glass->hideMessage();
            phm::richBoxOver(watched->mainWidget(), text, QCoreApplication::applicationName(), MB_OK | MB_ICONERROR);
        },
        Qt::DirectConnection);
}

PhSpaceWatcher::~PhSpaceWatcher()
{
    QObject::disconnect(m_caption);
    QObject::disconnect(m_operation);
    QObject::disconnect(m_subOperation);
    QObject::disconnect(m_error);
}
