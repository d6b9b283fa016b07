#include "widgets/export/excelapp.h"

#include "core/types/stringconvert.h"
#include "platform/ui/messagebox.h"
#include "runtime/report.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QSet>

namespace {

// The workbooks held open by this process (normalised paths).
QMutex g_lock;
QSet<QString> g_open;

QString normalised(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath()).toLower();
}

constexpr long E_XLS_UNSUPPORTED = static_cast<long>(0x800A03ECu);

} // namespace

ComError::ComError(long code, const QString& description)
    : std::runtime_error(description.toStdString()), m_code(code), m_description(description)
{
}

void reportComError(const ComError& error)
{
    if (!error.description().isEmpty()) {
        const QByteArray text = TextCodecWindows1251::instance()->fromUnicode(error.description());
        ReportUlvoError(text.constData(), nullptr, 7);
    } else {
        ReportApiError(static_cast<DWORD>(error.code()), nullptr, nullptr, 7);
    }
}

ExcelApp::ExcelApp() = default;

ExcelApp::~ExcelApp() { release(); }

bool ExcelApp::isInstalled() { return qgetenv("ULVO_EXCEL_ABSENT") != "1"; }

bool ExcelApp::isOpened(const QString& fileName)
{
    const QFileInfo info(fileName);
    if (QFileInfo::exists(info.dir().filePath(QStringLiteral(".~lock.") + info.fileName() + QLatin1Char('#'))))
        return true;
    QMutexLocker guard(&g_lock);
    return g_open.contains(normalised(fileName));
}

bool ExcelApp::createApplication()
{
    if (!isInstalled()) {
        const QByteArray text = TextCodecWindows1251::instance()->fromUnicode(QStringLiteral("MS Excel не установлен!"));
        ReportUlvoError(text.constData(), nullptr, 7);
        return false;
    }
    release();
    m_application = true;
    return true;
}

bool ExcelApp::saveAs(const QString& fileName, bool ask)
{
    if (!createApplication())
        return false;
    const QString path = QDir::toNativeSeparators(fileName);
    try {
        if (QFileInfo(fileName).suffix().compare(QLatin1String("xls"), Qt::CaseInsensitive) == 0)
            throw ComError(E_XLS_UNSUPPORTED,
                           QStringLiteral("Формат \".xls\" не поддерживается: сохраните книгу как \".xlsx\" (%1)").arg(path));
        if (QFileInfo::exists(fileName) && ask) {
            const int answer = win::messageBox(nullptr, QStringLiteral("Файл %1 уже существует.\nПереписать ?").arg(path),
                                               QStringLiteral("Предупрежнение"), MB_YESNO | MB_ICONSTOP);
            if (answer != IDYES)
                return false;
        }
        QMutexLocker guard(&g_lock);
        m_workbook = normalised(fileName);
        g_open.insert(m_workbook);
    } catch (const ComError& error) {
        reportComError(error);
    }
    return hasWorkbook();
}

bool ExcelApp::setVisible(bool) { return true; }

bool ExcelApp::save() { return true; }

void ExcelApp::close()
{
    if (m_workbook.isEmpty())
        return;
    QMutexLocker guard(&g_lock);
    g_open.remove(m_workbook);
}

bool ExcelApp::release()
{
    close();
    m_workbook.clear();
    m_application = false;
    return true;
}
