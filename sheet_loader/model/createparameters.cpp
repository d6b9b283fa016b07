// The parameters a download makes or takes for a row, and the binding of a row to its parameter.
#include "sheet_loader/model/downloadmodel.h"

#include "core/lists/describeparameterlist.h"
#include "core/model/describedummy.h"
#include "core/model/describeparameter.h"
#include "core/model/propertyanalog.h"
#include "core/model/propertydiscrete.h"
#include "core/types/corelog.h"
#include "dataserver/store/ulvolistofitems.h"
#include "platform/win/time.h"
#include "platform/winmsg/winmsg.h"
#include "runtime/aids/changeset.h"
#include "sheet_loader/model/taskwait.h"
#include "xlsx_bridge/xlsxbridge.h"

#include <QCoreApplication>
#include <QElapsedTimer>

using namespace sheetloader;

namespace {

// One parameter kind with its four messages, filled in by createParameter. notCreated and notFound
// take the wanted GID, created takes the made GID and its name, and otherGid takes the made GID
// first and the wanted one second, so a changed text must keep that order.
struct KindTexts {
    DescribeParameter::Type type;
    const char* notCreated;   // text 1
    const char* otherGid;     // text 2
    const char* created;      // text 3
    const char* notFound;     // text 4
};

// A type other than Discrete or String gets the analog texts, and because createParameter takes
// the record's type from the result, it also gets an analog parameter. The tables are static, so
// the reference outlives the call.
const KindTexts& textsOf(DescribeParameter::Type type)
{
    static const KindTexts analog{DescribeParameter::Type::Analog, "Аналоговый параметр GID '%1' не создан",
                                  "Создал аналоговый параметр с GID '%1', а должен GID '%2'",
                                  "Создал аналоговый параметр GID '%1' name:'%2' создан",
                                  "Аналоговый параметр GID '%1' не создан. Описатель новой записи не найден"};
    static const KindTexts discrete{DescribeParameter::Type::Discrete, "Дискретный параметр GID '%1' не создан",
                                    "Создал дискретный параметр с GID '%1', а должен GID '%2'",
                                    "Дискретный параметр GID '%1' name:'%2' создан",
                                    "Дискретный параметр GID '%1' не создан. Описатель новой записи не найден"};
    // "cтроковый": the first letter is the Latin c, as the text has always been written.
    static const KindTexts text{DescribeParameter::Type::String, "Строковый параметр GID '%1' не создан",
                                "Создал cтроковый параметр с GID '%1', а должен GID '%2'",
                                "Строковый параметр GID '%1' name:'%2' создан",
                                "Строковый параметр GID '%1' не создан. Описатель новой записи не найден"};
    switch (type) {
    case DescribeParameter::Type::Discrete: return discrete;
    case DescribeParameter::Type::String: return text;
    default: return analog;
    }
}

} // namespace

// Appends a record for the row, waits until it can be read back and returns what was read, or a
// null parameter when the append is refused or the record is not found. The defaults are set
// before the row's change call, so they do not overwrite what that call sets.
DescribeParameter DownloadModel::createParameter(int row, const GID_Par& gid, int type)
{
    ULVO_ASSERT(m_listParameters && m_listParameters->isCreated()
                    && dynamic_cast<DescribeParameterList*>(m_listParameters.get()),
                "DownloadModel::createParameter");
    const KindTexts& texts = textsOf(static_cast<DescribeParameter::Type>(type));
    DescribeParameterDummy record;
    record.setGid(gid);
    record.setType(texts.type);
    record.setGidFolder(GID_Folder());
    record.setGidArchive(GID_Archive());
    record.setEnableWork(true);
    if (texts.type == DescribeParameter::Type::Analog) {
        PropertyAnalogParameter analog = record.propertyAnalog();
        // The defaults keep the order -1000, -800, -600, 600, 800, 1000, so the borders lie inside
        // the viewport. All four borders start inactive.
        analog.setMinViewport(-1000);
        analog.setMaxViewport(1000);
        analog.setPrecision(0);
        analog.setBorderLL(-800);
        analog.setBorderL(-600);
        analog.setBorderH(600);
        analog.setBorderHH(800);
        analog.setActivedBorderLL(false);
        analog.setActivedBorderL(false);
        analog.setActivedBorderH(false);
        analog.setActivedBorderHH(false);
        changeAnalogParameter(record, row);
    } else if (texts.type == DescribeParameter::Type::Discrete) {
        record.propertyDiscrete().setCount(0);
        changeDiscreteParameter(record, row);
    } else {
        changeStringParameter(record, row);
    }

    auto& list = static_cast<DescribeParameterList&>(*m_listParameters);
    DescribeParameter appended;
    // With a change set open, the append goes through it. The key is read from the image only
    // after Append has returned 0. A lookup result of 1 or a null pointer leaves appended null,
    // just as a refused append does.
    if (m_changeSet) {
        CDescribe* image = record.ptr();
        CDescribe* added = nullptr;
        if (m_changeSet->Append(GID_List::gidListParameter(), list.ptr(), image) == 0
            && list.ptr()->FindByKey(image->idRecord, &added) != 1 && added)
            appended = DescribeParameter(added);
    } else {
        appended = list.append(record);
    }
    if (appended.isNull()) {
        refused(QString::fromUtf8(texts.notCreated).arg(gid.toString()), refusalReason(list.ptr()));
        return DescribeParameter();
    }
    // The wait goes by the GID of the appended record, because the wanted one may be empty or
    // differ.
    const GID_Par made = appended.gid();
    int misses = 0;
    const DescribeParameter found = awaitRecord<DescribeParameter>(made, misses);
    if (found.isNull()) {
        error(QString::fromUtf8(texts.notFound).arg(gid.toString()));
        return DescribeParameter();
    }
    ULVO_ASSERT(found.type() == texts.type, "DownloadModel::createParameter");
    // An empty gid accepts whatever GID was made. Asked for A and given B, this reports an error
    // naming both but still returns the parameter, and bindParameter then writes B into the row.
    if (gid.isEmpty() || found.gid() == gid)
        logInfo(QString::fromUtf8(texts.created).arg(found.gid().toString(), found.name()));
    else
        error(QString::fromUtf8(texts.otherGid).arg(found.gid().toString(), gid.toString()));
    if (misses > 0)
        logInfo(QStringLiteral("wait %1 tick(s)").arg(misses));
    return found;
}

