// The download task: one tag workbook into the project configuration of the running station, row
// by row, with the identifiers of what it made written back into the workbook.
//
// A failing row is reported and skipped; the rows applied before and after it stay, and their
// identifiers are written back also when a later row fails or an exception ends the rows (a
// second download would otherwise make those records again). Only a crash or a kill is all or
// nothing: every write goes through a configuration change set whose journal lies in the project
// folder, the new workbook is staged beside the old one before the journal's commit record and
// renamed over it after it, and the next download (or an opening loader) rolls an interrupted one
// back or finishes it.
#include "sheet_loader/model/downloadmodel.h"

#include "core/lists/describeinputlist.h"
#include "core/lists/describeparameterlist.h"
#include "core/model/describeinput.h"
#include "core/model/describemodule.h"
#include "core/model/describeparameter.h"
#include "core/plugin/serverdataulvo.h"
#include "core/types/corelog.h"
#include "core/types/gidnumber.h"
#include "core/types/stringconvert.h"
#include "modelspace/phspace.h"
#include "runtime/aids/changeset.h"
#include "xlsx_bridge/xlsxbridge.h"

#include <QDir>
#include <QFileInfo>

#include <exception>

using namespace sheetloader;

namespace {

QString projectFolderOf(const QString& workbook)
{
    // "NULL" is the environment's answer when no project was chosen: no folder of that name.
    const QString project = phm::Space::getProjectPath();
    return project.isEmpty() || project == QLatin1String("NULL") ? QFileInfo(workbook).absolutePath() : project;
}

} // namespace


bool DownloadModel::download()
{
    beginTask();
    logText(QStringLiteral("Загрузка %1").arg(m_phModel ? m_phModel->name() : QString()));

    ServerDataUlvo server;
    if (!openTaskServer(server))
        return false;
    const QFileInfo file(filePath());
    if (!file.exists() || file.size() == 0) {
        error(QStringLiteral("Файл %1 имеет нулевой размер").arg(m_fileName));
        server.destroy();
        endTask();
        return false;
    }

    // An interrupted download of this project is undone (or finished) before this one begins.
    const QString project = projectFolderOf(filePath());
    std::string reason;
    if (CConfigChangeSet::Recover(project.toStdString(), &reason) == CConfigChangeSet::Recovery::Failed) {
        error(QStringLiteral("Незавершённая загрузка не отменена: %1").arg(QString::fromStdString(reason)));
        server.destroy();
        endTask();
        return false;
    }
    CConfigChangeSet changes;
    if (!changes.Begin(project.toStdString(), QDir::fromNativeSeparators(filePath()).toStdString())) {
        error(QStringLiteral("Журнал изменений не создан: %1").arg(QString::fromStdString(changes.Reason())));
        server.destroy();
        endTask();
        return false;
    }
    m_changeSet = &changes;

    try {
        openWorkbook();
    } catch (const std::exception& e) {
        // The wrapper's reason, not a guess at a missing runtime.
        closeWorkbook();
        error(QStringLiteral("Не удалось открыть файл %1: %2").arg(m_fileName, QString::fromLocal8Bit(e.what())));
        m_changeSet = nullptr;
        changes.Rollback();
        server.destroy();
        endTask();
        return false;
    }

    bool result = true;
    bool keepWorkbook = false;
    try {
        if (!takeSheets() || !rowsWithinBound()) {
            result = false;
            logText(spellChecker() ? QStringLiteral("Проверка орфографии включена")
                                   : QStringLiteral("Проверка орфографии отключена"));
        } else {
            logText(spellChecker() ? QStringLiteral("Проверка орфографии включена")
                                   : QStringLiteral("Проверка орфографии отключена"));
            result = checkWorkbook(QStringLiteral("Таблица соответствует заданному формату!"),
                                   QStringLiteral("Таблица не соответствует заданному формату!"));
            if (result && !m_abort.load())
                result = createEquipment();
            keepWorkbook = true;
            if (result && !m_abort.load()) {
                m_listParameters = std::make_unique<DescribeParameterList>();
                SpareDescribeParameterList spare(GID_Station::gidSelfStation());
                for (int i = 0; i < spare.count(); ++i) {
                    const DescribeParameter p = spare.at(i);
                    if (!p.isNull())
                        m_spareParameters.append(std::make_shared<DescribeParameter>(p));
                }
                if (m_spareParameters.isEmpty())
                    logText(QStringLiteral("No spare parameters"));
                else
                    logText(tr("%n spare parameters available", nullptr, m_spareParameters.size()));
                loadRows();
            }
        }
    } catch (const std::exception& e) {
        ulvoWarning("DownloadModel::download") << e.what();
        error(QStringLiteral("Exception !!!"));
        result = false;
    }

    // The workbook keeps the identifiers of every row applied, also after a failed or thrown row:
    // it is staged beside the old one and takes its place once the journal is committed.
    bool committed = false;
    if (keepWorkbook && m_excel) {
        try {
            m_systemSheet->cells()->autoFitColumns();
            m_userSheet->cells()->autoFitColumns();
            m_userSheet->activate();
            // The wrapper takes file names in the 8-bit code page, as every path it is given.
            const QByteArray staged =
                TextCodecWindows1251::instance()->fromUnicode(QString::fromStdString(changes.StagedWorkbook()));
            m_excel->SaveAs(staged.toStdString());
        } catch (const std::exception& e) {
            ulvoWarning("DownloadModel::download") << e.what();
            error(QStringLiteral("Exception !!!"));
            result = false;
        }
    }
    closeWorkbook();
    m_changeSet = nullptr;
    if (keepWorkbook) {
        committed = changes.Commit();
        if (!committed) {
            error(QStringLiteral("Загрузка отменена: %1").arg(QString::fromStdString(changes.Reason())));
            result = false;
        }
    } else {
        changes.Rollback();
    }

    releaseLists();
    clearIdentifiers();
    server.destroy();
    if (!m_abort.load() && result)
        logInfo(QStringLiteral("Загрузка входов и параметров из таблицы закончена"));
    endTask();
    return result;
}

