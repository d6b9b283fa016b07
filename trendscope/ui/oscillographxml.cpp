/*
 * Streams a set's graphs as XML, reading them straight from the model's component list. A null
 * model still yields the outer element with its version, just without children.
 */
#include "trendscope/ui/oscillographxml.h"

#include "trendscope/model/model.h"

#include <QXmlStreamWriter>

namespace trendscope {

bool OscillographXmlWriter::write()
{
    m_writer->writeStartElement(QStringLiteral("oscillograph"));
    m_writer->writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    if (m_model) {
        for (const ComponentPtr& c : m_model->components()) {
            if (!c)
                continue;
            // Any kind other than Analog takes the ComponentLogic name, so a further kind would be
            // written as logic too.
            m_writer->writeStartElement(c->kind() == Component::Kind::Analog ? QStringLiteral("ComponentAnalog")
                                                                            : QStringLiteral("ComponentLogic"));
            m_writer->writeAttribute(QStringLiteral("color"), c->color().name());
            m_writer->writeAttribute(QStringLiteral("gid"), c->gid().toString());
            m_writer->writeEndElement();
        }
    }
    m_writer->writeEndElement();
    return true;
}

} // namespace trendscope
