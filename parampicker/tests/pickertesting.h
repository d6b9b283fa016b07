#pragma once
// The picker's tests run over the real data server (a store in the test's private folder) through
// the lists' shared fixture; this adds typed parameters in folders, stations with their links,
// and one project of the dialog tests.
#include "core/lists/tests/kindsfixture.h"

#include <QString>

#include <cstdint>

namespace pickertest {

// Folder identifiers of the seeded project: 1 "Цех" > 2 "Линия" > 3 "Узел", and 4 "Склад".
inline constexpr std::int32_t kWorkshop = 1, kLine = 2, kUnit = 3, kStore = 4;
// Stations 2 "Север" and 3 "Юг"; registrator 0 is local.
inline constexpr std::uint16_t kNorth = 2, kSouth = 3;

class PickerTest : public kindstest::KindsTest {
protected:
    // A parameter of the type (CDescribeOfParameter::TypeAnalog ...) in the folder (-1: none).
    static CDescribeOfParameter* addTyped(std::uint16_t station, std::uint16_t number, const QString& name,
                                          std::uint32_t type, std::int32_t folder = -1,
                                          const QString& shortName = QString(), const QString& source = QString());
    static CDescribeOfComputer* addConnection(std::uint32_t station, const char* address);
    // Folders, stations and links as above, and `parameters` parameters: types analog, discrete,
    // outflow, string in turn; folders 1, 2, 3, 4 and none in turn; registrators 0, 2, 3 in turn;
    // number i + 1; name "<folder>. Параметр <i>" (no prefix without a folder), short name "p<i>".
    void seedProject(int parameters);

    // The type word of the i-th seeded parameter, its folder and its registrator.
    static std::uint32_t seededType(int i);
    static std::int32_t seededFolder(int i);
    static std::uint16_t seededRegistrator(int i);
    static QString seededName(int i);
};

} // namespace pickertest
