#pragma once
// CParameterInfo: the short HTML card of one parameter and one of its value events (identifier,
// name or folder path, value and state, the scale and the four alarm thresholds with their
// crossing algorithms, or the table of states) for tool tips and labels, in two forms: QString
// (Qt tools) and 8-bit CString in Windows-1251 (the MFC and WTL tools' HTML kit).
//
// Every text that comes from a record (names, folder path, units, state captions, state texts) is
// escaped before it enters the HTML. showParameterInfo opens the parameter's page of the project's
// web server in the page viewer.
//
// Content flags (combine):
//   0x01 title: folder path and name   0x02 title: name   0x04 title: value appended
//   0x08 title inside the state block  0x10 identifier line
//   0x20 analog: scale   0x40 analog: thresholds   0x80 discrete: table of states
//
// The card operations only read; any thread. showParameterInfo may be called from any thread.
#include "core/model/describeparameter.h"
#include "core/model/propertyanalog.h"
#include "core/model/propertydiscrete.h"
#include "core/types/gid.h"
#include "platform/mfc/cstring.h"
#include "runtime/events/valueevent.h"
#include "runtime/records/describeproperty.h"
#include "widgets/ulvowidgets_api.h"

#include <QString>

class ULVOWIDGETS_API CParameterInfo {
public:
    CParameterInfo(const GID_Par& gid, const DescribeParameter& describe, const CValueEvent& event);
    ~CParameterInfo();

    QString getInfo(unsigned int flags);
    QString parseAnalog(const PropertyAnalogParameter& property, unsigned int flags) const;
    QString parseDiscrete(const PropertyDiscreteParameter& property, unsigned int flags) const;

    void getInfo(unsigned int flags, CString& out);
    void parseAnalog(const PropertyAnalogParameter& property, unsigned int flags, CString& out) const;
    void parseDiscrete(const PropertyDiscreteParameter& property, unsigned int flags, CString& out) const;

    // Opens "<address>/app/system/parameter/<gid>" in the page viewer. `address` empty: the web
    // server address of the current project ("network.httpGate.address"); nothing happens when
    // the project cannot be read. Only an http or https address is used, and the page address is
    // handed to the viewer as one argument. The viewer is the setting "Pelkview" of the
    // application's settings (a program name or path), by default the desktop's browser
    // (xdg-open). A failed start shows "Can't execute command ...".
    static void showParameterInfo(const GID_Par& gid, QString address);
    // The page address that showParameterInfo opens, empty when the address is not usable.
    static QString pageAddress(const GID_Par& gid, const QString& address);

    // Lightening a colour by k: each channel c becomes c + k * (255 - c) / 256.
    static QColor lighter(const QColor& colour, int k);

protected:
    QString algorithmDelayToString(const CPropertyAnalogParameter::CDelay& delay) const;
    QString algorithmHysteresisToString(const CPropertyAnalogParameter::CHysteresis& hysteresis) const;
    QString algorithmStepToString(const CPropertyAnalogParameter::CStep& step) const;
    CString& DelayAlgorithmToString(const CPropertyAnalogParameter::CDelay& delay, CString& out) const;
    CString& HysteresisAlgorithmToString(const CPropertyAnalogParameter::CHysteresis& hysteresis, CString& out) const;
    CString& StepAlgorithmToString(const CPropertyAnalogParameter::CStep& step, CString& out) const;

private:
    QString title(unsigned int flags) const;
    QString numberText(float value) const;

    GID_Par m_gid;
    DescribeParameter m_describe;
    CValueEvent m_event;
};
