#pragma once
// The loader's main window as the engineer sees it: a Qt window of the GUI thread that shows the
// main frame of the device thread (its menu 128 with the Tools sub-menu, caption, shown state,
// status texts) and the form page (FormWidget: paths, log, progress), fed by queued calls from
// the device thread (apply). What the engineer does goes back without waiting: menu and tool-bar
// commands as WM_COMMAND to the frame's window, a highlighted item as WM_MENUSELECT (its prompt),
// a closed menu as WM_MENUSELECT with 0xFFFF; how the window is shown as WM_SHOWWINDOW and
// WM_SIZE (1: minimised), as a window would hear them; the close box as WM_CLOSE (the owner
// decides); the form's edits and "..." buttons through the callbacks, which the frame turns into
// calls on the device thread.
//
// GUI thread only.
#include "sheet_loader_mfc/frame/devicepart.h"

#include <QMainWindow>
#include <QStringList>

class QLabel;
class QMenu;

namespace sheetloader {

class FormWidget;
struct FormState;

class MainWindow : public QMainWindow {
public:
    // "Сохранить в файле" and "Прочитать из файла" on the tool bar (19023).
    static constexpr unsigned kCommandExport = 32781;
    static constexpr unsigned kCommandLoad = 32782;

    MainWindow(HWND frame, QWidget* parent = nullptr);
    ~MainWindow() override;

    void apply(const DeviceFramePart::View& view, const QStringList& status);
    void applyForm(const FormState& state);

    FormWidget* form() const { return m_form; }
    QLabel* statusPane(int index) const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void post(UINT message, WPARAM wParam) const;
    void rebuildMenu(const deviceaids::MenuBar& menu);

    HWND m_frame;
    FormWidget* m_form;
    std::vector<QLabel*> m_panes;
    std::vector<QMenu*> m_menus;
    QStringList m_menuShown; // the menu last built, to rebuild only on a change
    bool m_following = false; // a change made to follow the device thread is not reported back
};

} // namespace sheetloader
