// The equipment step of a download: from the workbook's file name (its data source and the parts
// of its name) the I/O driver, the complex of the controller and the universal module of the data
// block are found or made, with their option strings, before the tags go into that module.
#include "sheet_loader/model/downloadmodel.h"

#include "core/lists/describecomplexlist.h"
#include "core/lists/describeinputlist.h"
#include "core/lists/describemodulelist.h"
#include "core/lists/describelistt.h"
#include "core/model/describecomplex.h"
#include "core/model/describedevice.h"
#include "core/model/describeinput.h"
#include "core/model/describemodule.h"
#include "core/plugin/projectconfig.h"
#include "core/types/corelog.h"
#include "modelspace/phspace.h"
#include "platform/win/time.h"
#include "platform/winmsg/winmsg.h"
#include "sheet_loader/model/taskwait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>

using namespace sheetloader;

namespace {

// Each pattern must number its groups alike, because createEquipment reads them by position: 1 the
// optional number prefix, 2 the shop and unit, 3 the controller, 4 the data block or its
// counterpart. The texts are UTF-8 and are decoded where they are used.
struct SourceInfo {
    const char* pattern;
    const char* library;
    const char* mismatch; // the help text for a name that does not fit
};

// The references point to function statics, so they stay valid for the whole run. An Unknown
// source would get the S7 entry, which is why createEquipment refuses it beforehand.
const SourceInfo& sourceInfo(DownloadModel::DataSource source)
{
    // The base name "1_ЦЕХ-1_АГРЕГАТ-2_S7_PLC1_DB12" gives "1_", "ЦЕХ-1_АГРЕГАТ-2", "S7_PLC1" and
    // "DB12". The Cyrillic ranges are spelled out because \w covers only ASCII here, and ё and Ё
    // because they lie outside а-я and А-Я.
    static const SourceInfo s7{
        "(\\d+_)?([а-яА-ЯёЁ\\w\\-\\.]+)_(S7H?_[а-яА-ЯёЁ\\w\\-\\.\\+\\s]+)_(DB\\d+)", "IoS7Basic",
        "Имя файла должно соответствовать шаблону: [номер_]Цех_Агрегат_%1_ИмяКонтроллера_DBномер"};
    // Must follow s7, whose pattern it borrows: "S7H?" in it accepts both codes, so the two
    // sources differ only in the library.
    static const SourceInfo s7h{s7.pattern, "IoS7Redundant", s7.mismatch};
    // Group 3 leaves out the "OPC_" prefix, while the other patterns keep their type code in it.
    static const SourceInfo opc{"(\\d+_)?([а-яА-ЯёЁ\\w\\-\\.]+)_OPC_([\\w|\\.]+)[@|\\:]([\\w|\\.\\s]+)", "IoOpcClient",
                                "Имя файла должно соответствовать шаблону: [номер_]Цех_Агрегат_OPC_АдресСервера@ИмяСервера"};
    static const SourceInfo tcp{"(\\d+_)?([а-яА-ЯёЁ\\w\\-\\.]+)_(TCP_[а-яА-ЯёЁ\\w\\-\\.\\+\\s]+)_(DB\\d+)", "IoTcpListener",
                                "Имя файла должно соответствовать шаблону: [номер_]Цех_Агрегат_TCP_ИмяКонтроллера_DBномер"};
    // Group 3 is greedy, so the split falls at the last underscore: "TCS_PLC_A_CONN" gives
    // "TCS_PLC_A" and "CONN".
    static const SourceInfo tcs{"(\\d+_)?([а-яА-ЯёЁ\\w\\-\\.]+)_(TCS_[а-яА-ЯёЁ\\w\\-\\.\\+\\s]+)_(\\w+)", "IoTcpListener",
                                "Имя файла должно соответствовать шаблону: [номер_]Цех_Агрегат_TCS_ИмяКонтроллера_ИмяКоннекта"};
    static const SourceInfo tdc{"(\\d+_)?([а-яА-ЯёЁ\\w\\-\\.]+)_(TDC_[а-яА-ЯёЁ\\w\\-\\.\\+\\s]+)_(\\w+)", "IoTcpListener",
                                "Имя файла должно соответствовать шаблону: [номер_]Цех_Агрегат_TDC_ИмяКонтроллера_ИмяКоннекта"};
    // Group 4 takes the digits without "DB", because the module options need the bare number;
    // createEquipment puts the prefix back for the module name.
    static const SourceInfo dmv{"(\\d+_)?([а-яА-ЯёЁ\\w\\-\\.]+)_(DMV_[а-яА-ЯёЁ\\w\\-\\.\\+\\s]+)_DB(\\d+)", "IoDomvar",
                                "Имя файла должно соответствовать шаблону: [номер_]Цех_Агрегат_DMV_ИмяКонтроллера_DBномер"};
    switch (source) {
    case DownloadModel::S7H: return s7h;
    case DownloadModel::OPC: return opc;
    case DownloadModel::TCP: return tcp;
    case DownloadModel::TCS: return tcs;
    case DownloadModel::TDC: return tdc;
    case DownloadModel::DMV: return dmv;
    default: return s7;
    }
}

const QRegularExpression& sourcePattern(DownloadModel::DataSource source)
{
    // Compiled once per process, used as they stand.
    static const QRegularExpression s7(QString::fromUtf8(sourceInfo(DownloadModel::S7).pattern));
    static const QRegularExpression opc(QString::fromUtf8(sourceInfo(DownloadModel::OPC).pattern));
    static const QRegularExpression tcp(QString::fromUtf8(sourceInfo(DownloadModel::TCP).pattern));
    static const QRegularExpression tcs(QString::fromUtf8(sourceInfo(DownloadModel::TCS).pattern));
    static const QRegularExpression tdc(QString::fromUtf8(sourceInfo(DownloadModel::TDC).pattern));
    static const QRegularExpression dmv(QString::fromUtf8(sourceInfo(DownloadModel::DMV).pattern));
    // S7H has no case of its own because it shares the S7 pattern. A source given its own pattern
    // needs a static above and a case here, or it is matched as S7.
    switch (source) {
    case DownloadModel::OPC: return opc;
    case DownloadModel::TCP: return tcp;
    case DownloadModel::TCS: return tcs;
    case DownloadModel::TDC: return tdc;
    case DownloadModel::DMV: return dmv;
    default: return s7;
    }
}
} // namespace