void DownloadModel::loadRows()
{
    const int systemLast = systemLastRow();
    ULVO_ASSERT(systemLast >= HeaderSheetRow, "DownloadModel::loadRows");
    const DescribeModule module = DescribeModule::find(GID_Module(m_gidModule));
    if (module.isNull()) {
        errorAt(-1, -1, 103, QStringLiteral("Не найден описатель модуля, GID: %1").arg(m_gidModule.toString()));
        return;
    }
    const int inputs = DescribeInputList(module).count();
    if (inputs > 0 && systemLast == HeaderSheetRow) {
        error(QStringLiteral("Модуль содержит входы, а служебных данных нет"));
        return;
    }
    if (inputs > systemLast - HeaderSheetRow) {
        error(QStringLiteral("Модуль содержит %1 входов, а служебных данных для %2 входов")
                  .arg(inputs)
                  .arg(systemLast - HeaderSheetRow));
        return;
    }
    bool gap = false;
    for (int row = FirstRow; row < systemLast; ++row) {
        if (GID_Input(systemText(GidInput, row)).isEmpty() && row - FirstRow < inputs) {
            errorAt(row, -1, 101,
                    QStringLiteral("В колонке SystemColumnGidInput в строке '%1' не задан GID входа, а модуле '[%2] %3' по этому индексу имеется вход")
                        .arg(row + 1)
                        .arg(m_gidModule.toString(), module.name()));
            gap = true;
        }
    }
    if (gap)
        return;

    logText(QStringLiteral("Loading data..."));
    logProgressThrottled(QStringLiteral("Loading data..."));
    const int userLast = userLastRow();
    bool unknownKind = false;
    // Refusals of the data server name the row they happened on.
    struct RowInWork {
        int& row;
        ~RowInWork() { row = -1; }
    } inWork{m_rowInWork};
    for (int row = FirstRow; row < userLast && !m_abort.load(); ++row) {
        m_rowInWork = row;
        progressThrottled(row, userLast);
        GID_Input gi(systemText(GidInput, row));
        const GID_Par gp(systemText(GidParam, row));
        if (gi.isEmpty() && gp.isEmpty()) {
            newTag(row);
            continue;
        }
        if (gi.isEmpty()) {
            parameterOnly(row, gp);
            continue;
        }
        const DescribeInput existing = DescribeInput::find(gi);
        const bool ours = !existing.isNull() && gi.idComplex() == m_gidModule.idComplex()
                          && gi.idModule() == m_gidModule.idModule();
        if (!ours) {
            const int kind = checkedRowKind(row);
            if (kind < 0) {
                unknownKind = true;
                break;
            }
            const DescribeInput made = createInput(kind, systemText(Name, row));
            if (made.isNull()) {
                gi.clear();
            } else {
                gi = made.gid();
                setSystemInputGid(GidInput, row, gi);
            }
        }
        if (gp.isEmpty())
            bindParameter(row, GID_Par(), gi);
        else if (!gi.isEmpty())
            changeTag(row, gi, gp);
    }
    if (!unknownKind)
        logText(QStringLiteral("Loading data completed"));
}

void DownloadModel::newTag(int row)
{
    const int kind = checkedRowKind(row);
    if (kind < 0)
        return;
    GID_Input gi;
    const DescribeInput made = createInput(kind, systemText(Name, row));
    if (!made.isNull()) {
        gi = made.gid();
        setSystemInputGid(GidInput, row, gi);
    }
    bindParameter(row, GID_Par(), gi);
}

void DownloadModel::parameterOnly(int row, const GID_Par& gp)
{
    const int kind = checkedRowKind(row);
    if (kind < 0)
        return;
    if (!isProjectCreatingAllowed()) {
        error(QStringLiteral("Тип проекта не предусматривает создание входа"));
        return;
    }
    if (!gp.isMyGlobal()) {
        error(QStringLiteral("Идентификатор параметра %1 не соответствует идентификатору проекта %2")
                  .arg(gp.idRegistrator())
                  .arg(GID_Station::gidSelfStation().toString()));
        return;
    }
    const DescribeInput made = createInput(kind, systemText(Name, row));
    if (made.isNull())
        return;
    setSystemInputGid(GidInput, row, made.gid());
    changeTag(row, made.gid(), gp);
}
