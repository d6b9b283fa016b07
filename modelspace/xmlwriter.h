#pragma once
// XmlWriter: a model and its descendants as one XML document in Windows-1251:
//   <!DOCTYPE xml>
//   <ulvo>
//     <node id="..." name="..." lastModified="d MMM yyyy h:mm"> child nodes, then the viewer's
//       elements for the model (Space::writeModelXml) </node>
//     <resource> the viewer's resources (Space::writeResourcesXml) </resource>
//   </ulvo>
// A character the code page cannot hold is written as a character reference ("&#8364;"); one that
// XML cannot carry at all (most control characters, unpaired surrogates) is left out and traced.
// A progress dialog is shown while it writes when a QApplication exists. GUI thread only.
#include "modelspace/phmodel.h"
#include "modelspace/schemespace_api.h"

#include <QObject>
#include <QString>

class ProgressDialog;
class QIODevice;
class QXmlStreamWriter;

class SCHEMESPACE_API XmlWriter : public QObject {
    Q_OBJECT
public:
    explicit XmlWriter(const phm::ModelPtr& model);
    ~XmlWriter() override;

    // Writes the whole document; false when the device refused the bytes.
    bool write(QIODevice* device);

    // The bytes of a document text in Windows-1251 with references for what the code page lacks;
    // `dropped` counts the characters XML cannot carry, which are left out.
    static QByteArray encode(const QString& text, int* dropped);

private:
    void writeNode(const phm::ModelPtr& model);
    void step(const QString& label);

    QString m_text;
    QXmlStreamWriter* m_writer;
    phm::ModelPtr m_model;
    ProgressDialog* m_progress = nullptr;
    int m_count = 0;
};
