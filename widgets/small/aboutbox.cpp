#include "widgets/small/aboutbox.h"

#include "platform/win/version.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>
#include <QStringList>

namespace {

struct AboutSettings {
    QString product;
    QString rights;
    QString mail;
    QString phones;
};

AboutSettings aboutSettings()
{
    AboutSettings about;
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("about.ini"));
    if (QFileInfo::exists(path)) {
        QSettings settings(path, QSettings::IniFormat);
        settings.setIniCodec("UTF-8");
        settings.beginGroup(QStringLiteral("about"));
        about.product = settings.value(QStringLiteral("product")).toString();
        about.rights = settings.value(QStringLiteral("rights")).toString();
        about.mail = settings.value(QStringLiteral("mail")).toString();
        about.phones = settings.value(QStringLiteral("phones")).toString();
    }
    if (about.product.isEmpty())
        about.product = QCoreApplication::applicationName();
    return about;
}

QString compilerVersion()
{
#if defined(__clang__)
    return QStringLiteral("%1.%2").arg(__clang_major__).arg(__clang_minor__);
#elif defined(__GNUC__)
    return QStringLiteral("%1.%2").arg(__GNUC__).arg(__GNUC_MINOR__);
#else
    return QStringLiteral("0.0");
#endif
}

} // namespace

QString buildVersionFromFileVersion(const QString& fileVersion)
{
    const QStringList parts = fileVersion.split(QLatin1Char('.'));
    if (parts.size() == 4)
        return QStringLiteral("%1.%2").arg(parts[2], parts[3]);
    return fileVersion;
}

QString buildVersionString()
{
    QString program = QCoreApplication::applicationFilePath();
    if (program.isEmpty())
        program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (program.isEmpty())
        return QString();
    const std::string version = win::fileVersionText(program.toStdString());
    return buildVersionFromFileVersion(QString::fromUtf8(version.c_str()));
}

QString aboutSystemTitle(const QString& captionName, const QString& toolName)
{
    QString title = QStringLiteral("О системе ") +
                    (captionName.isEmpty() ? QCoreApplication::applicationName() : captionName);
    if (!toolName.isEmpty())
        title += QStringLiteral(". ") + toolName;
    return title;
}

QString aboutSystemText(const QString& toolName, const QString& systemInfo)
{
    const AboutSettings about = aboutSettings();
    QString line = about.product.toHtmlEscaped() + QStringLiteral(". ") + toolName.toHtmlEscaped();
    if (!about.rights.isEmpty())
        line += QStringLiteral(", ") + about.rights.toHtmlEscaped();
    QString text = QStringLiteral("<b>%1</b>").arg(line);
    text += QStringLiteral("<br>") + QStringLiteral("Сборка <b>%2</b>%3").arg(buildVersionString().toHtmlEscaped(), QString());
    text += QStringLiteral("<br>") + QStringLiteral("Дата сборки %4 %5 (компилятор v%6)")
                                         .arg(QStringLiteral(__DATE__), QStringLiteral(__TIME__), compilerVersion());
    if (!about.mail.isEmpty() || !about.phones.isEmpty()) {
        text += QStringLiteral("<br><br>Замечания по поводу обнаруженных в программе ошибок, своё мнение и советы просим "
                               "складывать в ");
        text += QStringLiteral("<a href=\"mailto:%1\" title=\"написать письмо разработчикам\">почтовый ящик</a>")
                    .arg(about.mail.toHtmlEscaped());
        text += QStringLiteral("<br>или можно связаться с разработчиками по телефонам:<br><b>%1</b>")
                    .arg(about.phones.toHtmlEscaped());
        text += QStringLiteral("<br><br>Мы будем благодарны любым Вашим замечаниям и предложениям!");
    }
    if (!systemInfo.isEmpty())
        text += QStringLiteral("<br><hr><b>Системная информация:</b>") + systemInfo;
    return text;
}

void aboutSystem(QWidget* parent, const QString& toolName, const QString& captionName, const QString& systemInfo)
{
    QMessageBox::about(parent, aboutSystemTitle(captionName, toolName), aboutSystemText(toolName, systemInfo));
}
