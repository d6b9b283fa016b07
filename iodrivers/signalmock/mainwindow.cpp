#include "iodrivers/signalmock/mainwindow.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QSocketNotifier>
#include <QTableWidget>
#include <QVBoxLayout>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace signalmock {

namespace {

int g_pipe[2] = {-1, -1};

void onTerminate(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
}

QList<QPointer<QWidget>>& windowsToClose()
{
    static QList<QPointer<QWidget>> windows;
    return windows;
}

} // namespace

void closeOnTerminate(QWidget* window)
{
    static QSocketNotifier* notifier = nullptr;
    if (!notifier) {
        struct sigaction current {};
        if (::sigaction(SIGTERM, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0
            || current.sa_handler != SIG_DFL)
            return;
        if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read);
        QObject::connect(notifier, &QSocketNotifier::activated, [] {
            char buffer[16];
            while (::read(g_pipe[0], buffer, sizeof buffer) > 0) {
            }
            for (const QPointer<QWidget>& w : windowsToClose())
                if (w)
                    w->close();
        });
        struct sigaction action {};
        action.sa_handler = &onTerminate;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGTERM, &action, nullptr);
    }
    windowsToClose().append(window);
}

MainWindow::MainWindow(Simulation* simulation, QWidget* parent)
    : QMainWindow(parent), m_simulation(simulation), m_table(new QTableWidget(this)), m_stopped(new QLabel(this))
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("MainWindow"));
    resize(778, 575);
    setProperty("sizeGripEnabled", true);
    setAttribute(Qt::WA_AlwaysShowToolTips);
    setWindowTitle(tr("Signal Mock"));
    m_simulation->setParent(this);
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->addWidget(m_stopped);
    layout->addWidget(m_table);
    setCentralWidget(central);
    m_table->setColumnCount(2);
    m_table->setHorizontalHeaderLabels({tr("Вход"), tr("Значение")});
    m_table->horizontalHeader()->setStretchLastSection(true);
    connect(m_simulation, &Simulation::changed, this, &MainWindow::refresh);
    showMinimized();
    m_simulation->start();
    refresh();
}

MainWindow::~MainWindow() = default;

void MainWindow::refresh()
{
    m_stopped->setText(tr("Остановлено драйверов: %1").arg(m_simulation->stoppedDevices().size()));
    const auto& sources = m_simulation->sources();
    m_table->setRowCount(sources.size());
    for (int i = 0; i < sources.size(); ++i) {
        auto set = [&](int column, const QString& text) {
            QTableWidgetItem* item = m_table->item(i, column);
            if (!item)
                m_table->setItem(i, column, item = new QTableWidgetItem);
            item->setText(text);
        };
        set(0, sources[i]->input().toString());
        set(1, sources[i]->lastText());
    }
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
    m_simulation->restore();
    deleteLater();
}

} // namespace signalmock
