#pragma once
// Where and how an input's value sits in a controller's data block: a byte offset, a data type and
// a size in bytes, packed into the one 32-bit word that the input record stores:
//   bits 0-15 offset, bits 16-23 type (signed 8 bits), bits 24-31 size.
// The texts users type are read by three grammars: type names (typeFromString), the C-style
// notation with bit addresses (fromString) and the S7 data-block notation (fromAddressS7).
#include "core/ulvocore_api.h"

#include <QLatin1String>
#include <QMetaType>
#include <QString>

#include <cstdint>

class ULVOCORE_API IoExternalData {
public:
    enum TypeData : std::int8_t {
        Bit0 = 0,
        Bit1 = 1,
        Bit2 = 2,
        Bit3 = 3,
        Bit4 = 4,
        Bit5 = 5,
        Bit6 = 6,
        Bit7 = 7,
        S7Word = 8,
        S7Int = 9,
        S7Real = 10,
        S7DWord = 11,
        S7Byte = 12,
        S7DInt = 13,
        S7S5Time = 14,
        S7Time = 15,
        S7Char = 16,
        S7Date = 17,
        S7TimeOfDay = 18,
        S7DateAndTime = 19,
        Bool = 39,
        UChar = 40,
        UShort = 41,
        UInt = 42,
        Char = 43,
        Short = 44,
        Int = 45,
        Float = 46,
        Double = 47,
        String = 64,
        UnknownType = 127,
    };

    // The word of a default value, which also marks an address that could not be read.
    static constexpr unsigned int InvalidWord = 0x007FFFFFu;

    IoExternalData() = default;
    IoExternalData(unsigned int word) : word_(word) {}
    // A size of 0 stands for the size of the type.
    IoExternalData(TypeData type, unsigned short offset, unsigned char size = 0);
    IoExternalData(const QString& type, unsigned short offset, unsigned char size = 0);
    IoExternalData(QLatin1String type, unsigned short offset, unsigned char size = 0);

    IoExternalData& operator=(unsigned int word)
    {
        word_ = word;
        return *this;
    }
    operator unsigned int() const { return word_; }

    TypeData type() const { return static_cast<TypeData>(static_cast<std::int8_t>((word_ >> 16) & 0xFFu)); }
    void setType(TypeData type) { word_ = (word_ & 0xFF00FFFFu) | (static_cast<unsigned int>(static_cast<std::uint8_t>(type)) << 16); }
    unsigned short offset() const { return static_cast<unsigned short>(word_ & 0xFFFFu); }
    void setOffset(unsigned short offset) { word_ = (word_ & 0xFFFF0000u) | offset; }
    unsigned char size() const { return static_cast<unsigned char>(word_ >> 24); }
    void setSize(unsigned char size) { word_ = (word_ & 0x00FFFFFFu) | (static_cast<unsigned int>(size) << 24); }

    bool isTypeBit() const { return isTypeBit(type()); }
    static bool isTypeBit(TypeData type);
    bool isTypeS7() const { return isTypeS7(type()); }
    static bool isTypeS7(TypeData type);
    bool isTypeUnknown() const { return type() == UnknownType; }

    // The rows of the type table (several names share a type; the first row of a type names it).
    static int getItemCount();
    static TypeData typeIndex(int row);   // UnknownType outside the table
    static QString typeString(int row);   // "Unknown type" outside the table
    static int indexType(TypeData type);  // the first row of the type, -1 when none
    static QString typeString(TypeData type);
    QString typeString() const { return typeString(type()); }

    static TypeData typeFromString(const QString& text);
    static TypeData typeFromString(QLatin1String text);
    static IoExternalData fromString(const QString& text);
    // The address of a value in an S7 data block ("DB10.DBX5.3", "DBW4") with its type name
    // ("BOOL", "S7:INT", "STRING[10]"); InvalidWord when the pair cannot be read.
    static IoExternalData fromAddressS7(const QString& address, const QString& type);
    // The type of an S7 number type name as the table spells it (upper case, no "S7:" prefix:
    // "INT", "DATE_AND_TIME"); UnknownType for any other text.
    static TypeData s7NumberType(const QString& name);

    // "type: <name>, offset: <offset>, size: <size>"
    QString toString() const;

protected:
    unsigned char sizeofType() const { return sizeofType(type()); }
    static unsigned char sizeofType(TypeData type);

private:
    unsigned int word_ = InvalidWord;
};

Q_DECLARE_METATYPE(IoExternalData)
