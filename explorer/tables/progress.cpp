#include "explorer/tables/progress_p.h"

#include "explorer/shell/mainwindow.h"

#include <QCoreApplication>
#include <QProgressBar>

#include <limits>

RecordProgress::RecordProgress(const QString& title, const QString& format, int count)
    : m_dialog(MainWindow::instance(),
               Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint)
{
    m_dialog.setWindowTitle(title);
    m_dialog.setCancelButtonText(QCoreApplication::translate("BaseDescribeModel", "Break"));
    m_dialog.setAutoClose(false);
    m_dialog.setAutoReset(false);
    // Shown at once for more than 9 records, never for fewer (setValue would show it later).
    m_dialog.setMinimumDuration(count > 9 ? 0 : std::numeric_limits<int>::max());
    auto* bar = new QProgressBar(&m_dialog);
    bar->setAlignment(Qt::AlignCenter);
    bar->setFormat(format);
    m_dialog.setBar(bar);
    m_dialog.setRange(0, count);
    m_dialog.setValue(0);
    if (count > 9)
        m_dialog.show();
    else
        m_dialog.hide();
}

RecordProgress::~RecordProgress() { m_dialog.close(); }

bool RecordProgress::next(const QString& name)
{
    if (m_dialog.wasCanceled())
        return false;
    m_dialog.setLabelText(name);
    return true;
}

void RecordProgress::done()
{
    m_dialog.setValue(++m_done);
    QCoreApplication::processEvents();
}
