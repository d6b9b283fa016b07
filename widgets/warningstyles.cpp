#include "widgets/warningstyles.h"

QList<QChar> forbiddenCharacters()
{
    static const QList<QChar> characters{QLatin1Char('\\'), QLatin1Char('/'), QLatin1Char(':'),
                                         QLatin1Char('*'),  QLatin1Char('?'), QLatin1Char('"'),
                                         QLatin1Char('<'),  QLatin1Char('>'), QLatin1Char('|')};
    return characters;
}

QString forbiddenCharactersString(bool html)
{
    QString out;
    for (QChar c : forbiddenCharacters()) {
        if (html && c == QLatin1Char('<'))
            out += QLatin1String("&lt;");
        else if (html && c == QLatin1Char('>'))
            out += QLatin1String("&gt;");
        else
            out += c;
        out += QLatin1Char(' ');
    }
    return out;
}

bool containsForbiddenCharacters(const QString& text)
{
    for (QChar c : forbiddenCharacters())
        if (text.contains(c, Qt::CaseSensitive))
            return true;
    return false;
}

QString styleWarningComboBox()
{
    static const QString style = QStringLiteral("QComboBox {border: 1px solid red;}");
    return style;
}

QString styleWarningLineEdit()
{
    static const QString style = QStringLiteral("QLineEdit {border: 1px solid red;}");
    return style;
}

QString styleWarningSpinBox()
{
    static const QString style = QStringLiteral("QAbstractSpinBox {border: 1px solid red;}");
    return style;
}

QString styleWarningWidget()
{
    static const QString style = QStringLiteral("QWidget {border: 1px solid red;}");
    return style;
}

QString patternRedText()
{
    static const QString pattern =
        QStringLiteral("<html><head/><body><p><span style='color:#aa0000;'>%1</span></p></body></html>");
    return pattern;
}
