// Row checks by tag kind, and the option and precision checks of analog rows: what the engineer
// sees in the list of findings and in the saved cells.
#include "sheet_loader/model/tests/tagbook.h"

#include <gtest/gtest.h>

using namespace sheettest;
using namespace sheetloader;

namespace {

const QString kFile = QStringLiteral("1_ЦЕХ-1_АГРЕГАТ-2_S7_PLC1_DB12.xlsx");

struct Checked {
    QVector<Finding> findings;
    QJsonObject book;
    QString dump;
    QVector<Finding> code(int c) const
    {
        QVector<Finding> out;
        for (const Finding& f : findings)
            if (f.code == c)
                out.append(f);
        return out;
    }
};

enum class Kind { Analog, Discrete, String, Range };

Checked runRow(Kind kind, const QJsonObject& userRow, const QString& fullName = QString())
{
    QJsonObject spec{{"user", rows({userRow})}};
    if (!fullName.isNull())
        spec.insert("system", rows({row({{"Name", fullName}})}));
    OpenModel open(kFile, spec);
    switch (kind) {
    case Kind::Analog:
        open.model->checkParameterAnalog(FirstRow);
        break;
    case Kind::Discrete:
        open.model->checkParameterDiscrete(FirstRow);
        break;
    case Kind::String:
        open.model->checkParameterString(FirstRow);
        break;
    case Kind::Range:
        open.model->checkValueRange(FirstRow);
        break;
    }
    Checked c;
    c.findings = open.recorder->findings;
    c.dump = open.recorder->dump();
    c.book = open.saveAndRead();
    return c;
}

} // namespace

TEST(SL(AnalogRowCheck), IdleDiscreteCellsMustBeEmptyBlanksCount)
{
    const Checked c = runRow(Kind::Analog, analogRow({{"Value0", " "}}));
    const QVector<Finding> w = c.code(201);
    ASSERT_EQ(w.size(), 1) << c.dump.toStdString();
    EXPECT_FALSE(w.at(0).error);
    EXPECT_EQ(w.at(0).msg, QStringLiteral("Ячейка 'Value0' не заполняется для аналоговых тегов"));
    EXPECT_EQ(w.at(0).col, 11);
    EXPECT_EQ(w.at(0).row, 4);
    EXPECT_EQ(comment(c.book, "user", "K4"), w.at(0).msg);
    EXPECT_EQ(fill(c.book, "user", "K4"), QStringLiteral("FFFF99"));
    EXPECT_EQ(fill(c.book, "user", "L4"), QStringLiteral("C0C0C0"));
}

TEST(SL(AnalogRowCheck), BordersOutOfOrderWarnEachAtItsOwnCell)
{
    const Checked c = runRow(Kind::Analog, analogRow({{"LL_Alarm", "10"}, {"L_Alarm", "20"}, {"H_Alarm", "15"}, {"HH_Alarm", "30"}}));
    const QVector<Finding> w = c.code(219);
    ASSERT_EQ(w.size(), 2) << c.dump.toStdString();
    EXPECT_EQ(w.at(0).msg, QStringLiteral("Порог 'H' должен быть больше 'L'"));
    EXPECT_EQ(w.at(0).col, 21);
    EXPECT_EQ(w.at(1).msg, QStringLiteral("Порог 'L' должен быть меньше 'H'"));
    EXPECT_EQ(w.at(1).col, 20);
    EXPECT_EQ(comment(c.book, "user", "U4"), w.at(0).msg);
    EXPECT_EQ(comment(c.book, "user", "T4"), w.at(1).msg);
}

