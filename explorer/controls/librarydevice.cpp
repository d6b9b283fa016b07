/*
 * Looks for device libraries once in the background and offers them in editable combo boxes. Names
 * pass from candidates to the probes on the thread pool, kept drops the empty answers, and
 * finished stores the rest and emits listCreated, on which each edit runs fill. Until then an edit
 * is disabled and paints the progress values that the list stores. Validity is separate from the
 * scan: check probes the current text itself, in the calling thread.
 */
#include "explorer/controls/librarydevice.h"

#include "explorer/shell/shellutils.h"
#include "widgets/warningstyles.h"

#include <QCompleter>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QStringListModel>
#include <QStyleOptionProgressBar>
#include <QStylePainter>
#include <QtConcurrent/QtConcurrentMap>

namespace {

const QString kSuffix = QStringLiteral(".so");

QString libraryPath(const QString& folder, const QString& name)
{
    return folder + QLatin1Char('/') + name + kSuffix;
}

// The probe of one candidate (pool threads): the file is read, never loaded. Answers the name of a
// device library and an empty text for any other file. (Mapped rather than filtered: Qt's filter
// kernel reads its reduction's size without its lock.)
struct Probe {
    // Held by value, because the probes go on running after the local folder string of the list's
    // constructor is gone.
    QString folder;
    using result_type = QString;
    QString operator()(const QString& name) const { return isDevice(libraryPath(folder, name)) ? name : QString(); }
};

// Keeps the order of the names, which is that of the candidates, since a mapping returns its
// results in input order.
QStringList kept(QStringList names)
{
    names.removeAll(QString());
    return names;
}

// Turns null by itself when the application object deletes the list, so no dangling pointer stays
// behind.
QPointer<LibraryDeviceList> g_list;

} // namespace

bool LibraryDeviceList::isRuntimeLibrary(const QString& name)
{
    // The prefix follows the Qt version of the build: under Qt 5, "Qt5Core" matches and "Qt6Core"
    // does not.
    return name.startsWith(QStringLiteral("qt%1").arg(QT_VERSION_MAJOR), Qt::CaseInsensitive) ||
           name.startsWith(QLatin1String("mfc"), Qt::CaseInsensitive) ||
           name.startsWith(QLatin1String("msvc"), Qt::CaseInsensitive);
}

bool LibraryDeviceList::isIoDriverLibrary(const QString& name)
{
    return name.startsWith(QLatin1String("IoDriver"), Qt::CaseInsensitive) ||
           name.startsWith(QLatin1String("IoServer"), Qt::CaseInsensitive);
}

bool LibraryDeviceList::isPlainLibraryName(const QString& name)
{
    if (name.isEmpty() || name.size() > DescribeDevice::lenNameDevice())
        return false;
    if (name == QLatin1String(".") || name == QLatin1String("..") || name.startsWith(QLatin1Char('.')))
        return false;
    // The name is later joined to the folder by libraryPath, so a separator, as in "sub/Pump",
    // would lead to a file elsewhere.
    for (const QChar c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() < 0x20)
            return false;
    return true;
}

