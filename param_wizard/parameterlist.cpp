// The wizard's live parameter list.
#include "param_wizard/parameterlist.h"

#include "param_wizard/customsettings.h"
#include "param_wizard/filters.h"
#include "param_wizard/panewindow.h"

#include "core/lists/describefolderlist.h"
#include "core/lists/describeparameterlist.h"
#include "core/lists/notifierdescribelist.h"
#include "core/model/describefolder.h"
#include "core/model/describestation.h"
#include "core/types/corelog.h"
#include "core/types/stringconvert.h"

#include <QDebug>
#include <QStringList>

#include <atomic>
#include <set>

namespace {

std::atomic<bool> gFullNames{false};

const char* const kHeaders[CParameterList::ColumnCount] = {"Имя", "Папка", "коротк.имя", "GID", "HW адрес",
                                                           "Регистратор"};
constexpr int kTipLength = 255;

// The untyped look-up: an index whose record has gone is expected in a notice, not a fault to log.
Describe recordAt(const DescribeList& list, int index) { return list.at(index); }

CString toCp1251(const QString& text)
{
    return CString(TextCodecWindows1251::instance()->fromUnicode(text).constData());
}
QString fromCp1251(const CString& text)
{
    return TextCodecWindows1251::instance()->toUnicode(text.GetString(), text.GetLength());
}

} // namespace

CParameterList::CParameterList(const CString& customKey, std::function<void()> rebuilt)
    : m_customKey(customKey), m_rebuilt(std::move(rebuilt))
{
}

CParameterList::~CParameterList() { Destroy(); }

void CParameterList::setFullNames(bool full) { gFullNames.store(full); }
bool CParameterList::fullNames() { return gFullNames.load(); }

void CParameterList::Create()
{
    if (m_window)
        return;
    createPane(this, m_window, m_notifier, MessagePostCreate, &CParameterList::OnMessage, &CParameterList::OnAppend, &CParameterList::OnChanged,
               &CParameterList::OnDeleted, &CParameterList::OnReset);
}

void CParameterList::Destroy()
{
    if (!m_window)
        return;
    if (HKEY key = customsettings::open(m_customKey)) {
        customsettings::writeDword(key, "View", static_cast<DWORD>(m_view));
        customsettings::writeDword(key, "Sorting", static_cast<DWORD>(m_rows.Key()));
        customsettings::writeDword(key, "FullNameParameter", fullNames() ? 1 : 0);
        QStringList widths;
        for (int width : m_widths)
            widths << QString::number(width);
        customsettings::writeText(key, "ColumnsWidth", toCp1251(widths.join(QLatin1Char(','))));
        RegCloseKey(key);
    }
    m_total.reset();
    m_folders.reset();
    clear();
    m_notifier.reset();
    m_window.reset();
}

bool CParameterList::OnMessage(UINT message, WPARAM wParam, LPARAM, LRESULT& result)
{
    switch (message) {
    case MessagePostCreate:
        OnPostCreate();
        result = 0;
        return true;
    case WM_TIMER:
        if (wParam != IdRebuildTimer)
            return false;
        Rebuild();
        result = 0;
        return true;
    default: return false;
    }
}

void CParameterList::OnPostCreate()
{
    if (HKEY key = customsettings::open(m_customKey)) {
        DWORD value = 0;
        if (customsettings::readDword(key, "View", value) && (value == ViewTable || value == ViewList))
            m_view = static_cast<int>(value);
        if (customsettings::readDword(key, "Sorting", value))
            m_rows.SortBy(static_cast<int>(value));
        CString text;
        if (customsettings::readText(key, "ColumnsWidth", text)) {
            const QStringList parts = fromCp1251(text).split(QLatin1Char(','));
            if (parts.size() >= ColumnCount) {
                m_savedWidths = true;
                for (int column = 0; column < ColumnCount; ++column) {
                    bool number = false;
                    const int width = parts[column].trimmed().toInt(&number);
                    if (number && width >= 0)
                        m_widths[static_cast<std::size_t>(column)] = width;
                    else
                        ulvoCritical("CParameterList::OnPostCreate") << "width is not number";
                }
            }
        }
        if (customsettings::readDword(key, "FullNameParameter", value))
            setFullNames(value != 0);
        RegCloseKey(key);
    }
    m_total = std::make_unique<DescribeParameterList>(static_cast<AbstractFilterDescibeList*>(nullptr));
    m_folders = std::make_unique<DescribeFolderList>();
    if (m_total->isCreated() && m_notifier)
        m_total->setReaction(m_notifier->hWnd(), NotifierDescribeList::codeMsg());
}

bool CParameterList::IsLive() const { return m_total && m_total->isCreated(); }

