#pragma once
// The base of the explorer's property dialogs: each is built from the handle of its record and a
// parent widget, can be shown non-modal, and closes itself when its record is about to be removed.
#include "core/model/describe.h"
#include "core/types/levelaccess.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <vector>

class DescribeStatusWidget;
class DescribeWatcher;
class QCheckBox;
class QBoxLayout;
class QDialogButtonBox;
class QGridLayout;
class QLabel;
class QLineEdit;
namespace dialogs {
struct PropertyFormFoot;
}

// The base of the property dialogs. It binds the dialog to its record through a watcher (reloads
// the editors when the record changes, closes the dialog when it is about to be removed), keeps
// the modified mark and the Apply / OK / Cancel flow around the subclass's copy-back, keeps the
// own station's level of access and announces its changes, and stores each dialog class's window
// geometry under "Settings/TreeStudio/<class>" of the default settings store.
//
// A subclass builds its form, calls its loadFromDescribe(), then connects its editors (so that
// filling them sets no mark), restores the geometry under its class name and runs updateUI();
// its destructor stores the geometry.
class AbstractPropertyDialog : public QDialog {
    Q_OBJECT
public:
    AbstractPropertyDialog(const Describe& describe, QWidget* parent = nullptr);
    ~AbstractPropertyDialog() override;

    const Describe& describeRecord() const { return m_describe; }
    LevelAccess levelAccess() const { return m_levelAccess; }
    bool isModifiedMark() const { return m_modified; }

    // Copies the editors into the record (only right before a commit).
    virtual void saveToDescribe() = 0;
    // Fills the editors and the window title from the record.
    virtual void loadFromDescribe() = 0;
    // Whether at least one editor differs from the record.
    virtual bool isModified() const = 0;

signals:
    void levelAccessChanged(LevelAccess level);

public slots:
    // Commits the editors when the mark is set; the dialog stays open. False when the data
    // server refused the change (the mark stays set).
    bool apply();
    // Commits when the mark is set and closes; a refused commit keeps the dialog open.
    void accept() override;
    void reject() override;

protected slots:
    virtual void updateUI() {}
    void setModified();
    void resetModified();

private slots:
    void describeChanged();
    void describeAboutToBeRemoved();
    void describeSelfStationChanged();

protected:
    // Called after the record's own commit succeeded, before the mark is cleared: the place for
    // changes of other records that must follow the record's (never run after a refusal).
    virtual void describeCommitted() {}
    // Names the window `name` (how the tests and the style sheets find it), titles it `title`, gives
    // it the picture at resource path `icon` (none when null) and a size grip.
    void setUpWindow(const char* name, const QString& title, const char* icon = nullptr);
    // Adds the form's foot (the level line, the two banners and the button box, see
    // propertyform_p.h) to `layout` and keeps its banners and box in the members below.
    dialogs::PropertyFormFoot addFormFoot(QBoxLayout* layout);
    // Calls accept(), reject() or apply() by the role of the clicked button of the form's box.
    void connectButtonBox();
    // The common state of the form: the two banners and the buttons OK (while valid) and Apply
    // (while valid and marked).
    void showInputState(bool valid) const;
    static void markLineEdit(QLineEdit* edit, bool valid);
    // An editor that the own station's level of access keeps grey below `needed`.
    struct LevelGate {
        QWidget* widget;
        int needed;
    };
    // Says why editors are grey: each gate above the level held gets the level it needs and the
    // level held as its tool tip and status tip (its own tips come back once the level allows
    // it); `line` (the form's level line) says the lowest of those levels, hidden when the level
    // holds nothing back. Enables or disables nothing.
    void showLevelGates(QWidget* line, const std::vector<LevelGate>& gates) const;

    // Restores the window geometry stored under the dialog's class name (the most derived one, so
    // call it at the end of the subclass's constructor) and keeps that name: the destructor stores
    // the geometry under it.
    void restoreDialogGeometry();
    // The settings group of a dialog class: "Settings/TreeStudio/<name>".
    static QString settingsGroup(const QString& name);

    LevelAccess m_levelAccess;
    bool m_modified = false;
    // The form's foot, made by addFormFoot().
    QWidget* m_widgetApplyChange = nullptr;
    QWidget* m_widgetWarning = nullptr;
    QDialogButtonBox* m_buttonBox = nullptr;

private:
    Describe m_describe;
    DescribeWatcher* m_describeWatcher = nullptr;
    DescribeWatcher* m_selfStationWatcher = nullptr;
    bool m_removing = false;
    // The class name the geometry was restored under; empty: nothing is stored.
    QString m_geometryName;
};

// The base of the property dialogs of records with a work flag: the box that enables the record's
// work ("checkBoxWork"), the record's status with its restart button ("widgetDescribeStatus"),
// and the restart: the work switched off at once and on again when the status widget's restart
// ends, each step a commit of the whole form.
class WorkPropertyDialog : public AbstractPropertyDialog {
    Q_OBJECT
public:
    using AbstractPropertyDialog::AbstractPropertyDialog;

protected:
    // Makes the work box and the status widget as children of `owner`.
    void makeWorkControls(QWidget* owner);
    // Puts the identifier row (`gid` beside a label "Идентификатор:" named `labelName`, made on
    // `owner`) and the row of the work box and the status on `grid` from `row`, the right-hand
    // widgets over `span` columns; answers the next row.
    int addWorkRows(QGridLayout* grid, int row, QWidget* owner, const char* labelName, QLabel* gid, int span = 1);
    // Connects the work box to the modified mark and the status widget's restart to its steps.
    void connectWorkControls();
    // One step of the restart: the work box set to `work`, then a commit.
    void restartStep(bool work);
    // The foot of the form: valid when `formValid` (the form's own checks) holds and no restart
    // runs. Shows that state (see showInputState), keeps Cancel grey while a restart runs and
    // offers the restart only while the form is valid with nothing pending.
    void showWorkState(bool formValid);

    QCheckBox* m_checkBoxWork = nullptr;
    DescribeStatusWidget* m_widgetDescribeStatus = nullptr;
};