TEST(SL(AnalogRowCheck), BorderTextsReadWithCommaOrExponentAndNonNumbersAreErrors)
{
    const Checked c = runRow(Kind::Analog, analogRow({{"LL_Alarm", "12,5"}, {"L_Alarm", "1e3"}, {"HH_Alarm", "abc"}}));
    const QVector<Finding> e = c.code(219);
    // 12.5 < 1000 keeps LL and L in order; abc is the only finding.
    ASSERT_EQ(e.size(), 1) << c.dump.toStdString();
    EXPECT_TRUE(e.at(0).error);
    EXPECT_EQ(e.at(0).msg, QStringLiteral("Значение порога 'HH' должно быть числом"));
    EXPECT_EQ(e.at(0).col, 22);
}

TEST(SL(AnalogRowCheck), UnitsOfVolumeGetTheirThreeAndUnitsAreRequiredAndBounded)
{
    Checked c = runRow(Kind::Analog, analogRow({{"ValueUnits", "м?/ч"}}), QStringLiteral("ЦЕХ-1. Расход воды"));
    EXPECT_EQ(cell(c.book, "user", "Q4"), QStringLiteral("м3/ч"));
    c = runRow(Kind::Analog, analogRow({{"ValueUnits", "м?/ч"}}), QStringLiteral("ЦЕХ-1. Температура"));
    EXPECT_EQ(cell(c.book, "user", "Q4"), QStringLiteral("м?/ч"));

    c = runRow(Kind::Analog, analogRow({{"ValueUnits", ""}}));
    ASSERT_EQ(c.code(224).size(), 1) << c.dump.toStdString();
    EXPECT_EQ(c.code(224).at(0).msg, QStringLiteral("Единицы измерения не заданы"));
    EXPECT_EQ(comment(c.book, "user", "Q4"),
              QStringLiteral("Единицы измерения не заданы, если не нужны, то задайте <-> или <ПРОБЕЛ>"));

    // The field keeps 15 characters: the 16th is the first lost one.
    c = runRow(Kind::Analog, analogRow({{"ValueUnits", QString(15, QLatin1Char('u'))}}));
    EXPECT_TRUE(c.code(225).isEmpty()) << c.dump.toStdString();
    c = runRow(Kind::Analog, analogRow({{"ValueUnits", QString(16, QLatin1Char('u'))}}));
    ASSERT_EQ(c.code(225).size(), 1);
    EXPECT_EQ(c.code(225).at(0).msg, QStringLiteral("Единицы измерения слишком длинные, to be lost 1 character(s)"));
}

struct RangeCase {
    const char* min;
    const char* max;
    const char* units;
    int code;       // expected finding code, 0 for none
    bool error;
    const char* msg;
};

TEST(SL(ValueRangeCheck), TableOfScaleRanges)
{
    const RangeCase cases[] = {
        {"0", "0", "", 218, false, "Максимальное и минимальное значения должны быть разные"},
        {"100", "1e2", "", 218, false, "Максимальное и минимальное значения должны быть разные"},
        {"-5", "5,5", "", 0, false, ""},
        {"abc", "5000", "bar", 0, false, ""},
        {"1.5.2", "10", "", 0, false, ""},
        {"B#16#FF", "12", "", 0, false, ""},  // b#16#ff: the first run "b" is 11
        {"0", "FF", "HEX", 0, false, ""},
        {"10", "5", "", 218, false, "Максимальное значение должно быть больше минимального значения"},
        {"xyz", "5", "", 218, true, "Минимальное значение не число"},
        {"G", "10", "hex", 218, true, "Минимальное значение должно быть шеснадцатиричным числом"},
        {"", "10", "", 217, false, "Минимальное значение не задано"},
        {"", "", "", 217, false, "Максимальное и минимальное значения не заданы"},
    };
    for (const RangeCase& rc : cases) {
        const Checked c = runRow(Kind::Range, analogRow({{"ValueMin", QString::fromUtf8(rc.min)},
                                                         {"ValueMax", QString::fromUtf8(rc.max)},
                                                         {"ValueUnits", QString::fromUtf8(rc.units)}}));
        SCOPED_TRACE(std::string(rc.min) + " .. " + rc.max);
        if (rc.code == 0) {
            EXPECT_TRUE(c.findings.isEmpty()) << c.dump.toStdString();
            continue;
        }
        ASSERT_EQ(c.findings.size(), 1) << c.dump.toStdString();
        EXPECT_EQ(c.findings.at(0).code, rc.code);
        EXPECT_EQ(c.findings.at(0).error, rc.error);
        EXPECT_EQ(c.findings.at(0).msg, QString::fromUtf8(rc.msg));
    }
}

