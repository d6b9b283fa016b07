// Marking the search text in painted rows, and the line edit that can refuse the focus.
#include "widgets/highlightdelegate.h"
#include "widgets/hintlineedit.h"
#include "widgets/sortfilterproxymodel.h"
#include "widgets/tests/widgettesting.h"

#include <QFocusEvent>
#include <QImage>
#include <QPainter>
#include <QStandardItemModel>
#include <QTest>
#include <QTextDocument>
#include <QTreeView>
#include <QVBoxLayout>

using namespace widgettest;

namespace {

// Fonts, palettes and widgets need a running application, so SetUp asks for it before each test
// body.
class HighlightTest : public ::testing::Test {
protected:
    void SetUp() override { application(); }
};

// Opens HighlightTextItemDelegate's protected painting.
class Painter : public HighlightTextItemDelegate {
public:
    using HighlightTextItemDelegate::paintHighlightText;
};

// Paints one row off screen so that two delegates can be compared pixel by pixel. With highlight
// set, the delegate must really be a Painter, since the static_cast is unchecked; otherwise the
// virtual paint() runs and pattern is ignored.
QImage paintRow(const QAbstractItemDelegate& delegate, const QModelIndex& index, const QString& pattern,
                bool highlight)
{
    QImage image(300, 24, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels; without the fill, comparing two images would
    // compare garbage.
    image.fill(Qt::white);
    QPainter painter(&image);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 300, 24);
    option.state = QStyle::State_Enabled;
    option.font = QApplication::font();
    option.palette = QApplication::palette();
    if (highlight)
        static_cast<const Painter&>(delegate).paintHighlightText(&painter, option, index, pattern);
    else
        delegate.paint(&painter, option, index);
    return image;
}

// The text back from marked HTML: the marks taken out, the entities read.
QString plain(const QString& html)
{
    QTextDocument document;
    // The marks go before parsing, so the document only has entities to decode.
    document.setHtml(QString(html).replace(QLatin1String("<mark>"), QString()).replace(QLatin1String("</mark>"), QString()));
    return document.toPlainText();
}

} // namespace

TEST_F(HighlightTest, EveryMatchIsMarkedLiterallyIgnoringCaseOnThePlainText)
{
    // The search runs on the plain text and escaping comes after: "amp" finds nothing in "a&b",
    // although its HTML holds "&amp;". Matches do not overlap and keep the text's own case: "xa"
    // in "aXaXa" matches at 1 and 3, giving two marks around "Xa".
    const struct {
        const char* text;
        const char* pattern;
        const char* html;
    } cases[] = {
        {"Tank level", "", "Tank level"},
        {"TempTEMP temp", "temp", "<mark>Temp</mark><mark>TEMP</mark> <mark>temp</mark>"},
        {"aXaXa", "xa", "a<mark>Xa</mark><mark>Xa</mark>"},
        {"<b>&amp;</b>", "b", "&lt;<mark>b</mark>&gt;&amp;amp;&lt;/<mark>b</mark>&gt;"},
        {"a&b", "amp", "a&amp;b"},
        {"a&b", "&", "a<mark>&amp;</mark>b"},
        {"<lt>", "lt", "&lt;<mark>lt</mark>&gt;"},
        {"a**b(c", "a**", "<mark>a**</mark>b(c"},
        {"a**b(c", "(", "a**b<mark>(</mark>c"},
        {"[x]", "[", "<mark>[</mark>x]"},
        {"Насос НАСОС", "насос", "<mark>Насос</mark> <mark>НАСОС</mark>"},
        {"abc", "abcd", "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(HighlightTextItemDelegate::highlightedHtml(QString::fromUtf8(c.text), QString::fromUtf8(c.pattern)),
                  QString::fromUtf8(c.html));
    }
}

TEST_F(HighlightTest, HostileTextsReadBackAsThemselves)
{
    // Serves as text and as pattern: one match over the whole text, 10000 one-letter matches for
    // "x", and a pattern longer than the other texts.
    const QString longName(10000, QLatin1Char('x'));
    const QString texts[] = {QStringLiteral("<script>&</script>"), QStringLiteral("a\tb\u0001c"), longName,
                             QStringLiteral("ё&ё<ё>ё\"'")};
    const QString patterns[] = {QStringLiteral("("), QStringLiteral("a**"), QStringLiteral("&"), QStringLiteral("ё"),
                                QStringLiteral("x"), longName, QStringLiteral("<"), QString()};
    for (const QString& text : texts)
        for (const QString& pattern : patterns) {
            const QString html = HighlightTextItemDelegate::highlightedHtml(text, pattern);
            // Marks may be the sole addition to the escaped text. A mark that split an entity, or
            // a character lost between matches, would show here for every pair.
            EXPECT_EQ(QString(html).remove(QLatin1String("<mark>")).remove(QLatin1String("</mark>")),
                      text.toHtmlEscaped());
            // Reading HTML folds a tab into a space, and a control character need not survive it,
            // so these texts skip the round trip.
            if (!text.contains(QLatin1Char('\t')) && !text.contains(QChar(1))) {
                EXPECT_EQ(plain(html), text);
            }
        }
}

