#pragma once
// DialogCustomizeHardwareTyvela: the explorer's window for the diagnostic and meter parameters of
// the own station's I/O drivers. It shows the supervision tree (ModelHadrware) through the shared
// sort-filter proxy; the engineer ticks devices, complexes, modules and meters, binds a parameter
// by hand in the third column of a ticked row, or presses Customize to have every ticked node's
// parameter made, named, filed and archived (ModelHadrware::customizeAll). Every change is
// committed at once; the dialog has only a Close button (which rejects it).
//
// Customize stays disabled until the model has filed the drivers (never on a station without I/O
// drivers). During a run the tree and the button are disabled (the run serves events while it
// waits for new records), and enabled again when it ends, whatever happened. GUI thread only.
#include <QDialog>

#include <memory>

class ModelHadrware;
class SortFilterProxyModel;
class QPushButton;
class QTreeView;

namespace Ui {
class DialogCustomizeHardwareTyvela;
}

class DialogCustomizeHardwareTyvela : public QDialog {
    Q_OBJECT
public:
    explicit DialogCustomizeHardwareTyvela(QWidget* parent = nullptr);
    ~DialogCustomizeHardwareTyvela() override;

    ModelHadrware* modelHardware() const { return m_modelHardware; }
    SortFilterProxyModel* proxyModel() const { return m_proxyModel; }
    QTreeView* treeView() const;
    QPushButton* buttonCustomize() const;
    bool isInitialized() const { return m_initialized; }

private:
    void ready();
    void customize();

    std::unique_ptr<Ui::DialogCustomizeHardwareTyvela> m_ui;
    bool m_initialized = false;
    ModelHadrware* m_modelHardware = nullptr;
    SortFilterProxyModel* m_proxyModel = nullptr;
};
