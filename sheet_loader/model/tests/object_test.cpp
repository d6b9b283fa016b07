// The download model object: its reports as the shell receives them, its flags and its class
// factory.
#include "sheet_loader/model/downloadmodel.h"

#include <QMetaEnum>
#include <QSignalSpy>

#include <gtest/gtest.h>

TEST(DownloadModelObject, ErrorsCarryTheFileAndOneBasedCellWarningsWithoutCellCarryNoFile)
{
    DownloadModel model;
    model.setFileName(QStringLiteral("ЦЕХ_S7_PLC_DB1.xlsx"));
    QSignalSpy errors(&model, &DownloadModel::messageError);
    QSignalSpy warnings(&model, &DownloadModel::messageWarning);
    model.error(QStringLiteral("first"));
    model.errorAt(3, 1, 215, QStringLiteral("second"));
    model.errorAt(-1, -1, 101, QStringLiteral("third"));
    model.warning(QStringLiteral("plain"));
    ASSERT_EQ(errors.size(), 3);
    EXPECT_EQ(errors.at(0), (QVariantList{1, 101, QStringLiteral("first"), QStringLiteral("ЦЕХ_S7_PLC_DB1.xlsx"), -1, -1}));
    EXPECT_EQ(errors.at(1), (QVariantList{2, 215, QStringLiteral("second"), QStringLiteral("ЦЕХ_S7_PLC_DB1.xlsx"), 4, 2}));
    EXPECT_EQ(errors.at(2).at(0).toInt(), 3);
    EXPECT_EQ(errors.at(2).at(4).toInt(), 0);
    EXPECT_EQ(errors.at(2).at(5).toInt(), 0);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings.at(0), (QVariantList{1, 0, QStringLiteral("plain"), QString(), -1, -1}));
    EXPECT_EQ(model.errorCount(), 3);
    EXPECT_EQ(model.warningCount(), 1);
}

TEST(DownloadModelObject, LogLinesAreDarkGreenOrBlack)
{
    DownloadModel model;
    QSignalSpy log(&model, &DownloadModel::logConsole);
    model.logInfo(QStringLiteral("info"));
    model.logText(QStringLiteral("text"));
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log.at(0).at(1).value<QColor>(), QColor(Qt::darkGreen));
    EXPECT_EQ(log.at(1).at(1).value<QColor>(), QColor(Qt::black));
}

TEST(DownloadModelObject, DataSourceIsPrintedByItsKey)
{
    const QMetaEnum e = QMetaEnum::fromType<DownloadModel::DataSource>();
    EXPECT_STREQ(e.name(), "DataSource");
    EXPECT_STREQ(e.valueToKey(DownloadModel::TDC), "TDC");
    EXPECT_STREQ(e.valueToKey(DownloadModel::Unknown), "Unknown");
    EXPECT_EQ(DownloadModel::S7H, 1);
    EXPECT_EQ(DownloadModel::DMV, 6);
}

TEST(DownloadModelObject, RegisteredUnderItsPersistenceTagAndCreatedEmpty)
{
    const phm::QPersistenceClassFactory* factory = phm::findClassFactory("SheetLoaderModel");
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->version, 1);
    std::unique_ptr<phm::QPersistence> made(factory->construct());
    auto* model = dynamic_cast<DownloadModel*>(made.get());
    ASSERT_NE(model, nullptr);
    EXPECT_TRUE(model->fileName().isEmpty());
    EXPECT_EQ(model->typeDataSource(), DownloadModel::Unknown);
    EXPECT_FALSE(model->isBusy());
    EXPECT_FALSE(model->phModel());
    EXPECT_EQ(&model->classFactory(), factory);
}

TEST(DownloadModelObject, QueuedTaskMarksBusyOnceAndFileNameChangeIsSignalled)
{
    DownloadModel model;
    QSignalSpy changed(&model, &DownloadModel::changed);
    model.setFileName(QStringLiteral("x.xlsx"));
    EXPECT_EQ(changed.size(), 1);
    EXPECT_TRUE(model.markQueued());
    EXPECT_TRUE(model.isBusy());
    EXPECT_FALSE(model.markQueued());
}

TEST(DownloadModelObject, DataSourceOfTheFileName)
{
    struct Case {
        const char* name;
        DownloadModel::DataSource source;
    };
    const Case cases[] = {
        {"1_ЦЕХ-1_АГРЕГАТ_S7_PLC1_DB12.xlsx", DownloadModel::S7},
        {"ЦЕХ_S7H_PLC_DB1.xlsx", DownloadModel::S7H},
        {"ЦЕХ_OPC_10.0.0.1@Server.xlsx", DownloadModel::OPC},
        {"ЦЕХ_TCP_PLC_DB1.xlsx", DownloadModel::TCP},
        {"ЦЕХ_DMV_PLC_DB1.xlsx", DownloadModel::DMV},
        {"ЦЕХ_s7_PLC_DB1.xlsx", DownloadModel::Unknown},
    };
    for (const Case& c : cases) {
        DownloadModel model;
        QSignalSpy errors(&model, &DownloadModel::messageError);
        model.setFileName(QString::fromUtf8(c.name));
        EXPECT_EQ(model.detectDataSource(), c.source) << c.name;
        EXPECT_EQ(model.typeDataSource(), c.source);
        EXPECT_EQ(errors.size(), c.source == DownloadModel::Unknown ? 7 : 0) << c.name;
    }
}