DescribeParameter DownloadModel::createAnalogParameter(int row, const GID_Par& gid)
{
    return createParameter(row, gid, static_cast<int>(DescribeParameter::Type::Analog));
}

DescribeParameter DownloadModel::createDiscreteParameter(int row, const GID_Par& gid)
{
    return createParameter(row, gid, static_cast<int>(DescribeParameter::Type::Discrete));
}

DescribeParameter DownloadModel::createStringParameter(int row, const GID_Par& gid)
{
    return createParameter(row, gid, static_cast<int>(DescribeParameter::Type::String));
}

// Looks for the row's parameter by gidParam if one is given, else among the spares, and makes a
// new one when that yields nothing. loadRows and newTag pass an empty gidParam, so their rows
// start with the spares.
void DownloadModel::bindParameter(int row, const GID_Par& gidParam, const GID_Input& gidInput)
{
    const int inputType = checkedRowKind(row);
    if (inputType < 0)
        return;
    DescribeParameter parameter;
    bool fromSpares = false;
    if (!gidParam.isEmpty()) {
        parameter = DescribeParameter::find(gidParam);
    } else if (!m_spareParameters.isEmpty()) {
        // takeFirst removes the spare for the rest of this download, so the next row gets the next
        // entry. If the spare can no longer be found, fromSpares stays false and a new parameter
        // is made below.
        const std::shared_ptr<DescribeParameter> spare = m_spareParameters.takeFirst();
        parameter = spare ? DescribeParameter::find(spare->gid()) : DescribeParameter();
        fromSpares = !parameter.isNull();
        logText(QStringLiteral("Задействовал свободный параметр GID %1").arg(parameter.gid().toString()));
    }
    // A gidParam that was not found is passed on, so the new record asks for that same GID.
    // Otherwise it is empty and any GID will do.
    if (parameter.isNull()) {
        switch (parameterTypeOfInput(inputType)) {
        case ParameterTypeDiscrete: parameter = createDiscreteParameter(row, gidParam); break;
        case ParameterTypeString: parameter = createStringParameter(row, gidParam); break;
        default: parameter = createAnalogParameter(row, gidParam); break;
        }
    }
    if (parameter.isNull())
        return;
    const auto cell = systemCell(GidParam, row);
    cell->setNumberFormat("@");
    setSystemText(GidParam, row, parameter.gid().toString());
    if (gidInput.isEmpty())
        return;
    changeTag(row, gidInput, parameter.gid());
    // A spare parameter becomes the row's only once it is bound to the row's input. When the data
    // server refused that, the spare stays free and the row must not name it: another row (or
    // workbook) may take it later, and two rows would then name one parameter.
    if (fromSpares) {
        // Read afresh, because parameter was fetched before changeTag. Once the cell is emptied, a
        // later download sees a row with an input but no parameter and tries to bind it again.
        const DescribeParameter bound = DescribeParameter::find(parameter.gid());
        if (bound.isNull() || bound.gidSource() != GID_Source(gidInput))
            setSystemText(GidParam, row, QString());
    }
}
