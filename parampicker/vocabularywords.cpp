#include "parampicker/vocabularywords.h"

#include "core/lists/describeparameterlist.h"
#include "core/model/describeparameter.h"

#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

const QRegularExpression& separators()
{
    // White space and the 33 separators of the header; compiled once (thread-safe static).
    static const QRegularExpression expression(
        QStringLiteral("[\\s|~`'_\u2116@#!$%^&*()\\-+={}\\[\\];:<>?,.\\\\\"/]"));
    return expression;
}

} // namespace

QSet<QString> nameWords(const QString& name)
{
    const QStringList parts = name.toLower().split(separators(), Qt::SkipEmptyParts);
    QSet<QString> words;
    words.reserve(std::max(1, int(parts.size())));
    for (const QString& part : parts)
        words.insert(part);
    return words;
}

QSet<QString> nameWords(const DescribeParameter& parameter) { return nameWords(parameter.name()); }

void uniteWords(QSet<QString>& result, const QSet<QString>& words) { result.unite(words); }

namespace {

// The names are mapped in blocks: fewer partial sets to unite, and no reduce on the pool (Qt 5's
// reduce kernel reads its queue's size outside its lock, which ThreadSanitizer rightly reports).
constexpr int kBlock = 512;

// The block is taken by value: the copy's reference, taken and given back on the pool thread,
// orders this thread's reads before the block's free, on the GUI thread or wherever its last
// reference goes. The thread sanitizer sees that count; it does not see the thread engine's own
// hand-over inside Qt's uninstrumented library, and took such a free for a race with the reads.
QSet<QString> blockWords(QStringList names)
{
    QSet<QString> words;
    for (const QString& name : std::as_const(names))
        uniteWords(words, nameWords(name));
    return words;
}

} // namespace

VocabularyWords::VocabularyWords(const QStringList& names)
{
    connect(&m_watcher, &QFutureWatcher<QSet<QString>>::progressRangeChanged, this,
            &VocabularyWords::progressRangeChanged);
    connect(&m_watcher, &QFutureWatcher<QSet<QString>>::progressValueChanged, this,
            &VocabularyWords::progressValueChanged);
    connect(&m_watcher, &QFutureWatcher<QSet<QString>>::finished, this, &VocabularyWords::finished);
    // Deep copies: the pool reads texts that no other thread owns or frees, and the caller's
    // list may go at once.
    QList<QStringList> blocks;
    blocks.reserve(names.size() / kBlock + 1);
    for (int at = 0; at < names.size(); at += kBlock) {
        QStringList block;
        block.reserve(std::min(kBlock, int(names.size()) - at));
        for (int i = at; i < std::min(at + kBlock, int(names.size())); ++i)
            block.append(QString(names.at(i).constData(), names.at(i).size()));
        blocks.append(block);
    }
    m_watcher.setFuture(QtConcurrent::mapped(blocks, blockWords));
}

VocabularyWords::~VocabularyWords()
{
    // A build still running reports to nobody: stop it and let its threads finish first.
    m_watcher.disconnect(this);
    m_watcher.cancel();
    m_watcher.waitForFinished();
    qInfo("VocabularyWords destroyed");
}

QStringList VocabularyWords::projectNames()
{
    QStringList names;
    DescribeParameterList list;
    const QList<DescribeParameter> parameters = list.toList();
    list.release();
    names.reserve(parameters.size());
    for (const DescribeParameter& p : parameters)
        names.append(p.name());
    return names;
}

VocabularyWords* VocabularyWords::instance()
{
    static const std::unique_ptr<VocabularyWords> vocabulary = std::make_unique<VocabularyWords>(projectNames());
    return vocabulary.get();
}

void VocabularyWords::waitForBuild() { m_watcher.waitForFinished(); }

void VocabularyWords::progressRangeChanged(int minimum, int maximum)
{
    m_progressMinimum = minimum;
    m_progressMaximum = maximum;
    emit progressBuildChanged();
}

void VocabularyWords::progressValueChanged(int progressValue)
{
    m_progressValue = progressValue;
    emit progressBuildChanged();
}

void VocabularyWords::finished()
{
    if (m_built || m_watcher.isCanceled())
        return;
    QSet<QString> all;
    const QList<QSet<QString>> results = m_watcher.future().results();
    for (const QSet<QString>& part : results)
        uniteWords(all, part);
    QStringList words;
    words.reserve(all.size());
    for (const QString& w : all)
        words.append(w);
    std::sort(words.begin(), words.end());
    m_words = std::move(words);
    m_built = true;
    emit progressBuildFinished();
}
