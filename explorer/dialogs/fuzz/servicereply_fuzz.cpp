// libFuzzer over the service point reply reader: any body gives one of the states the dialog
// knows, and a problem text exactly for the bodies that are no JSON object.
#include "explorer/dialogs/propertyform_p.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), int(size));
    QString problem;
    const int state = dialogs::serviceStateOfReply(body, &problem);
    if (state < -1 || state > 6 || state == 5)
        std::abort();
    if ((state == 6) != !problem.isEmpty())
        std::abort();
    return 0;
}
