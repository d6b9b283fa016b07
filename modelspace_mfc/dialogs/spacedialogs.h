#pragma once
// The dialogs of the space: creating a model (109), choosing a picture (108), choosing a model
// (111, its size and last focused model kept below the space's registry entry), the model's
// property page (110) and choosing parameters (127, its size kept the same way). GUI thread only;
// the space runs them there and waits (spacedialogs.cpp).
#include "modelspace_mfc/model/model.h"

#include <QDialog>

class DescribeParameterContainer;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;
class QTreeWidget;

PHM_BEGIN_NAMESPACE

class Space;

// "Создание модели": the name (OK only while it is not empty) and the picture.
class PHM_API CreateModelDialog : public QDialog {
public:
    CreateModelDialog(const ModelProperty& property, QWidget* parent = nullptr);
    const ModelProperty& property() const { return m_property; }
    QLineEdit* nameEdit() const { return m_name; }
    QPushButton* okButton() const { return m_ok; }
    QToolButton* imageButton() const { return m_image; }

private:
    ModelProperty m_property;
    QLineEdit* m_name;
    QToolButton* m_image;
    QPushButton* m_ok;
};

// "Выбор значка": one icon per model picture; the chosen index, -1 when none is selected.
class PHM_API ChooseImageDialog : public QDialog {
public:
    ChooseImageDialog(int current, QWidget* parent = nullptr);
    int image() const;
    QListWidget* list() const { return m_list; }

private:
    QListWidget* m_list;
};

// "Выбор модели": the space's models as a tree; the focused model when it closes ("IdFocusedModel"
// and the size are stored under the space's registry entry followed by "\Custom").
class PHM_API ChooseModelDialog : public QDialog {
public:
    ChooseModelDialog(Space* space, QWidget* parent = nullptr);
    ~ChooseModelDialog() override;
    Model* focused() const { return m_focused; }
    QTreeWidget* tree() const { return m_tree; }
    void done(int result) override;

private:
    void storeFocused();
    Space* m_space;
    Model* m_focused = nullptr;
    QTreeWidget* m_tree;
    struct Memory;
    Memory* m_memory;
};

// "Главная": the model's name and picture. The space executes a CmdModelChangeProperty with the
// edited property after OK, on its own thread.
class PHM_API ModelPropertyDialog : public QDialog {
public:
    ModelPropertyDialog(Model* model, QWidget* parent = nullptr);
    QLineEdit* nameEdit() const { return m_name; }
    QToolButton* imageButton() const { return m_image; }
    void setImage(int image);
    // The property as edited (the short name as the model has it).
    ModelProperty edited() const;

private:
    SmartPtr<Model> m_model;
    ModelProperty m_property;
    QLineEdit* m_name;
    QLineEdit* m_shortName;
    QToolButton* m_image;
};

// "Выбор параметров": the container's parameters, sorted by name when the dialog is made, in a
// list of several selection. Closing it empties the container; OK refills it with the selected
// parameters in the list's order, each identifier once. The container must outlive the dialog.
class PHM_API CDlgChooseParameter : public QDialog {
public:
    enum { IDD = 127 };
    CDlgChooseParameter(Space* space, DescribeParameterContainer* parameters, QWidget* parent = nullptr);
    ~CDlgChooseParameter() override;
    QListWidget* list() const { return m_list; }
    QPushButton* okButton() const { return m_ok; }
    void done(int result) override;

private:
    DescribeParameterContainer* m_parameters;
    QListWidget* m_list;
    QPushButton* m_ok;
    struct Memory;
    Memory* m_memory;
};

// Runs the parameter choice over the active window, on the GUI thread (the calling thread waits).
// The container tells the outcome: the chosen parameters, or empty after a cancel (and without a
// GUI, where no dialog can be shown).
PHM_API void chooseParameter(Space* space, DescribeParameterContainer& parameters);

PHM_END_NAMESPACE
