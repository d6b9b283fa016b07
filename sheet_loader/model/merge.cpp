// The merge of a newer edition of a set's workbook: new tags are appended, moved addresses are
// written in place (the row's identifier is derived again by the next check), rows the new
// edition no longer has are only coloured. The appended workbook itself is never written: the
// merge works on a copy "<name>_append.<suffix>" beside the set's workbook, removed at the end.
#include "sheet_loader/model/downloadmodel.h"

#include "core/plugin/serverdataulvo.h"
#include "core/types/corelog.h"
#include "core/types/stringconvert.h"
#include "xlsx_bridge/xlsxbridge.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVector>

#include <exception>
#include <map>

using namespace sheetloader;

namespace {

constexpr unsigned kRemovedColour = rgbColour(255, 153, 153);

QString decode(const std::string& bytes)
{
    return TextCodecWindows1251::instance()->toUnicode(bytes.data(), static_cast<int>(bytes.size()));
}

// The column map of a sheet's header row (row 3), as the header check builds it: a name that
// occurs twice keeps its rightmost column. Read only: nothing of the sheet changes.
DownloadModel::ColumnMap headerMap(ExcelWorksheetWrapper* sheet, const QList<ColumnSpec>& table)
{
    DownloadModel::ColumnMap map;
    const int last = sheet->lastColumn();
    for (int col = 0; col <= last; ++col) {
        const QString text = decode(sheet->cells(HeaderSheetRow, col + 1)->value());
        for (const ColumnSpec& spec : table)
            if (text == spec.name)
                map.insert(spec.name, {col, spec.colour});
    }
    return map;
}

// A data row of the appended workbook: its key and the texts of its 23 user columns.
struct AppendedRow {
    QString key;
    QVector<QString> texts;
};

} // namespace

