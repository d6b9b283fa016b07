// The header check and the identifier check: they put both sheets into the shape every later step
// relies on (every column found by name, the obsolete columns gone, the user rows without a tag
// removed, the system `ID` column in line with the user rows).
#include "sheet_loader/model/downloadmodel.h"

#include "core/types/corelog.h"
#include "core/types/stringconvert.h"
#include "widgets/export/tabledocuments.h"
#include "xlsx_bridge/xlsxbridge.h"

using namespace sheetloader;

namespace {

QString decode(const std::string& bytes)
{
    return TextCodecWindows1251::instance()->toUnicode(bytes.data(), static_cast<int>(bytes.size()));
}

std::string encode(const QString& text) { return TextCodecWindows1251::instance()->fromUnicode(text).toStdString(); }

// The texts of row 3 from column 0 to the last used column, and the one right of it.
QStringList headerTexts(ExcelWorksheetWrapper* sheet)
{
    QStringList texts;
    const int last = sheet->lastColumn();
    for (int col = 0; col <= last; ++col)
        texts.append(decode(sheet->cells(HeaderSheetRow, col + 1)->value()));
    return texts;
}

DownloadModel::ColumnMap columnMap(const QStringList& texts, const QList<ColumnSpec>& table)
{
    DownloadModel::ColumnMap map;
    for (int col = 0; col < texts.size(); ++col) {
        for (const ColumnSpec& spec : table) {
            // Left to right: a name that occurs twice keeps its rightmost column.
            if (texts.at(col) == spec.name)
                map.insert(spec.name, {col, spec.colour});
        }
    }
    return map;
}

// The look of a header pair (caption and name) the check adds.
void styleHeader(ExcelWorksheetWrapper* sheet, int col, unsigned colour)
{
    const auto range = sheet->cells(CaptionSheetRow, col + 1, HeaderSheetRow, col + 1);
    range->setHorizontalAlignment(ExcelRangeWrapper::HorizontalCenter);
    range->setVerticalAlignment(ExcelRangeWrapper::VerticalCenter);
    range->setWrapText(true);
    range->setFoldFont(true);
    range->setBackgroundColor(static_cast<unsigned long>(colour));
    range->setBorderStyle(ExcelRangeWrapper::BorderTop | ExcelRangeWrapper::BorderBottom |
                              ExcelRangeWrapper::BorderLeft | ExcelRangeWrapper::BorderRight,
                          ExcelRangeWrapper::BorderThick);
}

const QString& quotedUserSheet()
{
    static const QString name = QStringLiteral("Закладка \"Перечень тегов\".");
    return name;
}

const QString& quotedSystemSheet()
{
    static const QString name = QStringLiteral("Закладка \"Служебные данные\".");
    return name;
}

} // namespace

