/*
 * Exports a model tree in two stages: QXmlStreamWriter builds the whole document as Unicode in
 * m_text, then encode turns that text into Windows-1251 bytes for the device. writeNode recurses
 * depth first and lets the space add its own elements through the same writer. The progress dialog
 * is optional, so each use checks the pointer; events are processed between nodes so that it can
 * repaint and notice a cancel.
 */
#include "modelspace/xmlwriter.h"

#include "modelspace/phspace.h"

#include "core/types/corelog.h"
#include "widgets/small/progressdialog.h"

#include <QApplication>
#include <QIODevice>
#include <QTextCodec>
#include <QXmlStreamWriter>

namespace {

// The character ranges XML 1.0 allows; the gap from 0xD800 to 0xDFFF rejects lone surrogates.
bool xmlCarries(uint c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
        || (c >= 0x10000 && c <= 0x10FFFF);
}

} // namespace

XmlWriter::XmlWriter(const phm::ModelPtr& model) : m_writer(new QXmlStreamWriter(&m_text)), m_model(model)
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) && model) {
        QWidget* parent = model->space() ? model->space()->mainWidget() : nullptr;
        m_progress = new ProgressDialog(tr("Export to XML..."), tr("%v of %m (%p%)"), parent, true);
        m_progress->setWindowModality(Qt::ApplicationModal);
        m_progress->setLabelText(tr("Starting..."));
        m_progress->move(m_progress->pos() + QPoint(0, 140));
        // The two extra steps are the root's own node and the resource section, each of which
        // raises m_count by one.
        m_progress->setRange(0, model->countChild() + 2);
        m_progress->setValue(0);
    }
    m_writer->setAutoFormatting(true);
}

XmlWriter::~XmlWriter()
{
    // The writer refers to m_text, a member, which is still alive here.
    delete m_progress;
    delete m_writer;
}

// An empty label keeps the current text, but events are processed either way.
void XmlWriter::step(const QString& label)
{
    if (!label.isEmpty() && m_progress)
        m_progress->setLabelText(label);
    QCoreApplication::processEvents();
}

bool XmlWriter::write(QIODevice* device)
{
    if (!m_model || !device)
        return false;
    QCoreApplication::processEvents();
    m_text.clear();
    // The declaration names the code page the bytes are encoded in below.
    m_text += QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n");
    m_writer->writeDTD(QStringLiteral("<!DOCTYPE xml>"));
    m_writer->writeStartElement(QStringLiteral("ulvo"));
    writeNode(m_model);
    step(QString::fromUtf8("Ресурсы"));
    m_writer->writeStartElement(QStringLiteral("resource"));
    if (phm::Space* space = m_model->space())
        space->writeResourcesXml(m_model, m_writer);
    m_writer->writeEndElement();
    ++m_count;
    if (m_progress)
        m_progress->setValue(m_count);
    QCoreApplication::processEvents();
    m_writer->writeEndElement();
    m_writer->writeEndDocument();
    if (m_progress)
        m_progress->hide();
    int dropped = 0;
    const QByteArray bytes = encode(m_text, &dropped);
    if (dropped)
        ulvoWarning("XmlWriter::write") << dropped << "characters that XML cannot carry were left out of"
                                        << m_model->name();
    // A short write counts as failure too, not just an error result of -1.
    return device->write(bytes) == bytes.size();
}

void XmlWriter::writeNode(const phm::ModelPtr& model)
{
    // After a cancel no further node is started, while those already open still reach their
    // writeEndElement, so the XML stays well formed.
    if (!model || (m_progress && m_progress->wasCanceled()))
        return;
    step(model->absolutePath(QStringLiteral("\\")));
    m_writer->writeStartElement(QStringLiteral("node"));
    m_writer->writeAttribute(QStringLiteral("id"), model->id().toString());
    m_writer->writeAttribute(QStringLiteral("name"), model->name());
    m_writer->writeAttribute(QStringLiteral("lastModified"), model->lastModifiedString(QStringLiteral("d MMM yyyy h:mm")));
    for (const phm::ModelPtr& child : model->children()) {
        if (m_progress && m_progress->wasCanceled())
            break;
        writeNode(child);
        QCoreApplication::processEvents();
    }
    // Comes after the loop, so the viewer's elements follow the child nodes inside the same
    // element.
    if (!(m_progress && m_progress->wasCanceled()))
        if (phm::Space* space = model->space())
            space->writeModelXml(model, m_writer);
    m_writer->writeEndElement();
    ++m_count;
    if (m_progress)
        m_progress->setValue(m_count);
    QCoreApplication::processEvents();
}

QByteArray XmlWriter::encode(const QString& text, int* dropped)
{
    QTextCodec* codec = QTextCodec::codecForName("Windows-1251");
    QByteArray out;
    out.reserve(text.size());
    int lost = 0;
    for (int i = 0; i < text.size(); ++i) {
        uint c = text.at(i).unicode();
        // Joins a surrogate pair into one code point and skips its second half. An unpaired
        // surrogate stays as it is and is dropped by the xmlCarries test.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        if (!xmlCarries(c)) {
            ++lost;
            continue;
        }
        // ASCII is copied unchanged: the writer has already escaped the markup, and escaping again
        // here would damage the tags.
        if (c < 0x80) {
            out.append(char(c));
            continue;
        }
        const QString one = c > 0xFFFF ? QString::fromUcs4(&c, 1) : QString(QChar(c));
        // Code points above 0xFFFF are never in the code page. Without a codec every non-ASCII
        // character becomes a decimal reference, for example U+2713 as "&#10003;".
        if (c <= 0xFFFF && codec && codec->canEncode(one))
            out.append(codec->fromUnicode(one));
        else
            out.append("&#" + QByteArray::number(c) + ';');
    }
    if (dropped)
        *dropped = lost;
    return out;
}
