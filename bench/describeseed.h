#pragma once
// Fills the in-memory data server with the folders and parameters the explorer's and the
// widgets' benchmarks show, so that each of them lists the same records:
//
//   int main(int argc, char** argv)
//   {
//       benchdescribe::Run run(argc, argv);
//       benchdescribe::seedFolders(100);
//       benchdescribe::seedParameters(100000, [](CDescribeOfParameter& p, int i) { ... });
//       ...
//       run.session.reset();
//   }
#include "bench/scratch.h"
#include "core/lists/describefolderlist.h"
#include "core/lists/describeparameterlist.h"
#include "core/model/tests/inmemorysession.h"
#include "tests/support/inmemory.h"

#include <QApplication>
#include <QByteArray>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace benchdescribe {

// The run's private folder first, then the application (offscreen unless the caller chose a
// platform) and the in-memory model session; the session may be ended early by resetting it.
class Run {
    static int& offscreen(int& argc)
    {
        if (!std::getenv("QT_QPA_PLATFORM"))
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return argc;
    }

    benchscratch::Folder m_scratch; // first, before anything reads the roots
    QApplication m_app;

public:
    Run(int& argc, char** argv) : m_app(offscreen(argc), argv) { session.emplace(); }

    std::optional<inmemory::ModelSession> session; // ended before the application
};

// Folders 1..count at the top of the tree, named "Папка <index>" (Windows-1251).
inline void seedFolders(int count)
{
    CDescribe* folderImage = CDescribe::CreateDescribe(IDI_EDescribeOfFolder);
    auto* f = static_cast<CDescribeOfFolder*>(folderImage);
    for (int i = 0; i < count; ++i) {
        f->gid = CGID_Folder(i + 1);
        f->gidParent = CGID_Folder(-1);
        const QByteArray name = QByteArray("\xCF\xE0\xEF\xEA\xE0 ") + QByteArray::number(i); // "Папка i"
        std::strncpy(f->name, name.constData(), sizeof f->name - 1);
        inmemory::store().add(CGID_List::GID_ListOfFolder, *folderImage);
    }
    CDescribe::ReleaseDescribe(folderImage);
}

// A pump's name in Windows-1251: "Насос <number> Ж<two digits>", the two digits suffix % 100.
inline QByteArray pumpName(int number, int suffix)
{
    return QByteArray("\xCD\xE0\xF1\xEE\xF1 ") + QByteArray::number(number) + " \xC6" +
           QByteArray::number(suffix % 100).rightJustified(2, '0');
}

// Parameter i as an analog pump of station 1 in folder 1 + i % folders, named
// pumpName(i, i / folders).
inline void analogPumpInFolder(CDescribeOfParameter& p, int i, int folders)
{
    p.gid = CGID_Par(1, static_cast<std::uint16_t>(i));
    p.type = CDescribeOfParameter::TypeAnalog;
    p.gidFolder = CGID_Folder(1 + i % folders);
    p.SetName(pumpName(i, i / folders).constData());
}

// count parameters, each filled by fill(parameter, index) on the same image and then stored.
template <class Fill>
void seedParameters(int count, Fill fill)
{
    CDescribe* image = CDescribe::CreateDescribe(IDI_EDescribeOfParameter);
    auto* p = static_cast<CDescribeOfParameter*>(image);
    for (int i = 0; i < count; ++i) {
        fill(*p, i);
        inmemory::store().add(CGID_List::GID_ListOfParameter, *image);
    }
    CDescribe::ReleaseDescribe(image);
}

} // namespace benchdescribe
