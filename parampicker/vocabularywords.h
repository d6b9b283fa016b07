#pragma once
// VocabularyWords: the set of the words that occur in the names of the project's parameters, the
// completer's words of the picker's pattern field. A word is a maximal run of characters between
// white space and the separators | ~ ` ' _ № @ # ! $ % ^ & * ( ) - + = { } [ ] ; : < > ? , . \ " /
// of a lower-cased name (Cyrillic letters, digits, guillemets, dashes other than the hyphen and
// every other character belong to words); the set has each word once, sorted in plain character
// order.
//
// The build: the names are read on the constructing thread (the GUI thread: pool threads never
// touch a record), then split on Qt's global thread pool, block by block of names (nameWords), and
// the blocks' sets united on the vocabulary's thread when the build has finished (uniteWords). progressBuildChanged() follows its progress; progressBuildFinished()
// comes once, when words() is complete. The vocabulary is built once: later changes of the
// project do not change it.
//
// Life: instance() is the process's vocabulary, made on first use from the project's parameters
// (thread-safe) and destroyed at the end of the module. Other vocabularies (tests, the benchmark)
// are made from names. The destructor cancels a build that still runs and waits for it, so a
// build never outlives the object it reports to.
//
// Threads: words(), isBuilt() and the signals belong to the constructing thread.
#include <QFutureWatcher>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

class DescribeParameter;

class VocabularyWords : public QObject {
    Q_OBJECT
public:
    // The vocabulary of the names, built on Qt's global thread pool.
    explicit VocabularyWords(const QStringList& names);
    ~VocabularyWords() override;

    // The process's vocabulary of the project's parameter names; the first call starts its build.
    static VocabularyWords* instance();
    // The names of every parameter of the project, in list order.
    static QStringList projectNames();

    bool isBuilt() const { return m_built; }
    // Empty until the build has finished.
    QStringList words() const { return m_words; }
    int progressMinimum() const { return m_progressMinimum; }
    int progressMaximum() const { return m_progressMaximum; }
    int progressValue() const { return m_progressValue; }
    // Blocks until the build has ended (finished or cancelled); the signals still come through
    // the event loop.
    void waitForBuild();

signals:
    void progressBuildChanged();
    void progressBuildFinished();

private slots:
    void progressRangeChanged(int minimum, int maximum);
    void progressValueChanged(int progressValue);
    void finished();

private:
    QFutureWatcher<QSet<QString>> m_watcher;
    QStringList m_words;
    bool m_built = false;
    int m_progressMinimum = 0;
    int m_progressMaximum = 0;
    int m_progressValue = 0;
};

// The words of one name, and the union of two sets of words.
QSet<QString> nameWords(const QString& name);
QSet<QString> nameWords(const DescribeParameter& parameter);
void uniteWords(QSet<QString>& result, const QSet<QString>& words);
