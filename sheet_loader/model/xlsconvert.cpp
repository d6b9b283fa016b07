// Conversion of an older ".xls" workbook to ".xlsx" before a task works on it: the converter
// program (platform/officeconv) writes the ".xlsx" beside it, and the ".xls" is kept under a
// backup name.
#include "sheet_loader/model/downloadmodel.h"

#include "core/types/corelog.h"
#include "platform/officeconv/officeconv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace sheetloader;

bool DownloadModel::convertToXlsx(const QString& path)
{
    ULVO_ASSERT(isLegacyWorkbookName(path), "DownloadModel::convertToXlsx");
    if (!QFileInfo::exists(path)) {
        error(tr("Can't convert file to xlsx, source file %1 is not exists").arg(path));
        return false;
    }
    // Only the suffix changes: a folder whose name holds ".xls" stays the same folder.
    const QString target = convertedWorkbookName(path);
    if (QFileInfo::exists(target)) {
        error(tr("Can't convert file to xlsx, destination file %1 is exists").arg(target));
        return false;
    }
    const QString converter = officeconv::findConverter();
    if (converter.isEmpty()) {
        error(tr("Can't convert file to xlsx, converter is not found"));
        return false;
    }
    logInfo(tr("Start converting file %1").arg(QDir::toNativeSeparators(converter)));
    // The converter's limit is a wait on an outside program: it does not follow the time scale.
    const officeconv::Result result = officeconv::run(converter, path, target, officeconv::kTimeoutMs);
    if (result.outcome != officeconv::Result::Converted || !QFileInfo::exists(target)) {
        if (!result.output.isEmpty())
            logText(result.output.trimmed());
        error(tr("Convert file error, result file %1 is not exists").arg(target));
        return false;
    }
    const QFileInfo source(path);
    const QString backup = QDir::toNativeSeparators(source.absolutePath() + QLatin1Char('/') + source.completeBaseName()
                                                    + QStringLiteral("_backup.") + source.suffix());
    if (QFileInfo::exists(backup) && !QFile::remove(backup)) {
        error(tr("Can't remove backup file %1").arg(backup));
        return false;
    }
    if (!QFile::rename(path, backup)) {
        error(tr("Can't rename source file to backup file %1").arg(backup));
        return false;
    }
    logInfo(tr("Rename source file to file %1").arg(backup));
    logInfo(QStringLiteral("Converting finished"));
    return true;
}