bool DownloadModel::checkHeader()
{
    ULVO_ASSERT(userColumns().size() == UserColumnCount, "DownloadModel::checkHeader");
    logText(QStringLiteral("Проверка заголовка таблицы..."));

    m_columnsUser.clear();
    m_columnsSystem.clear();
    m_userSheet->showColumns(true);
    m_systemSheet->showColumns(true);

    // Older workbooks lack the options column: it goes two columns right of the last used one.
    QStringList texts = headerTexts(m_userSheet.get());
    const QString optionsName = userColumns().at(Options).name;
    if (!texts.contains(optionsName)) {
        const int n = texts.size();
        m_userSheet->insertColumn(n + 2, 1);
        m_userSheet->cells(CaptionSheetRow, n + 1)->setValue(encode(userColumns().at(Options).caption));
        m_userSheet->cells(HeaderSheetRow, n + 1)->setValue(encode(optionsName));
        styleHeader(m_userSheet.get(), n, WhiteColour);
        logInfo(QStringLiteral("%1 Добавил колонку '%2' (индекс: %3).")
                    .arg(quotedUserSheet(), optionsName, CellAddress(n, 0).columnName()));
        texts = headerTexts(m_userSheet.get());
    }
    m_columnsUser = columnMap(texts, userColumns());
    bool userComplete = true;
    for (const ColumnSpec& spec : userColumns()) {
        if (!m_columnsUser.contains(spec.name)) {
            ++m_errorCount;
            emit messageError(m_errorCount, 102,
                              QStringLiteral("%1 В заголовке таблицы не найдена колонка '%2'").arg(quotedUserSheet(), spec.name),
                              m_fileName, 1, 0);
            userComplete = false;
            break;
        }
    }

    const QString idName = systemColumns().at(ID).name;
    if (decode(m_systemSheet->cells(HeaderSheetRow, 1)->value()) != idName) {
        m_systemSheet->insertColumn(1, 1);
        m_systemSheet->cells(CaptionSheetRow, 1)->setValue(encode(systemColumns().at(ID).caption));
        m_systemSheet->cells(HeaderSheetRow, 1)->setValue(encode(idName));
        styleHeader(m_systemSheet.get(), 0, rgbColour(0xF0, 0xF0, 0xF0));
        logInfo(QStringLiteral("%1 Добавил колонку '%2'").arg(quotedSystemSheet(), idName));
    }
    for (int col = m_systemSheet->lastColumn(); col >= 0; --col) {
        const QString name = decode(m_systemSheet->cells(HeaderSheetRow, col + 1)->value());
        if (obsoleteSystemColumns().contains(name)) {
            m_systemSheet->deleteColumn(col + 1, 1);
            logInfo(QStringLiteral("%1 Удалил колонку '%2'").arg(quotedSystemSheet(), name));
        }
    }
    m_columnsSystem = columnMap(headerTexts(m_systemSheet.get()), systemColumns());
    for (const ColumnSpec& spec : systemColumns()) {
        if (!m_columnsSystem.contains(spec.name)) {
            ++m_errorCount;
            emit messageError(m_errorCount, 102,
                              QStringLiteral("%1 В заголовке таблицы не найдена колонка '%2'").arg(quotedSystemSheet(), spec.name),
                              m_fileName, 1, 0);
            return false;
        }
    }
    if (!userComplete)
        return false;

    // Marks of an earlier run go: the whole row loses its fill, the table's cells get their
    // column colours back and lose their comments.
    const int lastRow = m_userSheet->lastRow();
    for (int sheetRow = FirstRow + 1; sheetRow <= lastRow; ++sheetRow) {
        const std::string rowRange = std::to_string(sheetRow) + ":" + std::to_string(sheetRow);
        m_userSheet->cells(rowRange)->setBackgroundStyle(ExcelRangeWrapper::FillNone);
        for (int kind = 0; kind < UserColumnCount; ++kind) {
            const auto cell = userCell(kind, sheetRow - 1);
            cell->setBackgroundColor(static_cast<unsigned long>(userColour(kind)));
            cell->removeComments();
        }
    }
    logText(QStringLiteral("Проверка выполнена, заголовок таблицы корректный"));
    return true;
}