int CParameterList::totalCount() const
{
    if (!m_total)
        return 0;
    int records = 0;
    for (const Describe& record : static_cast<const DescribeList&>(*m_total).toList())
        if (!record.isNull())
            ++records;
    return records;
}

QList<DescribeParameter> CParameterList::allRecords() const
{
    QList<DescribeParameter> records;
    if (m_total)
        for (const Describe& record : static_cast<const DescribeList&>(*m_total).toList())
            if (!record.isNull())
                records.append(DescribeParameter(record));
    return records;
}

CParameterList::State CParameterList::state() const
{
    if (!m_requested)
        return Waiting;
    return m_built ? Built : Building;
}

void CParameterList::clear()
{
    if (m_window)
        KillTimer(m_window->hWnd(), IdRebuildTimer);
    m_pending = false;
    m_filtered.reset();
    m_byIndex.clear();
    m_rows.Clear();
    ++m_revision;
    m_redraws.clear();
    m_requested = false;
    m_built = false;
}

void CParameterList::setFilter(AbstractFilterDescibeList* chain)
{
    clear();
    m_requested = true;
    m_built = false;
    // Shown now, before the build takes its time.
    if (m_building)
        m_building();
    qInfo().noquote() << QString::fromUtf8("Построение списка параметров для ParameterList.");
    if (auto* own = dynamic_cast<FilterParameter*>(chain))
        own->prepareBuild(m_folders.get());
    m_filtered = std::make_unique<DescribeParameterList>(chain);
    qInfo().noquote() << QString::fromUtf8("Построение контейнера параметров.");
    const int records = m_filtered->count();
    m_byIndex.assign(static_cast<std::size_t>(records), nullptr);
    for (int i = 0; i < records; ++i) {
        const DescribeParameter parameter = recordAt(*m_filtered, i);
        if (parameter.isNull())
            continue;
        m_byIndex[static_cast<std::size_t>(i)] = parameter.ptr();
        m_rows.Append(parameter);
    }
    qInfo().noquote() << QString::fromUtf8("Построение окончено.");
    if (m_filtered->isCreated() && m_notifier)
        m_filtered->setReaction(m_notifier->hWnd(), NotifierDescribeList::codeMsg());
    Rebuild();
}

void CParameterList::ScheduleRebuild()
{
    // A burst of changes makes one rebuild, 1 s after its first.
    if (m_pending || !m_window)
        return;
    m_pending = true;
    SetTimer(m_window->hWnd(), IdRebuildTimer, RebuildDelay, nullptr);
}

void CParameterList::Rebuild()
{
    if (m_window)
        KillTimer(m_window->hWnd(), IdRebuildTimer);
    m_pending = false;
    m_rows.Resort();
    ++m_revision;
    m_built = m_requested;
    if (m_rebuilt)
        m_rebuilt();
}

bool CParameterList::sortBy(int key)
{
    if (!m_rows.SortBy(key))
        return false;
    ++m_revision;
    return true;
}

void CParameterList::setView(int view)
{
    if (view == ViewTable || view == ViewList)
        m_view = view;
}

void CParameterList::setColumnWidth(int column, int width)
{
    if (column >= 0 && column < ColumnCount && width >= 0)
        m_widths[static_cast<std::size_t>(column)] = width;
}

void CParameterList::OnAppend(DescribeList* list, UINT index)
{
    if (m_total && list == m_total.get()) {
        ScheduleRebuild();
        return;
    }
    if (!m_filtered || list != m_filtered.get())
        return;
    const DescribeParameter parameter = recordAt(*m_filtered, static_cast<int>(index));
    if (parameter.isNull())
        return;
    if (index >= m_byIndex.size())
        m_byIndex.resize(index + 1, nullptr);
    CDescribe*& known = m_byIndex[index];
    // The first fill and a late notice of the same record make one row.
    if (known == parameter.ptr())
        return;
    if (known)
        m_rows.Remove(known);
    known = parameter.ptr();
    m_rows.Append(parameter);
    ++m_revision;
    if (m_built)
        ScheduleRebuild();
}

void CParameterList::OnChanged(DescribeList* list, UINT index)
{
    if (!m_filtered || list != m_filtered.get())
        return;
    const DescribeParameter parameter = recordAt(*m_filtered, static_cast<int>(index));
    CDescribe* known = index < m_byIndex.size() ? m_byIndex[index] : nullptr;
    if (parameter.isNull() || !known || !m_rows.Refresh(known, parameter)) {
        ulvoCritical("CParameterList::changeListItem") << "describe is not found";
        return;
    }
    m_byIndex[index] = parameter.ptr();
    ++m_revision;
    const int row = m_rows.IndexOf(parameter.ptr());
    if (row >= 0)
        m_redraws.push_back(row);
    // The changed row is redrawn in its place now; its place in the order follows at the
    // rebuild, one for a whole burst of changes.
    if (m_built)
        ScheduleRebuild();
}

