#pragma once
// phm::CDlgChoosePhModel: the models of one space as a tree, from which the user picks one
// (Space::chooseModel). The dialog opens on the model focused when it was last closed on this
// space (the value "IdFocusedModel" below the space's registry entry, "\Custom\DlgChoosePhModel"),
// else on the caller's model; it comes back at the size it was closed at ("dialog_0111_cx" and
// "dialog_0111_cy" in "\Custom"). OK, Cancel and a double click on an item remember the focused
// model; OK and the double click answer it. GUI thread only; the space must not change while the
// dialog runs.
#include "modelspace/schemespace_api.h"
#include "modelspace_mfc/dialogs/sizememory.h"

#include <QDialog>

class QTreeWidget;
class QTreeWidgetItem;

namespace phm {
inline namespace PHM_GENERATION {

class Model;
class Space;

class SCHEMESPACE_API CDlgChoosePhModel : public QDialog {
    Q_OBJECT
public:
    static constexpr int IDD = 111;

    CDlgChoosePhModel(const QString& title, Space* space, Model* focused, QWidget* parent);
    ~CDlgChoosePhModel() override;

    // The model of the selected item (at first the remembered or the caller's model), or null.
    Model* focusedModel() const { return m_focused; }
    QTreeWidget* tree() const { return m_tree; }

    void accept() override;
    void reject() override;

private:
    void fill(QTreeWidgetItem* parentItem, Model* model);
    void saveFocused() const;

    Space* m_space;
    Model* m_focused;
    QTreeWidget* m_tree;
    WTL::CDialogResizePersist m_size;
};

} // namespace PHM_GENERATION
} // namespace phm
