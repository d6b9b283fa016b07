#pragma once
// Private seam: the value source of one parameter or input that the diagnostic status widget
// listens to. It stands for the shell's EventSourceDebug (openParameter / openInput, dataChanged
// with the event built for the record) until that class is on main; then this file calls it and
// nothing else of the widget changes.
#include "core/plugin/values/abstractvaluesource.h"
#ifndef Q_MOC_RUN
#include "core/types/gid.h"
#include "core/types/valueevent.h"
#endif

namespace controls {

class DiagnosticSource : public AbstractValueSource {
    Q_OBJECT
public:
    explicit DiagnosticSource(QObject* parent = nullptr);
    ~DiagnosticSource() override;

    // False for an empty identifier or the one already open (nothing changes then); otherwise
    // the source is (re)bound and opened with the posts.
    bool openParameter(const GID_Par& gid, unsigned userData, const QFlags<Post>& posts);
    bool openInput(const GID_Input& gid, unsigned userData, const QFlags<Post>& posts);

signals:
    void dataChanged(ValueEvent event, unsigned userData);

protected:
    bool createChannel() override;

private:
    void legacyEvent(const CValueEvent& event);
    bool rebind(bool parameter, std::uint32_t word, unsigned userData, const QFlags<Post>& posts);

    bool m_parameter = true;
    std::uint32_t m_word = 0xFFFFFFFFu;
    unsigned m_userData = 0;
};

} // namespace controls
