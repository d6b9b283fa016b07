#pragma once
// The identifiers of the data server's records on the Qt side: a parameter (GID_Par), a device
// (GID_Device) and a hardware address (GID_Input, with GID_Complex and GID_Module for the complex
// and module forms). Each holds the storage word of its MFC-layer twin (runtime/records/gid.h) unchanged,
// converts from and to it, to text and to QVariant, and compares by the whole word.
//
// Text forms: the empty identifier is "null"; otherwise "3.1507" (parameter), "3.12" (device),
// "Комплекс 2", "Модуль 2.4", "Вход 2.4.17" (addresses). Reading a text accepts every form these
// print and the separators the MFC layer accepts ("3/1507", "3\1507", "3 1507"). A text that would
// name a different identifier than it says (a missing or surplus number, a number out of range,
// "2 4 17" for an address) is an error: the identifier becomes empty and one critical line is
// logged (core/types/corelog.h). "null", "NULL" and the empty text give the empty identifier
// without a log line.
//
// Every class is a Qt meta-type under its own name ("GID_Par", ...).
#include "core/ulvocore_api.h"
#include "platform/mfc/cstring.h"
#include "runtime/records/gid.h"

#include <QMetaType>
#include <QString>
#include <QVariant>

#include <cstdint>

// ---------------------------------------------------------------------------------------------
// A parameter: registrator (the station that registered it; 0 local) in the low half of the word,
// parameter number in the high half. Empty when the registrator is 0xFFFF.
class ULVOCORE_API GID_Par {
public:
    GID_Par() = default;
    GID_Par(const GID_Par&) = default;
    GID_Par& operator=(const GID_Par&) = default;
    GID_Par(const CGID_Par& legacy) : word_(legacy.AsValue()) {}
    GID_Par& operator=(const CGID_Par& legacy)
    {
        word_ = legacy.AsValue();
        return *this;
    }
    // The storage word.
    GID_Par(std::uint32_t word) : word_(word) {}
    GID_Par(std::uint16_t registrator, std::uint16_t parameter)
        : word_(std::uint32_t(registrator) | std::uint32_t(parameter) << 16)
    {
    }
    explicit GID_Par(const QString& text);
    // Windows-1251; a null pointer gives the empty identifier.
    explicit GID_Par(const char* text);
    // Windows-1251; a null pointer changes nothing.
    GID_Par& operator=(const char* text);

    void clear() { word_ = kEmpty; }
    bool isEmpty() const { return idRegistrator() == 0xFFFF; }

    std::uint16_t idRegistrator() const { return static_cast<std::uint16_t>(word_); }
    std::uint16_t idParameter() const { return static_cast<std::uint16_t>(word_ >> 16); }

    // Registrator 0.
    bool isLocal() const { return idRegistrator() == 0; }
    // Registrator 1 to 0xFFFD.
    bool isGlobal() const { return idRegistrator() >= 1 && idRegistrator() <= 0xFFFD; }
    // Local, or registered by this station (CGID_UserUlvo::CurUserUlvo).
    bool isMy() const;
    // Registered by this station.
    bool isMyGlobal() const;

    std::uint32_t toUINT() const { return word_; }
    std::uint32_t& refUINT() { return word_; }
    // Registrator * 65536 + parameter: ordered by registrator, then parameter.
    std::uint32_t toNormUINT() const { return std::uint32_t(idRegistrator()) << 16 | idParameter(); }

    CGID_Par toCGID_Par() const { return CGID_Par(idRegistrator(), idParameter()); }
    // The MFC layer's text ("3.1507" or "NULL").
    CString& String(CString& out) const;

    QString toString() const;
    QVariant toVariant() const;
    operator QVariant() const { return toVariant(); }

    bool operator==(const GID_Par& other) const { return word_ == other.word_; }
    bool operator!=(const GID_Par& other) const { return word_ != other.word_; }

private:
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
    std::uint32_t word_ = kEmpty;
};

// ---------------------------------------------------------------------------------------------
// A device: registrator in the low half of the word, device number in the high half. Empty when
// the registrator is 0xFFFF.
class ULVOCORE_API GID_Device {
public:
    GID_Device() = default;
    GID_Device(const GID_Device&) = default;
    GID_Device& operator=(const GID_Device&) = default;
    GID_Device(const CGID_IUDevice& legacy) : word_(legacy.AsValue()) {}
    GID_Device& operator=(const CGID_IUDevice& legacy)
    {
        word_ = legacy.AsValue();
        return *this;
    }
    // The storage word.
    GID_Device(std::uint32_t word) : word_(word) {}
    GID_Device(std::uint16_t registrator, std::uint16_t device)
        : word_(std::uint32_t(registrator) | std::uint32_t(device) << 16)
    {
    }
    // "registrator.device": two numbers and one separator character between them.
    explicit GID_Device(const QString& text);

