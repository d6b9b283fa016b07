#include "sheet_loader_mfc/frame/mainwindow.h"

#include "platform/mfc/qcodepage.h"
#include "platform/winmsg/winmsg.h"
#include "sheet_loader_mfc/frame/formpage.h"
#include "sheet_loader_mfc/frame/formwidget.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>

namespace sheetloader {

namespace {

QString qt(const CString& text) { return cp1251::toQString(text.view()); }

// The menu as text, to see whether it changed.
QStringList describe(const deviceaids::MenuBar& menu)
{
    QStringList lines;
    for (const auto& popup : menu.popups) {
        lines << QStringLiteral("P%1 %2").arg(popup.enabled).arg(qt(popup.text));
        for (const auto& item : popup.items)
            lines << (item.separator ? QStringLiteral("-")
                                     : QStringLiteral("I%1 %2 %3").arg(item.id).arg(item.enabled).arg(qt(item.text)));
    }
    return lines;
}

constexpr WPARAM kSizeMinimized = 1;
constexpr WPARAM kSizeRestored = 0;

} // namespace

MainWindow::MainWindow(HWND frame, QWidget* parent) : QMainWindow(parent), m_frame(frame), m_form(new FormWidget(this))
{
    setObjectName(QStringLiteral("sheetLoaderMainFrame"));
    setCentralWidget(m_form);
    QToolBar* tools = addToolBar(QString());
    tools->setObjectName(QStringLiteral("toolBar19023"));
    tools->setMovable(false);
    const struct {
        unsigned id;
        const char* text;
    } buttons[] = {{kCommandExport, "Сохранить в файле"}, {kCommandLoad, "Прочитать из файла"}};
    for (const auto& button : buttons) {
        QAction* action = tools->addAction(QString::fromUtf8(button.text));
        action->setObjectName(QStringLiteral("command%1").arg(button.id));
        action->setToolTip(QString::fromUtf8(button.text));
        const unsigned id = button.id;
        connect(action, &QAction::triggered, this, [this, id] { post(WM_COMMAND, id); });
    }
    statusBar()->setSizeGripEnabled(false);
    resize(640, 420);
}

MainWindow::~MainWindow() = default;

QLabel* MainWindow::statusPane(int index) const
{
    return index >= 0 && static_cast<std::size_t>(index) < m_panes.size() ? m_panes[static_cast<std::size_t>(index)]
                                                                          : nullptr;
}

void MainWindow::post(UINT message, WPARAM wParam) const
{
    if (m_frame)
        PostMessageA(m_frame, message, wParam, 0);
}

void MainWindow::rebuildMenu(const deviceaids::MenuBar& menu)
{
    const QStringList shown = describe(menu);
    if (shown == m_menuShown)
        return;
    m_menuShown = shown;
    menuBar()->clear();
    // The menu bar keeps the pop-ups it made: they go with their actions.
    for (QMenu* old : m_menus)
        delete old;
    m_menus.clear();
    for (const auto& popup : menu.popups) {
        QMenu* sub = menuBar()->addMenu(qt(popup.text));
        m_menus.push_back(sub);
        // The menu closed: the status bar shows its panes again.
        connect(sub, &QMenu::aboutToHide, this, [this] { post(WM_MENUSELECT, WPARAM(0xFFFF) << 16); });
        sub->menuAction()->setEnabled(popup.enabled);
        for (const auto& item : popup.items) {
            if (item.separator) {
                sub->addSeparator();
                continue;
            }
            QAction* action = sub->addAction(qt(item.text));
            action->setObjectName(QStringLiteral("command%1").arg(item.id));
            action->setEnabled(item.enabled);
            const unsigned id = item.id;
            connect(action, &QAction::triggered, this, [this, id] { post(WM_COMMAND, id); });
            // Highlighted: its prompt in the status bar.
            connect(action, &QAction::hovered, this, [this, id] { post(WM_MENUSELECT, id); });
        }
    }
}

void MainWindow::apply(const DeviceFramePart::View& view, const QStringList& status)
{
    rebuildMenu(view.menu);
    setWindowTitle(qt(view.title));
    while (m_panes.size() < static_cast<std::size_t>(status.size())) {
        auto* pane = new QLabel(this);
        pane->setObjectName(QStringLiteral("statusPane%1").arg(m_panes.size()));
        if (m_panes.empty())
            statusBar()->addWidget(pane, 1);
        else
            statusBar()->addPermanentWidget(pane);
        m_panes.push_back(pane);
    }
    for (int i = 0; i < status.size(); ++i)
        m_panes[static_cast<std::size_t>(i)]->setText(status[i]);

    m_following = true;
    if (!view.visible)
        hide();
    else if (view.minimised && !isMinimized())
        showMinimized();
    else if (!view.minimised && (isMinimized() || !isVisible()))
        showNormal();
    m_following = false;
}

void MainWindow::applyForm(const FormState& state)
{
    m_form->apply(state);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // The owner decides; the window goes when the device closes the frame.
    event->ignore();
    post(WM_CLOSE, 0);
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!m_following)
        post(WM_SHOWWINDOW, 1);
}

void MainWindow::hideEvent(QHideEvent* event)
{
    QMainWindow::hideEvent(event);
    if (!m_following)
        post(WM_SHOWWINDOW, 0);
}

void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && !m_following)
        post(WM_SIZE, isMinimized() ? kSizeMinimized : kSizeRestored);
}

} // namespace sheetloader