void CParameterList::OnDeleted(DescribeList* list)
{
    if (m_total && list == m_total.get()) {
        ScheduleRebuild();
        return;
    }
    if (!m_filtered || list != m_filtered.get())
        return;
    // Every row whose record the list no longer holds goes, whichever index the notice named:
    // no row is left on a deleted record, and no live record loses its row.
    bool removed = false;
    for (std::size_t i = 0; i < m_byIndex.size(); ++i) {
        CDescribe* known = m_byIndex[i];
        if (!known)
            continue;
        const Describe now = recordAt(*m_filtered, static_cast<int>(i));
        if (!now.isNull() && now.ptr() == known)
            continue;
        m_rows.Remove(known);
        m_byIndex[i] = nullptr;
        removed = true;
    }
    if (removed) {
        ++m_revision;
        ScheduleRebuild();
    }
}

void CParameterList::OnReset(DescribeList* list)
{
    if (m_total && list == m_total.get()) {
        ScheduleRebuild();
        return;
    }
    if (m_filtered && list == m_filtered.get())
        Rebuild();
}

std::vector<int> CParameterList::takeRedraws()
{
    std::vector<int> out;
    out.swap(m_redraws);
    return out;
}

int CParameterList::ImageOfType(const DescribeParameter& parameter)
{
    if (parameter.isOutflow())
        return 4;
    if (parameter.isAnalog())
        return 2;
    if (parameter.isDiscrete())
        return 3;
    if (parameter.isString())
        return 6;
    return 0;
}

int CParameterList::imageOf(int row) const
{
    if (row < 0 || row >= m_rows.Count())
        return 0;
    return ImageOfType(m_rows.Rows()[static_cast<std::size_t>(row)].parameter);
}

QString CParameterList::itemText(int row, int subItem) const
{
    if (row < 0 || row >= m_rows.Count())
        return QString();
    if (m_view == ViewList || subItem < 0)
        subItem = 0;
    const ParameterRows::Row& r = m_rows.Rows()[static_cast<std::size_t>(row)];
    switch (subItem) {
    case 0: return fullNames() ? r.name : r.parameter.nameWithoutFolder(QStringLiteral(". "));
    case 1: return r.folder;
    case 2: return r.shortName;
    case 3: return r.parameter.gid().toString();
    case 4: return r.source;
    case 5: return r.registrator;
    default: return QString();
    }
}

QString CParameterList::tooltip(int row) const
{
    if (row < 0 || row >= m_rows.Count())
        return QString();
    const DescribeParameter& parameter = m_rows.Rows()[static_cast<std::size_t>(row)].parameter;
    const GID_Par gid = parameter.gid();
    QString registrator;
    if (gid.isLocal())
        registrator = QString::fromUtf8("Локальный параметр");
    else {
        const DescribeStation station = DescribeStation::find(GID_Station(gid.idRegistrator()));
        registrator = station.isNull() ? QStringLiteral("???") : station.name();
    }
    const QString tip = QString::fromUtf8("%1 параметр\nGID: %2\nРегистратор: <%3>\nFolder: <%4>\nИмя: <%5>\n"
                                          "Короткое имя: <%6>\nHW адрес: <%7>")
                            .arg(parameter.typeStringTr(), gid.toString(), registrator,
                                 parameter.nameFolder(QStringLiteral("\\")), parameter.name(),
                                 parameter.shortName(), parameter.sourceInfo());
    return tip.left(kTipLength);
}

QString CParameterList::emptyText(bool* red) const
{
    if (red)
        *red = false;
    if (m_rows.Count() > 0)
        return QString();
    switch (state()) {
    case Waiting: return QString::fromUtf8("Жду...");
    case Building: return QString::fromUtf8("Подождите, выполняется построение списка параметров...");
    default:
        if (red)
            *red = true;
        return QString::fromUtf8("В списке нет элементов...");
    }
}

QString CParameterList::header(int column) const
{
    if (column < 0 || column >= ColumnCount)
        return QString();
    const QString text = QString::fromUtf8(kHeaders[column]);
    return column == m_rows.Key() ? QString::fromUtf8("• ") + text : text;
}

void CParameterList::selection(const std::vector<int>& rowIndexes, QList<DescribeParameter>& out) const
{
    std::set<std::uint32_t> known;
    for (const DescribeParameter& parameter : out)
        known.insert(parameter.gid().toNormUINT());
    for (int row : rowIndexes) {
        if (row < 0 || row >= m_rows.Count())
            continue;
        const DescribeParameter& parameter = m_rows.Rows()[static_cast<std::size_t>(row)].parameter;
        if (known.insert(parameter.gid().toNormUINT()).second)
            out.append(parameter);
    }
}
