#pragma once
// The content an oscillograph set adds to a space's XML export: one "oscillograph" element (version
// "1.0") with an empty element per graph, named by its kind ("ComponentAnalog", "ComponentLogic"),
// carrying its colour ("#rrggbb") and its parameter ("1.3"; "null" for none). The graphs come in
// the model's order, group by group. Nothing else of the set is written. A short-lived value; the
// caller places the writer inside the set's node and reports file errors.
class QXmlStreamWriter;

namespace trendscope {

class Model;

class OscillographXmlWriter {
public:
    OscillographXmlWriter(QXmlStreamWriter* writer, Model* model) : m_writer(writer), m_model(model) {}
    // Writes the element at the writer's position; answers true.
    bool write();

private:
    QXmlStreamWriter* m_writer;
    Model* m_model;
};

} // namespace trendscope