TEST(SL(ValueRangeCheck), MarksOfEqualValuesSpeakOfEachSide)
{
    const Checked c = runRow(Kind::Range, analogRow({{"ValueMin", "0"}, {"ValueMax", "0"}}));
    EXPECT_EQ(comment(c.book, "user", "O4"), QStringLiteral("Минимальное значение должны быть не равно максимальному значению"));
    EXPECT_EQ(comment(c.book, "user", "P4"), QStringLiteral("Маскимальное значение должны быть не равно минимальному значению"));
    EXPECT_EQ(c.findings.at(0).col, 15);
}

TEST(SL(AnalogRowCheck), OptionAndPrecisionChecks)
{
    Checked c = runRow(Kind::Analog, analogRow({{"Options", ""}}));
    EXPECT_TRUE(c.code(228).isEmpty()) << c.dump.toStdString();
    c = runRow(Kind::Analog, analogRow({{"Options", "/period_polling=1000"}}));
    ASSERT_EQ(c.code(228).size(), 1);
    EXPECT_EQ(c.code(228).at(0).msg, QStringLiteral("Ошибка, должно быть '/scale=<число>'"));
    EXPECT_EQ(c.code(228).at(0).col, 23);

    c = runRow(Kind::Analog, analogRow({{"ValuePresition", "2"}, {"Options", ""}}));
    ASSERT_EQ(c.code(227).size(), 1) << c.dump.toStdString();
    EXPECT_EQ(c.code(227).at(0).msg, QStringLiteral("Для целого типа данных 'INT' указана излишняя точность '2'"));
    c = runRow(Kind::Analog, analogRow({{"ValuePresition", "2"}, {"Options", "/scale=0.1"}}));
    EXPECT_TRUE(c.code(227).isEmpty());
    for (const char* p : {"-1", "7"}) {
        c = runRow(Kind::Analog, analogRow({{"ValuePresition", QString::fromLatin1(p)}}));
        ASSERT_EQ(c.code(227).size(), 1) << p;
        EXPECT_EQ(c.code(227).at(0).msg, QStringLiteral("Точность должна быть числом в интервале с 0 по 6"));
    }
    c = runRow(Kind::Analog, analogRow({{"ValuePresition", "6"}, {"PlcType", "REAL"}}));
    EXPECT_TRUE(c.code(227).isEmpty());
    c = runRow(Kind::Analog, analogRow({{"ValuePresition", "two"}}));
    ASSERT_EQ(c.code(227).size(), 1);
    EXPECT_EQ(c.code(227).at(0).msg, QStringLiteral("Точность должна быть числом"));
}

TEST(SL(DiscreteRowCheck), DisplayFormatsAreNormalisedAndCaptionsThenNotLookedAt)
{
    struct Case {
        const char* units;
        const char* type;
        const char* stored;
    };
    const Case cases[] = {{"Dec16", "BOOL", "dec16"}, {"timesec", "BOOL", "TimeSec"}, {"TIMESEC", "BOOL", "timesec"},
                          {"hex32", "BYTE", "HEX8"},  {"hex", "DWORD", "HEX"},       {"hex", "WORD", "HEX16"}};
    for (const Case& k : cases) {
        const Checked c = runRow(Kind::Discrete, discreteRow({{"ValueUnits", QString::fromLatin1(k.units)},
                                                             {"PlcType", QString::fromLatin1(k.type)},
                                                             {"ValueMin", "text"},
                                                             {"Value0", ""},
                                                             {"ValuePresition", "3"}}));
        EXPECT_EQ(cell(c.book, "user", "Q4"), QString::fromLatin1(k.stored)) << k.units;
        EXPECT_EQ(cell(c.book, "user", "R4"), QString()) << k.units;
        EXPECT_TRUE(c.findings.isEmpty()) << k.units << c.dump.toStdString();
    }
}

