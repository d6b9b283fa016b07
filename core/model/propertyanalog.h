#pragma once
// The analog view of a parameter's property block: display precision, viewport, the four alarm
// borders with their activity flags, and the border algorithm. A view holds one pointer to the
// block inside a parameter record (DescribeParameter::propertyAnalog) and never owns it; copying a
// view copies the pointer. A null view answers 0, 0.0, false or an empty text and ignores writes.
// PropertyAnalogParameterDummy keeps a block of its own.
//
// A Qt gadget (read-only properties) and meta-type.
#include "core/model/borderalgorithm.h"
#include "core/model/owningview.h"
#include "core/ulvocore_api.h"
#ifndef Q_MOC_RUN
#include "runtime/records/describeproperty.h"
#endif

#include <QFlags>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

class ULVOCORE_API PropertyAnalogParameter {
    Q_GADGET
    Q_PROPERTY(double minViewport READ minViewport)
    Q_PROPERTY(double maxViewport READ maxViewport)
    Q_PROPERTY(int precision READ precision)
    Q_PROPERTY(BorderAlgorithm bordersAlgorithm READ bordersAlgorithm)
public:
    // Bits of the activity word. HH is 4 and H is 8.
    enum BorderFlag {
        BorderFlagLL = 0x1,
        BorderFlagL = 0x2,
        BorderFlagHH = 0x4,
        BorderFlagH = 0x8,
        BorderFlagAll = 0xF,
    };
    Q_DECLARE_FLAGS(BorderFlags, BorderFlag)
    Q_FLAG(BorderFlags)

    PropertyAnalogParameter() = default;
    PropertyAnalogParameter(const PropertyAnalogParameter&) = default;
    PropertyAnalogParameter& operator=(const PropertyAnalogParameter&) = default;
    ~PropertyAnalogParameter() = default;

    CPropertyAnalogParameter* ptr() { return block_; }
    const CPropertyAnalogParameter* ptr() const { return block_; }

    // Decimals shown; the setter keeps the value within minPrecision() to maxPrecision().
    int precision() const;
    void setPrecision(int precision);
    static int minPrecision() { return 0; }
    static int maxPrecision() { return 6; }

    double minViewport() const;
    double maxViewport() const;
    void setMinViewport(const double& value);
    void setMaxViewport(const double& value);

    // Border values (stored as single precision).
    double borderLL() const;
    double borderL() const;
    double borderH() const;
    double borderHH() const;
    void setBorderLL(const double& value);
    void setBorderL(const double& value);
    void setBorderH(const double& value);
    void setBorderHH(const double& value);

    // Whether any bit of `flag` is set in the activity word.
    bool isActivedBorder(BorderFlag flag) const;
    bool isActivedBorderLL() const { return isActivedBorder(BorderFlagLL); }
    bool isActivedBorderL() const { return isActivedBorder(BorderFlagL); }
    bool isActivedBorderH() const { return isActivedBorder(BorderFlagH); }
    bool isActivedBorderHH() const { return isActivedBorder(BorderFlagHH); }
    bool hasActivedBorders() const { return isActivedBorder(BorderFlagAll); }
    // Sets or clears the bits of `flag`.
    void setActivedBorder(BorderFlag flag, bool on);
    void setActivedBorderLL(bool on) { setActivedBorder(BorderFlagLL, on); }
    void setActivedBorderL(bool on) { setActivedBorder(BorderFlagL, on); }
    void setActivedBorderH(bool on) { setActivedBorder(BorderFlagH, on); }
    void setActivedBorderHH(bool on) { setActivedBorder(BorderFlagHH, on); }
    void setActivedBorders(BorderFlags flags, bool on);

    // The border algorithm part of the block; a null BorderAlgorithm on a null view.
    BorderAlgorithm bordersAlgorithm() const;

    // Active borders must be strictly ordered LL < L < H < HH. An inactive border is valid. When
    // the border is not valid and `text` is given, it receives why ("Порог 'H' должен быть меньше
    // 'HH', больше 'L'").
    bool isValidBorderLL(QString* text = nullptr) const;
    bool isValidBorderL(QString* text = nullptr) const;
    bool isValidBorderH(QString* text = nullptr) const;
    bool isValidBorderHH(QString* text = nullptr) const;

    // The value with the precision's decimals, as the record's own formatter writes it ("3.14");
    // an empty text on a null view.
    QString valueToText(const double& value) const;

    // The names of this class's own properties.
    static QStringList fields();

protected:
    PropertyAnalogParameter(CPropertyAnalogParameter& block) : block_(&block) {}
    PropertyAnalogParameter& operator=(CPropertyAnalogParameter& block)
    {
        block_ = &block;
        return *this;
    }
    void bind(CPropertyAnalogParameter* block) { block_ = block; }
    friend class DescribeParameter;

private:
    enum Border { LL, L, H, HH };
    bool isValidBorder(Border border, QString* text) const;
    double border(Border border) const;

    CPropertyAnalogParameter* block_ = nullptr;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(PropertyAnalogParameter::BorderFlags)
Q_DECLARE_METATYPE(PropertyAnalogParameter)

// An analog view over a block of its own: all zero bytes by default; building or assigning it
// from a view, another Dummy or a block copies the whole block (a null view gives zeros).
class ULVOCORE_API PropertyAnalogParameterDummy : public model::OwningView<PropertyAnalogParameter, CPropertyAnalogParameter> {
public:
    using OwningView::OwningView;
    using OwningView::operator=;
};