QStringList LibraryDeviceList::candidates(const QString& folder)
{
    QStringList names;
    const QStringList files =
        QDir(folder).entryList({QLatin1Char('*') + kSuffix}, QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (QString file : files) {
        // "Pump.so" becomes "Pump"; libraryPath adds the suffix again when the file is probed.
        file.chop(kSuffix.size());
        if (!isRuntimeLibrary(file) && isPlainLibraryName(file))
            names.append(file);
    }
    return names;
}

QStringList LibraryDeviceList::scanNow(const QString& folder, const QStringList& candidates)
{
    QFuture<QString> probes = QtConcurrent::mapped(candidates, Probe{folder});
    probes.waitForFinished();
    return kept(probes.results());
}

LibraryDeviceList* LibraryDeviceList::instance()
{
    // The application object becomes the parent and deletes the list at its end, so it has to
    // exist before the first call.
    if (!g_list)
        g_list = new LibraryDeviceList(QCoreApplication::instance());
    return g_list;
}

LibraryDeviceList::LibraryDeviceList(QObject* parent) : QObject(parent)
{
    // Connected before setFuture, so that even a scan that ends at once, such as one of an empty
    // folder, is reported.
    connect(&m_watcher, &QFutureWatcher<QString>::progressRangeChanged, this, &LibraryDeviceList::progressRangeChanged);
    connect(&m_watcher, &QFutureWatcher<QString>::progressValueChanged, this, &LibraryDeviceList::progressValueChanged);
    connect(&m_watcher, &QFutureWatcher<QString>::finished, this, &LibraryDeviceList::finished);
    const QString folder = pathApplication();
    // The folder is listed here in the calling thread; only the probes run on the pool.
    m_watcher.setFuture(QtConcurrent::mapped(candidates(folder), Probe{folder}));
}

LibraryDeviceList::~LibraryDeviceList()
{
    // No probe may outlive the list.
    m_watcher.cancel();
    // Cancelling only keeps waiting probes from starting; those already running have to be waited
    // for.
    m_watcher.waitForFinished();
}

void LibraryDeviceList::waitForScan()
{
    m_watcher.waitForFinished();
    // Waiting runs no event loop, so the watcher's finished signal has not been delivered yet and
    // the result is taken here. When the signal does arrive, m_ready makes finished return, and
    // listCreated is not emitted twice.
    if (!m_ready)
        finished();
}

void LibraryDeviceList::progressRangeChanged(int minimum, int maximum)
{
    m_minimum = minimum;
    m_maximum = maximum;
    emit listChanged();
}

void LibraryDeviceList::progressValueChanged(int progressValue)
{
    m_value = progressValue;
    emit listChanged();
}

void LibraryDeviceList::finished()
{
    if (m_ready)
        return;
    QStringList names;
    // A cancelled scan still ends as ready, with an empty list.
    if (!m_watcher.isCanceled())
        names = kept(m_watcher.future().results());
    for (QString& name : names)
        name.remove(kSuffix, Qt::CaseInsensitive);
    m_libraries = names;
    // The names and the flag are set before the signal, because fill asks for both while
    // listCreated is being delivered.
    m_ready = true;
    emit listCreated();
}

// ---- edit

LibraryDeviceEdit::LibraryDeviceEdit(QWidget* parent, DescribeDevice::Type type) : QComboBox(parent)
{
    // Must come first: lineEdit() is null until the box is editable.
    setEditable(true);
    LibraryDeviceList* list = LibraryDeviceList::instance();
    // With an unknown type and a finished scan nothing is filled in yet; the items come when
    // setTypeDevice names another type.
    if (type != DescribeDevice::Type::UnknownType) {
        m_type = type;
        fill();
    } else if (!list->isReady()) {
        setEnabled(false);
        lineEdit()->hide();
    }
    connect(this, &QComboBox::currentTextChanged, this, &LibraryDeviceEdit::check, Qt::DirectConnection);
    connect(list, &LibraryDeviceList::listCreated, this, &LibraryDeviceEdit::fill);
    connect(list, &LibraryDeviceList::listChanged, this, qOverload<>(&QWidget::update));
}

LibraryDeviceEdit::~LibraryDeviceEdit() = default;

int LibraryDeviceEdit::maxLength() const
{
    return lineEdit()->maxLength();
}

void LibraryDeviceEdit::setMaxLength(int len)
{
    lineEdit()->setMaxLength(len);
}

void LibraryDeviceEdit::setTypeDevice(DescribeDevice::Type type)
{
    if (type == m_type)
        return;
    m_type = type;
    fill();
}

void LibraryDeviceEdit::fill()
{
    const LibraryDeviceList* list = LibraryDeviceList::instance();
    if (!list->isReady()) {
        setEnabled(false);
        lineEdit()->hide();
        return;
    }
    {
        // Clearing, adding and restoring would each emit currentTextChanged and so make check
        // probe files for passing texts.
        const QSignalBlocker quiet(this);
        // One completer over the offered names, kept and refilled with the items.
        if (!m_names) {
            auto* completer = new QCompleter(this);
            completer->setCaseSensitivity(Qt::CaseInsensitive);
            completer->setModelSorting(QCompleter::CaseInsensitivelySortedModel);
            completer->setFilterMode(Qt::MatchContains);
            completer->setWrapAround(false);
            m_names = new QStringListModel(completer);
            completer->setModel(m_names);
            setCompleter(completer);
        }
        // clear() drops the text and adding items to an empty box selects the first one, so the
        // text is saved here and put back afterwards.
        const QString text = currentText();
        clear();
        QStringList offered;
        // A name is offered when both answers agree: "IoDriverX" only for the IoDriver type,
        // "Pump" for every other type.
        const bool drivers = m_type == DescribeDevice::Type::IoDriver;
        for (const QString& name : list->libraries())
            if (LibraryDeviceList::isIoDriverLibrary(name) == drivers)
                offered.append(name);
        m_names->setStringList(offered);
        addItems(offered);
        setCurrentText(text);
        setStyleSheet(text.isEmpty() ? styleWarningComboBox() : QString());
        setEnabled(true);
        lineEdit()->setPlaceholderText(tr("<input name library>"));
        lineEdit()->show();
    }
    // The blocked signals did not reach check, so the kept text is judged here once.
    check(currentText());
}

// The name test comes first, so a file is probed only for a plain name. Empty text fails it and
// gets the warning style too.
void LibraryDeviceEdit::check(const QString& text)
{
    // Only a plain name of the component folder; the probe reads the file and runs none of it.
    m_valid = LibraryDeviceList::isPlainLibraryName(text) && isDevice(libraryPath(pathApplication(), text));
    setStyleSheet(m_valid ? QString() : styleWarningComboBox());
}

void LibraryDeviceEdit::paintEvent(QPaintEvent* event)
{
    // The base class paints first and the bar goes over it, hiding the disabled box until the scan
    // has ended.
    QComboBox::paintEvent(event);
    const LibraryDeviceList* list = LibraryDeviceList::instance();
    if (list->isReady())
        return;
    QStylePainter painter(this);
    QStyleOptionProgressBar bar;
    bar.initFrom(this);
    bar.rect = rect();
    // Before the scan reports its range both limits are 0, which Qt's styles show as a busy bar.
    bar.minimum = list->progressMinimum();
    bar.maximum = list->progressMaximum();
    bar.progress = list->progressValue();
    bar.text = tr("Building list...");
    bar.textVisible = true;
    bar.textAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    painter.drawControl(QStyle::CE_ProgressBar, bar);
}
