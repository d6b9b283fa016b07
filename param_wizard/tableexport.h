#pragma once
// "Экспорт в Excel": the rows the list shows, in its order, written to a workbook through the
// spreadsheet facade (ExcelApp, platform/excelauto), with a progress dialog that can stop it.
//
//   A "Тип"   B "GID"   C "Папка"   D "Имя"   E "Корот.имя"   F "HW адрес"
//
// Row 1 is the header (centred, wrapped, thin borders); the parameters follow from row 2 without
// gaps; B to F are set to the text format "@" before their value, so "12.30" stays a text. The
// texts are copied from the records on the wizard thread before the export starts, so that the
// list may rebuild meanwhile. An existing workbook is written only after the user agreed
// ("Переписать ?"), and its first sheet is emptied first: no stale row stays. A stopped export
// keeps the rows written, fitted and saved. The application is left visible on the workbook.
// A facade that is absent or cannot start is reported.
#include "core/model/describeparameter.h"

#include <QString>

#include <functional>
#include <vector>

class QProgressDialog;

namespace tableexport {

struct Row {
    QString type, gid, folder, name, shortName, source;
};

enum class Result { Written, Stopped, Declined, NotStarted };

// Wizard thread: the texts of the records.
std::vector<Row> copyRows(const std::vector<DescribeParameter>& records);
// "TableParameter.xlsx" in the current folder.
QString defaultFileName();
// GUI thread (or a thread of a program without one). `afterRow` (tests) runs after each row
// with the progress dialog (null without a display) and the rows written.
Result exportRows(const QString& fileName, const std::vector<Row>& rows,
                  const std::function<void(QProgressDialog*, int)>& afterRow = {});

} // namespace tableexport
