// The XML dump of a space: every root model, model and component with its parameter, for other
// tools to read.
#include "modelspace_mfc/space/space.h"
#include "platform/mfc/codepage.h"
#include "platform/ui/dialogs.h"
#include "platform/win/paths.h"

#include <QSaveFile>
#include <QXmlStreamWriter>

#include <cxxabi.h>
#include <cstdlib>
#include <typeinfo>

// Streams a space to disk as an indented XML tree. saveToXML picks the target and hands it to
// writeXML, which opens the document and passes each root model to Dump. Dump writes a model's
// attributes, recurses into its children, lists its components and last lets the present space add
// content of its own. Nothing is buffered as a tree, so the order of the calls is the order of the
// elements in the file.
PHM_BEGIN_NAMESPACE

namespace {
QString fromLocal(const CString& text) { return QString::fromStdString(cp1251::toUtf8(text.view())); }

// The element of an object: its most derived class's name without its namespaces (also for the
// classes viewers derive outside the library, whose full names are no XML names).
template <class T>
QString elementName(const T& object)
{
    // The demangler returns a malloc'ed buffer, hence std::free, which also accepts the null of a
    // failed call; the mangled name then serves as the fallback.
    int status = 0;
    char* text = abi::__cxa_demangle(typeid(object).name(), nullptr, nullptr, &status);
    std::string name = status == 0 && text ? text : typeid(object).name();
    std::free(text);
    // Template arguments go first because they can hold "::" themselves: "a::View<b::Item>"
    // becomes "a::View", then "View". In the other order "Item>" would remain.
    if (const std::size_t lt = name.find('<'); lt != std::string::npos)
        name.erase(lt);
    if (const std::size_t colons = name.rfind("::"); colons != std::string::npos)
        name.erase(0, colons + 2);
    return QString::fromStdString(name);
}

// Borrows everything it holds, so it must not outlive the writeXML call that fills it. The frame
// may be null and the progress function empty.
struct Dump {
    QXmlStreamWriter& xml;
    IPresentSpace* frame;
    const std::function<void(const CString&)>& progress;

    void model(Model& m)
    {
        if (progress) {
            CString path;
            m.getPath(path, false);
            progress(path);
        }
        xml.writeStartElement(elementName(m));
        xml.writeAttribute(QStringLiteral("id"), QString::number(m.GetId().value()));
        xml.writeAttribute(QStringLiteral("name"), fromLocal(m.Property().name));
        xml.writeAttribute(QStringLiteral("image"), QString::number(m.Property().image));
        if (!m.Children().empty()) {
            xml.writeStartElement(QStringLiteral("children"));
            xml.writeAttribute(QStringLiteral("count"), QString::number(m.Children().size()));
            for (const ModelPtr& child : m.Children())
                model(*child);
            xml.writeEndElement();
        }
        if (!m.Components().empty()) {
            xml.writeStartElement(QStringLiteral("components"));
            xml.writeAttribute(QStringLiteral("count"), QString::number(m.Components().size()));
            for (const ComponentPtr& c : m.Components()) {
                // An empty element needs no writeEndElement; the attributes written next still
                // belong to it.
                xml.writeEmptyElement(elementName(*c));
                xml.writeAttribute(QStringLiteral("refs"), QString::number(c->GetPersistRef()));
                xml.writeAttribute(QStringLiteral("gid"), c->GetGID().toString());
                // A parameter the data server never described has no name yet.
                xml.writeAttribute(QStringLiteral("name"), c->GetDescribe().isNull() ? QString() : c->GetDescribe().name());
            }
            xml.writeEndElement();
        }
        // The model's element is still open here, so the exported content lands inside it, after
        // the children and components. An element left open there would be closed in the model's
        // place.
        if (frame)
            frame->ExportModelXml(&m, &xml);
        xml.writeEndElement();
    }
};
} // namespace

bool Space::writeXML(const QString& path, const std::function<void(const CString&)>& progress)
{
    if (m_presentSpace)
        m_presentSpace->StoreContent();
    QSaveFile file(path);
    // Nothing has touched an existing target yet, so it survives this return.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    QXmlStreamWriter xml(&file);
    xml.setAutoFormatting(true);
    xml.writeStartDocument(QStringLiteral("1.0"));
    xml.writeDTD(QStringLiteral("<!DOCTYPE xml>"));
    xml.writeStartElement(elementName(*this));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    xml.writeAttribute(QStringLiteral("count_models"), QString::number(getCountRegister()));
    if (!m_children.empty()) {
        xml.writeStartElement(QStringLiteral("children"));
        xml.writeAttribute(QStringLiteral("count"), QString::number(m_children.size()));
        Dump dump{xml, m_presentSpace, progress};
        for (const ModelPtr& root : m_children)
            dump.model(*root);
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    // QSaveFile writes to a temporary file and replaces the target only in commit(). When the
    // writer reports an error, commit() is skipped and the old file stays as it was.
    return !xml.hasError() && file.commit();
}

bool Space::saveToXML()
{
    const QString folder = QString::fromStdString(win::toNativePath(cp1251::toUtf8(LibraryFolder().view())));
    const QString path = win::saveFileName(nullptr, QString::fromUtf8("Сохранить в файле..."), folder + "/" + fromLocal(m_componentName) + ".xml",
                                           QStringLiteral("xml (*.xml)"));
    // Giving no path returns false just as a failed write does, so a caller cannot tell the two
    // apart.
    if (path.isEmpty())
        return false;
    return writeXML(path);
}

PHM_END_NAMESPACE
