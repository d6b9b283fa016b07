// The download model's profile (".SheetLoader" in the set's storage folder) and the state of its
// workbook file: which workbook the set works on, and whether the spreadsheet application has it
// open.
#include "sheet_loader/model/downloadmodel.h"

#include "core/types/corelog.h"
#include "modelspace/phpersistence.h"
#include "widgets/export/excelapp.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <memory>

using namespace sheetloader;

namespace {

QString profilePath(const QString& folder) { return folder + QLatin1Char('/') + QLatin1String(ProfileFileName); }

} // namespace

bool DownloadModel::isPlainFileName(const QString& fileName)
{
    if (fileName.isEmpty() || fileName == QLatin1String(".") || fileName == QLatin1String(".."))
        return false;
    // Both slashes are refused on every platform, so a profile means the same wherever it is read;
    // the colon rules out drive forms such as "C:name", which hold no slash.
    return !fileName.contains(QLatin1Char('/')) && !fileName.contains(QLatin1Char('\\'))
           && !fileName.contains(QChar(0)) && !fileName.contains(QLatin1Char(':'));
}

// restore reads these three strings back in the same order; the third is a reserved place it reads
// and drops, so leaving it out here would break the reading.
void DownloadModel::store(QDataStream& out) const { out << m_fileName << m_comment << QString(QLatin1String("")); }

void DownloadModel::restore(QDataStream& in, quint16)
{
    // Reading goes into locals, and the members are set after the last check: a short stream or a
    // refused name leaves the model as it was.
    QString fileName, comment, reserved;
    if (!phm::persist::readString(in, fileName) || !phm::persist::readString(in, comment)
        || !phm::persist::readString(in, reserved))
        return;
    // The name becomes a path below the set's workbook folder: a name with a folder part would
    // lead the tasks to a file outside it.
    if (!fileName.isEmpty() && !isPlainFileName(fileName)) {
        phm::persist::fail(in, "DownloadModel::restore",
                           QStringLiteral("the workbook name '%1' is not a plain file name").arg(fileName));
        return;
    }
    m_fileName = fileName;
    m_comment = comment;
}

void DownloadModel::saveToProfile(phm::Model* model, const DownloadModel* downloadModel)
{
    ULVO_ASSERT(model && downloadModel, "DownloadModel::saveToProfile");
    const QString folder = model->pathStorage();
    if (!QDir().mkpath(folder)) {
        ulvoWarning("DownloadModel::saveToProfile") << qPrintable(QStringLiteral("QDir().mkpath(%1)").arg(folder));
        return;
    }
    // QSaveFile writes to a temporary file and replaces the profile at commit, so a failed write
    // keeps the previous profile.
    QSaveFile file(profilePath(folder));
    if (!file.open(QIODevice::WriteOnly))
        return;
    QDataStream out(&file);
    // Must equal the version set in readProfile: the stream's encoding depends on it, and the
    // default changes with the Qt release.
    out.setVersion(QDataStream::Qt_5_6);
    out << QByteArray(ProfileSignature);
    phm::storeObject(out, downloadModel);
    if (out.status() == QDataStream::Ok)
        file.commit();
    else
        file.cancelWriting();
}

// Never answers null: a missing, empty or unreadable profile gives a fresh model. The caller owns
// the result.
DownloadModel* DownloadModel::loadFromProfile(phm::Model* model)
{
    ULVO_ASSERT(model, "DownloadModel::loadFromProfile");
    const QString folder = model->pathStorage();
    if (!QDir().mkpath(folder))
        ulvoWarning("DownloadModel::loadFromProfile") << qPrintable(QStringLiteral("QDir().mkpath(%1)").arg(folder));
    QFile file(profilePath(folder));
    // The size of a missing file is 0, so a set without a profile goes straight to the fresh
    // model.
    if (file.size() > 0 && file.open(QIODevice::ReadOnly)) {
        if (DownloadModel* restored = readProfile(file))
            return restored;
    }
    return new DownloadModel;
}

DownloadModel* DownloadModel::readProfile(QIODevice& device)
{
    QDataStream in(&device);
    in.setVersion(QDataStream::Qt_5_6);
    QByteArray signature;
    // The signature is compared before any object is restored, so a foreign file is turned away
    // early.
    if (!phm::persist::readByteArray(in, signature) || signature != QByteArray(ProfileSignature))
        return nullptr;
    std::unique_ptr<phm::QPersistence> object(phm::restoreObject(in));
    if (!object || in.status() != QDataStream::Ok)
        return nullptr;
    // The stream may hold a persistent object of another class; the cast then gives null and the
    // unique_ptr deletes the object. Release happens only on success, when ownership passes to the
    // caller.
    auto* restored = dynamic_cast<DownloadModel*>(object.get());
    if (restored)
        object.release();
    return restored;
}

bool DownloadModel::isOpenedInExcel(const QString& path)
{
    // False also covers the case where the application object cannot be created, so it does not
    // prove that the workbook is closed.
    ExcelApp app;
    if (!app.createApplication())
        return false;
    const bool opened = ExcelApp::isOpened(path);
    app.release();
    return opened;
}

bool DownloadModel::isFileOpened() const { return isOpenedInExcel(filePath()); }
