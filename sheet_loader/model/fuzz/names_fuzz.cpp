// File names and name cells from outside: the data source of a file name is one of the known
// values, its block is "DB" and digits taken from the name, folder names are never empty nor
// hold a point before white space, words never hold a separator.
#include "sheet_loader/model/downloadmodel.h"
#include "sheet_loader/model/tagsyntax.h"

#include <QRegularExpression>
#include <QString>

#include <cstdint>
#include <cstdlib>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

const bool g_quiet = [] {
    qInstallMessageHandler(&quiet);
    return true;
}();

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size));
    using namespace sheetloader;

    DownloadModel model;
    model.setFileName(text);
    const DownloadModel::DataSource source = model.detectDataSource();
    require(source >= DownloadModel::Unknown && source <= DownloadModel::DMV);
    require(model.typeDataSource() == source);
    require(model.errorCount() == (source == DownloadModel::Unknown ? 7 : 0));

    const QString block = dataBlockOfFileName(text);
    static const QRegularExpression blockShape(QStringLiteral("^DB\\d+$"));
    require(block.isEmpty() || (blockShape.match(block).hasMatch() && text.contains(block)));

    const QString converted = convertedWorkbookName(text);
    require(isLegacyWorkbookName(text) ? converted.size() == text.size() + 1 && converted.endsWith(QLatin1String(".xlsx"))
                                       : converted == text);

    static const QRegularExpression pointBlank(QStringLiteral("\\.\\s"));
    const QStringList parts = folderPathOfNames(text.split(QLatin1Char('\n')));
    for (const QString& part : parts) {
        require(!part.isEmpty());
        require(part == part.simplified());
        require(!pointBlank.match(part).hasMatch());
    }
    static const QRegularExpression separator(QStringLiteral("[\\s|~`'\"_№@#°!$%^&*()\\-+={}\\[\\];:<>?,.\\\\/]"));
    for (const QString& word : splitWords(text)) {
        require(!word.isEmpty());
        require(!separator.match(word).hasMatch());
        isSpellExempt(word);
        isMixedAlphabet(word);
    }
    return 0;
}
