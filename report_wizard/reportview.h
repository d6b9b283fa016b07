#pragma once
// The settings view of the current report: kind, interval (with the whole-day box and the shift
// buttons), digitising period, parameters, output kind and reports folder, and the create button.
// Every edit goes at once to the report model's setters; the view shows the model again after
// every change signal and keeps no settings of its own (except the whole-day box, read from the
// model once).
//
// Times: the editors show local time in whole seconds (the model's UTC ticks through
// CTimeUlvo::AsLocal); edits go back through AsUniversal. Shifts add UTC hours to the local day
// start, so on a day the clocks change a shift still begins at local midnight plus its hours.
// Point counts are 64-bit; a table larger than the bounds (ReportBuilder::refusal) is refused
// with a message when the user starts it. GUI thread only.
#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <QWidget>

#include "core/types/gid.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableView;
class QTimeEdit;
class CTimeUlvo;

namespace report {

class Model;

class ParameterListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    ParameterListModel(Model* model, QObject* parent);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Appends those not in the list before the call (in order); removes every occurrence.
    void appendParameters(const QList<GID_Par>& parameters);
    void removeParameters(const QList<GID_Par>& parameters);

public slots:
    void parametersChanged();

private:
    Model* m_model;
};

class ParameterListProxyModel : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
};

class ReportView : public QWidget {
    Q_OBJECT
public:
    ReportView(Model* model, QWidget* parent);
    ~ReportView() override;

    // The form's widgets by their object names, for the tests.
    template <class T>
    T* part(const char* name) const
    {
        return findChild<T*>(QLatin1String(name));
    }
    QSortFilterProxyModel* proxy() const { return m_proxy; }
    ParameterListModel* listModel() const { return m_list; }

protected slots:
    void updateUI();
    void radioTypeReportClicked(bool checked);
    void radioTypeTableClicked(bool checked);
    void beginDateChanged(QDate date);
    void beginTimeChanged(QTime time);
    void endDateChanged(QDate date);
    void endTimeChanged(QTime time);
    void periodChanged(int index);
    void radioSaveAsXlsClicked(bool checked);
    void radioSaveAsTxtClicked(bool checked);
    void checkBoxAllDayClicked(bool checked);
    void appendClicked();
    void removeClicked();
    void buttonPathFolderClicked();
    void buttonCreateReportClicked();

private:
    void shift(int beginHours, int endHours);
    void setRangeEnds(qint64 begin, qint64 end);
    void buildForm();

    Model* m_model;
    ParameterListModel* m_list = nullptr;
    ParameterListProxyModel* m_proxy = nullptr;

    QRadioButton* m_typeReport = nullptr;
    QRadioButton* m_typeTable = nullptr;
    QTimeEdit* m_beginTime = nullptr;
    QDateEdit* m_beginDate = nullptr;
    QTimeEdit* m_endTime = nullptr;
    QDateEdit* m_endDate = nullptr;
    QCheckBox* m_allDay = nullptr;
    QLabel* m_warning = nullptr;
    QLabel* m_labelPeriod = nullptr;
    QComboBox* m_period = nullptr;
    QLabel* m_countSamples = nullptr;
    QTableView* m_table = nullptr;
    QPushButton* m_append = nullptr;
    QPushButton* m_remove = nullptr;
    QRadioButton* m_saveXls = nullptr;
    QRadioButton* m_saveTxt = nullptr;
    QLineEdit* m_pathFolder = nullptr;
    QPushButton* m_buttonPathFolder = nullptr;
    QPushButton* m_create = nullptr;
};

// Model ticks (UTC) to the editors' local date and time in whole seconds, and back.
QDateTime localOfTicks(qint64 utcTicks);
qint64 ticksOfLocal(const QDate& date, const QTime& time);
// The local day start of a time, in UTC ticks.
qint64 localDayStart(qint64 utcTicks);

} // namespace report