bool DownloadModel::mergeFromFile(const QString& fileName)
{
    ULVO_ASSERT(!m_busy.load() || !m_excel, "DownloadModel::mergeFromFile");
    const QFileInfo appended(fileName);
    const QString folder = QFileInfo(filePath()).absolutePath();
    const QString tempName = appended.completeBaseName() + QStringLiteral("_append.") + appended.suffix();
    QString tempPath = folder + QDir::separator() + tempName;

    // Preparation: the copy, and both workbooks checked (each check reports its own progress).
    if (QFileInfo::exists(tempPath) && !QFile::remove(tempPath)) {
        error(QStringLiteral("Не могу удалить временный файл %1!").arg(tempPath));
        return false;
    }
    if (!QFile::copy(fileName, tempPath)) {
        error(QStringLiteral("Не могу скопировать файл %1 во временный каталог!").arg(fileName));
        return false;
    }
    // What the merge leaves beside the set's workbook goes at its end: the copy and, for an ".xls"
    // copy, the backup its conversion made.
    const QString tempBackup = folder + QDir::separator() + appended.completeBaseName() + QStringLiteral("_append_backup.")
                               + appended.suffix();
    auto removeTemporaries = [&] {
        QFile::remove(tempPath);
        if (isLegacyWorkbookName(tempName))
            QFile::remove(tempBackup);
    };

    const QString remembered = m_fileName;
    setFileName(tempName);
    logText(QStringLiteral("Проверка добавляемого файла %1").arg(fileName));
    const bool appendedOk = check();
    // The check converts an ".xls" copy once; the merge goes on with the converted copy.
    const QString checkedTemp = m_fileName;
    setFileName(remembered);
    if (checkedTemp != tempName)
        tempPath = folder + QDir::separator() + checkedTemp;
    if (!appendedOk) {
        error(QStringLiteral("Добавляемый файл %1 не соответствует заданному формату!").arg(fileName));
        removeTemporaries();
        return false;
    }
    const DataSource appendedSource = m_typeDataSource;
    logText(QString());
    logText(QStringLiteral("Проверка файла %1").arg(m_fileName));
    if (!check()) {
        error(QStringLiteral("Файл не соответствует заданному формату!"));
        removeTemporaries();
        return false;
    }
    logText(QString());
    if (detectDataSource() != appendedSource) {
        error(QStringLiteral("Файлы имеют разные типы источников данных!"));
        removeTemporaries();
        return false;
    }

    // The task.
    beginTask();
    ServerDataUlvo server;
    auto finish = [&](bool result) {
        closeWorkbook();
        server.destroy();
        endTask();
        return result;
    };
    if (!server.create(nullptr)) {
        error(QStringLiteral("Ошибка создания экземпляра ServerDataUlvo"));
        return finish(false);
    }
    logText(QStringLiteral("Выполняю слияние данных..."));
    if (isLegacyWorkbookName(tempPath)) {
        // Only when the check could not convert it; a copy is converted once.
        logText(QStringLiteral("Преобразование файла %1 в формат xlsx").arg(tempPath));
        if (!convertToXlsx(tempPath)) {
            error(QStringLiteral("Преобразование файла %1 в формат xlsx не выполнено").arg(tempPath));
            return finish(false);
        }
        tempPath = convertedWorkbookName(tempPath);
    }

    bool result = true;
    try {
        // The appended rows, read through the appended workbook's own column map.
        QString appendedBlock;
        std::vector<AppendedRow> rows;
        std::map<QString, int> appendedKeys; // key -> index into rows (a repeated key: the later row)
        {
            const QString saved = m_fileName;
            m_fileName = QFileInfo(tempPath).fileName();
            openWorkbook();
            m_fileName = saved;
            if (!takeSheets()) {
                closeWorkbook();
                QFile::remove(tempPath);
                return finish(false);
            }
            m_columnsUser = headerMap(m_userSheet.get(), userColumns());
            m_columnsSystem = headerMap(m_systemSheet.get(), systemColumns());
            if (m_columnsUser.size() != UserColumnCount)
                throw std::runtime_error("the appended workbook lost its header");
            appendedBlock = userText(PlcDB, FirstRow).simplified();
            const int last = userLastRow();
            for (int row = FirstRow; row < last; ++row) {
                const QString type = userText(PlcType, row).simplified();
                const QString name = userText(ShortName, row).simplified();
                if (type.isEmpty() || name.isEmpty())
                    continue;
                AppendedRow r;
                r.key = QStringLiteral("%1 %2").arg(type, name).toUpper();
                for (int kind = 0; kind < UserColumnCount; ++kind)
                    r.texts.append(userText(kind, row));
                appendedKeys[r.key] = static_cast<int>(rows.size());
                rows.push_back(std::move(r));
            }
            closeWorkbook();
        }

        if (isLegacyWorkbookName(m_fileName)) {
            logText(QStringLiteral("Преобразование файла %1 в формат xlsx").arg(m_fileName));
            if (!convertToXlsx(filePath())) {
                error(QStringLiteral("Преобразование файла %1 в формат xlsx не выполнено").arg(filePath()));
                return finish(false);
            }
            // Without the changed signal: the window learns the name when the task ends.
            m_fileName = convertedWorkbookName(m_fileName);
        }
        openWorkbook();
        if (!takeSheets()) {
            closeWorkbook();
            removeTemporaries();
            return finish(false);
        }
        m_columnsUser = headerMap(m_userSheet.get(), userColumns());
        m_columnsSystem = headerMap(m_systemSheet.get(), systemColumns());
        if (m_columnsUser.size() != UserColumnCount || m_columnsSystem.size() != SystemColumnCount)
            throw std::runtime_error("the set's workbook lost its header");
        const QString modelBlock = userText(PlcDB, FirstRow).simplified();
        std::map<QString, int> modelKeys; // key -> row index (a repeated key: the later row)
        const int modelLast = userLastRow();
        for (int row = FirstRow; row < modelLast; ++row) {
            const QString type = userText(PlcType, row).simplified();
            const QString name = userText(ShortName, row).simplified();
            if (!type.isEmpty() && !name.isEmpty())
                modelKeys[QStringLiteral("%1 %2").arg(type, name).toUpper()] = row;
        }

        // An empty data block on either side is no common source either.
        if (appendedBlock.isEmpty() || appendedBlock != modelBlock) {
            error(QStringLiteral("Файлы имеют разные источники данных!"));
            result = false;
        } else {
            int added = 0, updated = 0, unchanged = 0, removed = 0;
            int nextRow = modelLast; // the row index after the last used row
            const int total = static_cast<int>(rows.size());
            int index = 0;
            for (const AppendedRow& r : rows) {
                const auto found = modelKeys.find(r.key);
                if (found != modelKeys.end()) {
                    const QString address = userText(PlcAddressDB, found->second);
                    if (address == r.texts.at(PlcAddressDB)) {
                        ++unchanged;
                    } else {
                        setSystemText(ID, found->second, QString());
                        setUserText(PlcAddressDB, found->second, r.texts.at(PlcAddressDB));
                        ++updated;
                    }
                } else {
                    for (int kind = 0; kind < UserColumnCount; ++kind)
                        setUserText(kind, nextRow, r.texts.at(kind));
                    ++nextRow;
                    ++added;
                }
                const QString status = tr("Append: %1, update: %2, no change: %3").arg(added).arg(updated).arg(unchanged);
                if (m_progressTimer.elapsed() >= 500) {
                    emit processDo(index, total, status);
                    m_progressTimer.restart();
                }
                ++index;
            }
            for (const auto& [key, row] : modelKeys) {
                if (appendedKeys.count(key))
                    continue;
                for (int kind = 0; kind < UserColumnCount; ++kind)
                    setUserColour(kind, row, kRemovedColour);
                for (int kind = 0; kind < SystemColumnCount; ++kind)
                    setSystemColour(kind, row, kRemovedColour);
                ++removed;
            }
            logText(QStringLiteral("   ") + tr("%n new record(s) added", nullptr, added));
            logText(QStringLiteral("   ") + tr("%n record(s) to need removed", nullptr, removed));
            logText(QStringLiteral("   ") + tr("%n exists record(s) updated", nullptr, updated));
            logText(QStringLiteral("   ") + tr("%n record(s) no changed", nullptr, unchanged));
            logText(QStringLiteral("Слияние данных выполнено"));
        }
        saveWorkbook();
        closeWorkbook();
    } catch (const std::exception& e) {
        ulvoWarning("DownloadModel::mergeFromFile") << e.what();
        closeWorkbook();
        error(QStringLiteral("Exception !!!"));
        result = false;
    }
    if (!m_abort.load() && result)
        logInfo(QStringLiteral("Добавление записей из файла %1 закончена").arg(fileName));
    removeTemporaries();
    return finish(result);
}
