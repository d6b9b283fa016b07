#pragma once
// OscillographController: the pages of the trend oscilloscope's web application, the files below
// the folder of its route in the www folders, and a link to them.
#include "web/controllers/filescontroller.h"

class HTTPGATE_API OscillographController : public FilesController {
    Q_OBJECT
    Q_CLASSINFO("info", "Просмотр Графиков")
    Q_PROPERTY(QString m_title MEMBER m_title)
    Q_PROPERTY(QString m_description MEMBER m_description)
public:
    explicit OscillographController(QObject* parent = nullptr);
    ~OscillographController() override;

    // Makes the folder of the route in the project www folder.
    void start() override;
    void appendViewLink(QJsonArray& links) override;

private:
    QString m_title;
    QString m_description;
};
