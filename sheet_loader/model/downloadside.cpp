// The download side of the model: the download task, the equipment and the objects it makes, the
// .xls conversion, the merge and the profile record. Until they are built here, each answers that
// it did nothing (false or an empty handle) with an error that says so; the data source of the
// file name, which the checks need, is read already.
#include "sheet_loader/model/downloadmodel.h"

#include "core/model/describefolder.h"
#include "core/model/describeparameter.h"

#include <QRegularExpression>

using namespace sheetloader;

namespace {

} // namespace

DownloadModel::DataSource DownloadModel::detectDataSource()
{
    m_typeDataSource = Unknown;
    static const QRegularExpression general(QStringLiteral(
        "(\\d+_)?([а-яА-ЯёЁ\\w\\-\\.]+)_(S7H?|TCP|TCS|TDC|OPC|DMV)_([а-яА-ЯёЁ\\w|\\-|\\.\\+|\\@\\s]+)"));
    const QRegularExpressionMatch match = general.match(completeBaseName(m_fileName));
    if (match.hasMatch()) {
        static const QMap<QString, DataSource> codes{{QStringLiteral("S7"), S7},   {QStringLiteral("S7H"), S7H},
                                                     {QStringLiteral("OPC"), OPC}, {QStringLiteral("TCP"), TCP},
                                                     {QStringLiteral("TCS"), TCS}, {QStringLiteral("TDC"), TDC},
                                                     {QStringLiteral("DMV"), DMV}};
        const QString code = match.captured(3).toUpper();
        if (codes.contains(code))
            m_typeDataSource = codes.value(code);
        else
            error(QStringLiteral("Тип контроллера не определён"));
        return m_typeDataSource;
    }
    static const char* const help[] = {
        "Имя файла должно соответствовать шаблону: [номер_]цех_агрегат_типконтроллера_имяконтроллера_блокданных",
        "   Где:",
        "      номер - номер проекта,",
        "      цех_агрегат - диспетчерское наименование цеха и агрегата,",
        "      типконтроллера - одно значение из списка: [S7 | S7H | TCP | TCS | TDC | OPC | DMV],",
        "      имяконтроллера - диспетчерское наименование контроллера,",
        "      блокданных - номер(идентификатор) блока данных в контроллере,",
    };
    for (const char* line : help)
        error(QString::fromUtf8(line));
    return m_typeDataSource;
}

void DownloadModel::runDownload(DownloadModel* model) { model->download(); }

void DownloadModel::runMerge(DownloadModel* model, const QString& fileName) { model->mergeFromFile(fileName); }