    void clear() { word_ = kEmpty; }
    bool isEmpty() const { return idRegistrator() == 0xFFFF; }

    std::uint32_t idRegistrator() const { return word_ & 0xFFFFu; }
    std::uint32_t idDevice() const { return word_ >> 16; }

    // Registrator 0.
    bool isLocal() const { return idRegistrator() == 0; }
    // Registrator other than 0 (the empty identifier included).
    bool isGlobal() const { return idRegistrator() != 0; }
    // Registered by this station (a local device is not).
    bool isMy() const;

    std::uint32_t toUINT() const { return word_; }
    std::uint32_t& refUINT() { return word_; }
    // Registrator * 65536 + device.
    std::uint32_t toNormUINT() const { return idRegistrator() << 16 | idDevice(); }

    CGID_IUDevice toCGID_IUDevice() const
    {
        return CGID_IUDevice(static_cast<std::uint16_t>(idRegistrator()), static_cast<std::uint16_t>(idDevice()));
    }

    QString toString() const;
    QVariant toVariant() const;
    operator QVariant() const { return toVariant(); }

    bool operator==(const GID_Device& other) const { return word_ == other.word_; }
    bool operator!=(const GID_Device& other) const { return word_ != other.word_; }

private:
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
    std::uint32_t word_ = kEmpty;
};

// ---------------------------------------------------------------------------------------------
// A hardware address: complex (bits 0-7), module (bits 8-15), input (bits 16-31). 0xFF and 0xFFFF
// mean "not given":
//   complex address  input 0xFFFF, module 0xFF, complex not 0xFF   "Комплекс c"
//   module address   input 0xFFFF, module not 0xFF                 "Модуль c.m"
//   input address    input not 0xFFFF                              "Вход c.m.i"
// Empty when the whole word is all ones.
class ULVOCORE_API GID_Input {
public:
    GID_Input() = default;
    GID_Input(const GID_Input&) = default;
    GID_Input& operator=(const GID_Input&) = default;
    GID_Input(const CGID_Input& legacy) : word_(legacy.AsValue()) {}
    GID_Input& operator=(const CGID_Input& legacy)
    {
        word_ = legacy.AsValue();
        return *this;
    }
    // The storage word.
    GID_Input(const std::uint32_t& word) : word_(word) {}
    GID_Input(std::uint8_t complex, std::uint8_t module, std::uint16_t input)
        : word_(std::uint32_t(complex) | std::uint32_t(module) << 8 | std::uint32_t(input) << 16)
    {
    }
    explicit GID_Input(const QString& text);
    // Windows-1251; a null pointer gives the empty identifier.
    explicit GID_Input(const char* text);
    // Windows-1251; a null pointer changes nothing.
    GID_Input& operator=(const char* text);

    void clear() { word_ = kEmpty; }
    bool isEmpty() const { return word_ == kEmpty; }

    std::uint8_t idComplex() const { return static_cast<std::uint8_t>(word_); }
    std::uint8_t idModule() const { return static_cast<std::uint8_t>(word_ >> 8); }
    std::uint16_t idInput() const { return static_cast<std::uint16_t>(word_ >> 16); }

    bool isComplex() const { return idInput() == 0xFFFF && idModule() == 0xFF && idComplex() != 0xFF; }
    bool isModule() const { return idInput() == 0xFFFF && idModule() != 0xFF; }
    bool isInput() const { return idInput() != 0xFFFF; }

    std::uint32_t toUINT() const { return word_; }
    // Complex * 2^24 + module * 2^16 + input.
    std::uint32_t toNormUINT() const
    {
        return std::uint32_t(idComplex()) << 24 | std::uint32_t(idModule()) << 16 | idInput();
    }

    CGID_Input toCGID_Input() const { return CGID_Input(idComplex(), idModule(), idInput()); }

    QString toString() const;
    QVariant toVariant() const;
    operator QVariant() const { return toVariant(); }

    bool operator==(const GID_Input& other) const { return word_ == other.word_; }
    bool operator!=(const GID_Input& other) const { return word_ != other.word_; }

private:
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
    std::uint32_t word_ = kEmpty;
};

// The address of a complex and of a module: the same word, known to the meta-type system under
// names of their own (record properties of those kinds use them).
class GID_Complex : public GID_Input {
public:
    using GID_Input::GID_Input;
    GID_Complex() = default;
    GID_Complex(const GID_Input& address) : GID_Input(address) {}
};

class GID_Module : public GID_Input {
public:
    using GID_Input::GID_Input;
    GID_Module() = default;
    GID_Module(const GID_Input& address) : GID_Input(address) {}
};

Q_DECLARE_METATYPE(GID_Par)
Q_DECLARE_METATYPE(GID_Device)
Q_DECLARE_METATYPE(GID_Input)
Q_DECLARE_METATYPE(GID_Complex)
Q_DECLARE_METATYPE(GID_Module)