// Works from the outside in: driver, then complex, then module, each looked up by name under the
// one before and made only when absent, so a repeated download reuses them. On success m_gidModule
// names the module and the input list exists.
bool DownloadModel::createEquipment()
{
    // A module still set here would belong to an earlier download; releaseLists clears it at the
    // end of each use.
    ULVO_ASSERT(m_gidModule.isEmpty(), "DownloadModel::createEquipment");
    if (!isProjectCreatingAllowed()) {
        error(QStringLiteral("Тип проекта 'Клиент' не предусматривает создание описания оборудования"));
        return false;
    }
    const DataSource source = m_typeDataSource;
    if (source == Unknown) {
        error(QStringLiteral("Тип контроллера не идентифицирован"));
        return false;
    }
    // S7 and S7H are not announced here but further down, and only when their driver has to be
    // made.
    switch (source) {
    case OPC: logInfo(QStringLiteral("Тип контроллера: OPC")); break;
    case TCP: logInfo(QStringLiteral("Тип контроллера: TCP")); break;
    case TCS: logInfo(QStringLiteral("Тип контроллера: TCS")); break;
    case TDC: logInfo(QStringLiteral("Тип контроллера: TDC")); break;
    case DMV: logInfo(QStringLiteral("Тип контроллера: Domvar")); break;
    default: break;
    }
    const SourceInfo& info = sourceInfo(source);
    const QRegularExpressionMatch match = sourcePattern(source).match(completeBaseName(m_fileName));
    // A name can pass detectDataSource and still fail here: "ЦЕХ_АГР_S7_PLC1" shows its type but
    // lacks the "_DB" number this stricter pattern requires.
    if (!match.hasMatch()) {
        QString text = QString::fromUtf8(info.mismatch);
        // Only the text shared by S7 and S7H has a %1 to fill.
        if (source == S7 || source == S7H)
            text = text.arg(source == S7 ? QStringLiteral("S7") : QStringLiteral("S7H"));
        error(text);
        return false;
    }
    // Group 1 is not used in any name, so files that differ only in their number prefix lead to
    // the same driver, complex and module.
    const QString shop = match.captured(2);
    if (source != DMV && isMixedAlphabet(shop)) {
        if (source == S7 || source == S7H)
            error(QStringLiteral("Имя цеха '%1' содержит латинские и кирилические символы").arg(shop));
        else
            error(QStringLiteral("Имя цеха содержит латинские и кирилические символы"));
        return false;
    }

    // Option strings left empty mean that no options are written for that object.
    QString driverName, complexName, moduleName, complexOptions, moduleOptions;
    switch (source) {
    case OPC:
        driverName = QStringLiteral("Драйвер_%1_%2@%3").arg(shop, match.captured(3), match.captured(4));
        complexName = QStringLiteral("%1@%2").arg(match.captured(3), match.captured(4));
        moduleName = QStringLiteral("OPC group");
        complexOptions = QStringLiteral("/source_ip=%1 /opc_server=%2").arg(match.captured(3), match.captured(4));
        moduleOptions = QStringLiteral("/period_polling=10s");
        break;
    case DMV: {
        driverName = QStringLiteral("Драйвер_%1_%2").arg(shop, match.captured(3));
        complexName = match.captured(3);
        moduleName = QStringLiteral("DB%1").arg(match.captured(4));
        // "DMV_PLC3_DB7" gives the complex "DMV_PLC3", the module "DB7" and the options "/plc=PLC3
        // /db=7": the type code stays in the names but not in the option.
        QString plc = match.captured(3);
        plc.remove(QStringLiteral("DMV_"));
        moduleOptions = QStringLiteral("/plc=%1 /db=%2").arg(plc, match.captured(4));
        break;
    }
    case TCP:
    case TCS:
    case TDC:
        driverName = QStringLiteral("Драйвер_%1_%2").arg(shop, match.captured(3));
        complexName = match.captured(3);
        moduleName = match.captured(4);
        break;
    default: // S7, S7H
        driverName = QStringLiteral("Драйвер_%1_%2").arg(shop, match.captured(3));
        complexName = match.captured(3);
        moduleName = match.captured(4);
        moduleOptions = QStringLiteral("/area=%1 /period_polling=10s").arg(match.captured(4));
        break;
    }

    // A null driver means either that none exists or that the lookup reported an error. Only a
    // rise in the counter tells them apart, and it is compared with its value here because earlier
    // steps may have counted errors already.
    const int errorsBefore = m_errorCount;
    DescribeDevice driver = findIoDriver(driverName);
    if (driver.isNull()) {
        if (m_errorCount != errorsBefore)
            return false; // several drivers of that name
        if (source == S7)
            logInfo(QStringLiteral("Тип контроллера: S7"));
        else if (source == S7H)
            logInfo(QStringLiteral("Тип контроллера: S7H"));
        driver = createIoDriver(driverName, QString::fromLatin1(info.library));
        if (driver.isNull())
            return false;
    }

    DescribeComplex complex = findComplex(complexName, driver);
    if (complex.isNull()) {
        complex = createComplex(complexName, driver);
        if (complex.isNull())
            return false;
        // Options go only to a complex made just now; one that was found keeps those it has.
        if (!complexOptions.isEmpty()) {
            DescribeComplexList complexes;
            // The old image has to be journalled before setOptions and update, so that an
            // interrupted download can be undone.
            if (journalChange(complexes, complex)) {
                complex.setOptions(complexOptions);
                complexes.update(complex);
            }
        }
    }

    DescribeModule module = findModule(moduleName, complex);
    if (module.isNull()) {
        module = createModule(moduleName, complex);
        if (module.isNull())
            return false;
        // As with the complex, a module that already existed keeps its options.
        if (!moduleOptions.isEmpty()) {
            DescribeModuleList modules(complex);
            if (journalChange(modules, module)) {
                module.setOptions(moduleOptions);
                modules.update(module);
            }
        }
    }

    m_gidModule = module.gid();
    ULVO_ASSERT(!m_gidModule.isEmpty(), "DownloadModel::createEquipment");

    // The module is visible to this thread once the data server's notice has been served.
    QElapsedTimer timer;
    timer.start();
    const qint64 limit = win::scaled(5000);
    DescribeModule found = DescribeModule::find(GID_Module(m_gidModule));
    // The first lookup precedes the loop, so a module already visible costs no wait. Without
    // pumpOnce this thread would not serve the notice it is waiting for.
    while (found.isNull() && timer.elapsed() < limit) {
        pumpOnce();
        found = DescribeModule::find(GID_Module(m_gidModule));
    }
    if (found.isNull()) {
        errorAt(-1, -1, 103,
                QStringLiteral("В течении 5 секунд не найден описатель модуля '%1', GID: %2")
                    .arg(moduleName, m_gidModule.toString()));
        // Cleared on failure so that acceptsParameter does not go on matching sources against this
        // module and the assertion at the top holds on the next call.
        m_gidModule.clear();
        return false;
    }
    // Needed because findModule may return an existing module of that name with another type.
    if (found.type() != DescribeModule::Type::Universal) {
        error(QStringLiteral("Тип модуля должен быть <Модуль универсальный>! Операция прервана"));
        m_gidModule.clear();
        return false;
    }
    // A list already handed in through setLists is kept. It is built from the record looked up
    // again, not from the one createModule returned.
    if (!m_listInputs)
        m_listInputs = std::make_unique<DescribeInputList>(found);
    return true;
}

void DownloadModel::releaseLists()
{
    // Clearing an empty list and resetting a null pointer do nothing, so this can run after a
    // download that stopped at any step.
    m_spareParameters.clear();
    m_listParameters.reset();
    m_listInputs.reset();
    m_gidModule.clear();
}