TEST(SL(DiscreteRowCheck), UnknownFormatIsAnErrorThenAnIdleCellWarning)
{
    const Checked c = runRow(Kind::Discrete, discreteRow({{"ValueUnits", "oct"}}));
    ASSERT_EQ(c.code(226).size(), 1) << c.dump.toStdString();
    EXPECT_EQ(c.code(226).at(0).col, 17);
    EXPECT_EQ(c.code(226).at(0).msg,
              QStringLiteral("Недопустимое значение в ячейке 'ValueUnits' для дискретного параметра, допустимо: dec | "
                             "hex[8|16|32] | bin[8|16|32] | TimeSec"));
    ASSERT_EQ(c.code(202).size(), 1);
    EXPECT_EQ(comment(c.book, "user", "Q4"), QStringLiteral("Ячейка 'ValueUnits' не заполняется для дискретного тега"));
}

TEST(SL(DiscreteRowCheck), CaptionsAndStates)
{
    Checked c = runRow(Kind::Discrete, discreteRow({{"Value0", "выкл"}, {"Value1", "вкл"}, {"Status0", "н"}, {"Status1", "а"}}));
    EXPECT_TRUE(c.findings.isEmpty()) << c.dump.toStdString();
    EXPECT_EQ(cell(c.book, "user", "K4"), QStringLiteral("Выкл"));
    EXPECT_EQ(cell(c.book, "user", "M4"), QStringLiteral("Вкл"));
    EXPECT_EQ(cell(c.book, "user", "L4"), QStringLiteral("Н"));
    EXPECT_EQ(cell(c.book, "user", "N4"), QStringLiteral("А"));

    c = runRow(Kind::Discrete, discreteRow({{"Value0", "Открыт"}, {"Value1", "ОТКРЫТ"}}));
    ASSERT_EQ(c.code(221).size(), 1);
    EXPECT_EQ(c.code(221).at(0).col, 11);

    for (const auto& pair : {std::pair{"А", "П"}, std::pair{"А", "А"}}) {
        c = runRow(Kind::Discrete, discreteRow({{"Status0", QString::fromUtf8(pair.first)}, {"Status1", QString::fromUtf8(pair.second)}}));
        ASSERT_EQ(c.code(223).size(), 1) << c.dump.toStdString();
        EXPECT_EQ(c.code(223).at(0).msg, QStringLiteral("Одно из состояний должно быть Н"));
        EXPECT_EQ(c.code(223).at(0).col, 12);
    }
    c = runRow(Kind::Discrete, discreteRow({{"Status0", "Н"}, {"Status1", "Н"}}));
    EXPECT_TRUE(c.code(223).isEmpty());

    c = runRow(Kind::Discrete, discreteRow({{"Status1", "Норма"}}));
    ASSERT_EQ(c.code(223).size(), 1);
    EXPECT_EQ(c.code(223).at(0).msg, QStringLiteral("Неизвестное состояние '1', должно быть одно из Н,П,А"));
    EXPECT_EQ(c.code(223).at(0).col, 14);

    c = runRow(Kind::Discrete, discreteRow({{"Status1", ""}, {"Value1", ""}}));
    ASSERT_EQ(c.code(223).size(), 1) << c.dump.toStdString();
    EXPECT_EQ(c.code(223).at(0).msg, QStringLiteral("Состояние '1' не задано, должно быть  одно из Н,П,А"));
    ASSERT_EQ(c.code(220).size(), 1);
    EXPECT_EQ(c.code(220).at(0).msg, QStringLiteral("Для значения '1' текст не задан"));

    // The caption field keeps 9 characters.
    c = runRow(Kind::Discrete, discreteRow({{"Value0", "Выключено"}}));
    EXPECT_TRUE(c.code(222).isEmpty());
    c = runRow(Kind::Discrete, discreteRow({{"Value0", "Выключен-0"}}));
    ASSERT_EQ(c.code(222).size(), 1);
    EXPECT_EQ(c.code(222).at(0).msg, QStringLiteral("Для значения '0' текст слишком длинный, to be lost 1 character(s)"));
}

