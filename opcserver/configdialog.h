#pragma once
// The project choice of the OPC DA server: a path with a file-system completer, a menu of the
// projects the suite lists in the registry ("recentProjectList") and a file dialog starting in
// the projects' folder ("LocationProjects"). OK is enabled only for a path to an existing file;
// acceptance stores the path and saves the settings file.
#include <QDialog>

class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;
class ServerConfig;

class ConfigDialog : public QDialog {
    Q_OBJECT
public:
    ConfigDialog(ServerConfig* config, QWidget* parent = nullptr);

    QString locationProjects() const;
    QLineEdit* editName() const { return m_edit; }
    QMenu* menu() const { return m_menu; }
    // Whether the last accept saved the settings file.
    bool saved() const { return m_saved; }

public slots:
    void accept() override;
    void reject() override;
    void chooseProject();
    void validate();

private:
    ServerConfig* m_config;
    QLineEdit* m_edit;
    QToolButton* m_button;
    QLabel* m_version;
    QDialogButtonBox* m_buttons;
    QMenu* m_menu;
    bool m_saved = false;
};