bool DownloadModel::checkIdentifiers()
{
    const QString stage1 = tr("Checking IDs, stage: 1/2...");
    logText(stage1);
    logProgressThrottled(stage1);
    clearIdentifiers();

    static constexpr int keys[] = {PlcDB, PlcAddressDB, PlcType, ShortName};

    // Rows without any key text are no tags: they go, with every cell they hold.
    // The used ranges are measured once: asking a sheet per row costs a pass over all its rows.
    const int firstLastRow = userLastRow();
    const int systemRows = systemLastRow();
    QList<int> emptyRows;
    for (int row = FirstRow; row < firstLastRow; ++row) {
        bool empty = true;
        for (int kind : keys) {
            if (!userText(kind, row).simplified().isEmpty()) {
                empty = false;
                break;
            }
        }
        if (empty)
            emptyRows.append(row);
    }
    // System row n belongs to user row n: an empty user row goes with its system row, or the rows
    // below would pair with the wrong identifiers. A system row that names a created input or
    // parameter is kept with its user row and reported, so that those records are not lost from
    // the workbook.
    QList<int> kept;
    for (int k = emptyRows.size() - 1; k >= 0; --k) {
        const int row = emptyRows.at(k);
        if (row < systemRows && (!systemText(GidInput, row).simplified().isEmpty() ||
                                      !systemText(GidParam, row).simplified().isEmpty())) {
            kept.prepend(row);
            emptyRows.removeAt(k);
        }
    }
    if (!emptyRows.isEmpty()) {
        warning(QStringLiteral("%1 Удаляю пустые записи: %2").arg(quotedUserSheet()).arg(emptyRows.size()));
        for (int k = emptyRows.size() - 1; k >= 0; --k) {
            const int sheetRow = emptyRows.at(k) + 1;
            m_userSheet->deleteRow(sheetRow, 1, true);
            if (emptyRows.at(k) < systemRows)
                m_systemSheet->deleteRow(sheetRow, 1, true);
        }
    }

    for (const int original : kept) {
        // Named as it stands once the rows above it are gone.
        int row = original;
        for (int deleted : emptyRows)
            row -= deleted < original ? 1 : 0;
        warningRow(row, 101,
                   QStringLiteral("%1 В строке %2 нет тега, но служебная строка хранит GID входа или параметра: строка "
                                  "оставлена")
                       .arg(quotedUserSheet(), QString::number(row + 1)));
    }
    const int lastRow = userLastRow();
    for (int kind : keys) {
        for (int row = FirstRow; row < lastRow; ++row) {
            if (userText(kind, row).simplified().isEmpty()) {
                setUserColour(kind, row, MarkColour);
                warningAt(row, kind, 101,
                          QStringLiteral("%1 В строке %2 пустая ячейка '%3'")
                              .arg(quotedUserSheet())
                              .arg(row + 1)
                              .arg(userColumns().at(kind).caption));
            } else {
                setUserColour(kind, row, userColour(kind));
            }
        }
    }
    for (int row = FirstRow; row < lastRow; ++row) {
        if (m_abort.load())
            return false;
        progressThrottled(row, lastRow);
        setUserColour(PlcType, row, userColour(PlcType));
        setUserColour(ShortName, row, userColour(ShortName));
        m_identifiers.append(tagIdentifier(row));
    }

    const QString stage2 = tr("Checking IDs, stage: 2/2...");
    logText(stage2);
    logProgressThrottled(stage2);
    const int systemLast = systemLastRow();

    // Identifiers of an older form began with the data block: all are written anew.
    const QString firstId = systemText(ID, FirstRow);
    const QString firstDb = userText(PlcDB, FirstRow);
    if (firstId.startsWith(firstDb)) {
        logText(QStringLiteral("Перехожу на новый формат идентификатора..."));
        for (int row = FirstRow; row < systemLast; ++row)
            setSystemText(ID, row, QString());
        for (int i = 0; i < m_identifiers.size(); ++i)
            setSystemText(ID, FirstRow + i, m_identifiers.at(i));
    }

    bool result = true;
    for (int sheetRow = FirstRow + 1; sheetRow <= systemLast; ++sheetRow) {
        if (m_abort.load())
            return false;
        progressThrottled(sheetRow - 1, systemLast);
        const int index = sheetRow - (FirstRow + 1);
        if (index >= m_identifiers.size()) {
            errorAt(sheetRow - 1, -1, 101,
                    QStringLiteral("Строка в закладке \"Служебные данные\" не соответствует строке в закладке \"Список тегов\""));
            setSystemColour(ID, sheetRow - 1, MarkColour);
            result = false;
            continue;
        }
        const QString& identifier = m_identifiers.at(index);
        if (systemText(ID, sheetRow - 1) != identifier) {
            setSystemText(ID, sheetRow - 1, identifier);
            setSystemColour(ID, sheetRow - 1, systemColour(ID));
            logInfo(QStringLiteral("%1 В строке %2 добавил запись %3").arg(quotedSystemSheet()).arg(sheetRow).arg(identifier));
        }
    }
    logText(QStringLiteral("Проверка идентификаторов выполнена"));
    return result;
}
