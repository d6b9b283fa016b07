#pragma once
// The dialogs of archives.

#include "explorer/dialogs/createrecorddialog.h"
#include "explorer/dialogs/abstractpropertydialog.h"
#include "explorer/dialogs/recordgroups_p.h"

#include "core/model/describearchive.h"

class QLabel;

// The archive is appended on OK, with work enabled; the dialog closes with Accepted only when the
// data server took it.
class CreateArchiveDialog : public CreateRecordDialog<DescribeArchive> {
    Q_OBJECT
public:
    explicit CreateArchiveDialog(QWidget* parent = nullptr);

public slots:
    void accept() override;

private:
    void updateUI();

    dialogs::ArchiveFields m_fields;
};

// A stored value its editor cannot show (a count outside a spin box's range, a period of a day or
// more) is kept until that editor is changed. The restart is offered only while nothing else is
// pending or invalid.
class PropertyArchiveDialog : public WorkPropertyDialog {
    Q_OBJECT
public:
    PropertyArchiveDialog(const DescribeArchive& describe, QWidget* parent = nullptr);

    void saveToDescribe() override;
    void loadFromDescribe() override;
    bool isModified() const override;

protected slots:
    void updateUI() override;

private slots:
    void eventPerRecChanged(int n);
    void durationStoreChanged(int n);

private:
    // The values the form stands for: an untouched editor stands for the stored value.
    unsigned formEventPerRecord() const;
    unsigned formDurationStore() const;
    unsigned formPeriod() const;

    DescribeArchive m_archive;
    bool m_loading = false;
    bool m_eventTouched = false;
    bool m_durationTouched = false;
    bool m_periodTouched = false;
    QLabel* m_labelGID = nullptr;
    dialogs::ArchiveFields m_fields;
};