TEST(SL(StringRowCheck), EveryPresentationCellMustBeEmpty)
{
    const Checked c = runRow(Kind::String, row({{"PlcDB", "DB12"}, {"PlcAddressDB", "DBB0"}, {"PlcType", "STRING[10]"},
                                                {"ShortName", "S1"}, {"Options", "/scale=1"}}));
    ASSERT_EQ(c.findings.size(), 1) << c.dump.toStdString();
    EXPECT_EQ(c.findings.at(0).code, 203);
    EXPECT_EQ(c.findings.at(0).msg, QStringLiteral("Ячейка 'Options' не заполняется для строкового тега"));
    EXPECT_EQ(fill(c.book, "user", "W4"), QStringLiteral("FFFF99"));
    EXPECT_EQ(fill(c.book, "user", "K4"), QStringLiteral("C0C0C0"));
}

TEST(SL(RowDerivations), ValueRangeAndNumericKind)
{
    OpenModel open(kFile, QJsonObject{{"user", rows({analogRow({{"ValueMin", "-10,5"}, {"ValueMax", "120"}}),
                                                     analogRow({{"ValueUnits", "HEX"}, {"ValueMin", "10"}, {"ValueMax", "FF"}}),
                                                     analogRow({{"ValueUnits", ""}, {"ValueMin", "0"}, {"ValueMax", "ff"}}),
                                                     analogRow({{"ValueMax", ""}})})}});
    EXPECT_EQ(open.model->valueRange(3), qMakePair(120.0, -10.5));
    EXPECT_EQ(open.model->valueRange(4), qMakePair(255.0, 16.0));
    EXPECT_EQ(open.model->valueRange(5), qMakePair(255.0, 0.0));
    EXPECT_EQ(open.model->valueRange(6), qMakePair(1000.0, 0.0));
    EXPECT_EQ(open.model->numericTagKind(3, QStringLiteral("TIME"), QStringLiteral("hex16")), discreteKind());
    EXPECT_TRUE(open.recorder->findings.isEmpty());
    EXPECT_EQ(open.model->numericTagKind(3, QStringLiteral("DINT"), QString()), analogKind());
    EXPECT_TRUE(open.recorder->findings.isEmpty());
    EXPECT_EQ(open.model->numericTagKind(3, QStringLiteral("TIME"), QString()), analogKind());
    ASSERT_EQ(open.recorder->findings.size(), 1);
    EXPECT_EQ(open.recorder->findings.at(0).code, 212);
    EXPECT_EQ(open.recorder->findings.at(0).row, 4);
    EXPECT_EQ(open.recorder->findings.at(0).col, 0);
    EXPECT_EQ(open.recorder->findings.at(0).msg, QStringLiteral("Неизвестный тип данных TIME"));

    // Once the source is known, a type its own grammar reads as numeric is no unknown type.
    open.recorder->findings.clear();
    ASSERT_EQ(open.model->detectDataSource(), DownloadModel::S7);
    EXPECT_EQ(open.model->numericTagKind(3, QStringLiteral("TIME"), QString()), analogKind());
    EXPECT_EQ(open.model->numericTagKind(3, QStringLiteral("S5TIME"), QString()), analogKind());
    EXPECT_TRUE(open.recorder->findings.isEmpty()) << open.recorder->dump().toStdString();
    EXPECT_EQ(open.model->numericTagKind(3, QStringLiteral("FLOAT"), QString()), analogKind());
    EXPECT_EQ(open.recorder->withCode(212).size(), 1);
}