TEST_F(HighlightTest, AnEmptyPatternPaintsAsThePlainDelegateAndMarksPaintWithoutHarm)
{
    QStandardItemModel model;
    model.appendRow(new QStandardItem(QStringLiteral("<b>a**b ( &amp; Температура</b>")));
    const QModelIndex index = model.index(0, 0);
    Painter highlighting;
    QStyledItemDelegate plainDelegate;
    // An empty pattern has to give the very same pixels as QStyledItemDelegate, with the tags in
    // the item's text drawn as typed.
    EXPECT_EQ(paintRow(highlighting, index, QString(), true), paintRow(plainDelegate, index, QString(), false));
    // Counts exact yellow only; glyph edges blended with the mark's background do not count, so
    // tests ask for more than zero and not for a number.
    const auto yellowPixels = [](const QImage& image) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += QColor(image.pixel(x, y)) == QColor(255, 255, 0) ? 1 : 0;
        return n;
    };
    // Each pattern occurs in the row's text; the lower-case Cyrillic one matches only if case is
    // ignored.
    for (const char* pattern : {"(", "a**", "&", "<", "темп"}) {
        const QImage marked = paintRow(highlighting, index, QString::fromUtf8(pattern), true);
        EXPECT_GT(yellowPixels(marked), 0) << "the match shows marked: " << pattern;
    }
    // The counter-check: without a match there is no yellow, so the yellow above comes from the
    // marks and not from the style.
    EXPECT_EQ(yellowPixels(paintRow(highlighting, index, QStringLiteral("zzz"), true)), 0);
    // The describe delegate marks its proxy's pattern; on another model it paints plainly.
    SortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    // The row contains "a**" literally and so passes the filter; were it filtered out,
    // proxy.index(0, 0) would be invalid.
    proxy.setFilterPattern(QStringLiteral("a**"));
    SortFilterProxyDescribeModelDelegate describing;
    // The left side goes through ordinary paint() with no pattern handed over, so its marks can
    // come only from the proxy.
    EXPECT_EQ(paintRow(describing, proxy.index(0, 0), QString(), false),
              paintRow(highlighting, proxy.index(0, 0), QStringLiteral("a**"), true));
    EXPECT_EQ(paintRow(describing, index, QString(), false), paintRow(plainDelegate, index, QString(), false));
    // Ties the literal yellow counted above to the delegate's default colour; the two must change
    // together.
    EXPECT_EQ(highlighting.highlightColor(), QColor(255, 255, 0));
}

TEST_F(HighlightTest, ARefusingLineEditTakesTheFocusOnlyFromAClick)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* other = new QLineEdit(&window);
    auto* hint = new HintLineEdit(&window);
    layout->addWidget(other);
    layout->addWidget(hint);
    EXPECT_FALSE(hint->refuseFocus());
    const Qt::FocusPolicy made = hint->focusPolicy();
    // A policy set after construction, to show that switching the refusal off does not bring this
    // one back.
    hint->setFocusPolicy(Qt::ClickFocus);
    hint->setRefuseFocus(true);
    EXPECT_EQ(hint->focusPolicy(), Qt::NoFocus);
    hint->setRefuseFocus(false);
    EXPECT_EQ(hint->focusPolicy(), made) << "the policy of construction, not the one set later";
    hint->setRefuseFocus(true);

    window.show();
    QApplication::setActiveWindow(&window);
    // A widget reports hasFocus() only in the active window, so going on without it would make the
    // last checks meaningless.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    other->setFocus();
    // Focus that arrives because the window became active, with the pointer elsewhere, is not
    // taken.
    QFocusEvent activation(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
    // sendEvent calls the handler directly, past the focus policy. Events start out accepted, so a
    // cleared flag means that the handler ignored this one.
    QApplication::sendEvent(hint, &activation);
    EXPECT_FALSE(activation.isAccepted());
    QFocusEvent tab(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(hint, &tab);
    // The handler turns focus away by its reason, and Tab is not such a reason; it is the NoFocus
    // policy that keeps real tabbing out.
    EXPECT_TRUE(tab.isAccepted());

    hint->setText(QStringLiteral("abcdef"));
    // Under NoFocus Qt gives no focus on a click, so the edit has to take it itself. setText
    // leaves the cursor at 6; a click 2 pixels from the left edge must move it to 0, which shows
    // that the click also reached the text.
    QTest::mouseClick(hint, Qt::LeftButton, Qt::NoModifier, QPoint(2, hint->height() / 2));
    EXPECT_TRUE(hint->hasFocus());
    EXPECT_EQ(hint->cursorPosition(), 0);
}
