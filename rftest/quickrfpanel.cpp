// Slider and edit pairs of the RF_QuickSet page.
#include "quickrf.h"
#include "telvarokit.h"

#include <QIntValidator>
#include <QSignalBlocker>

namespace {

// Whole numbers within the range at every key: a number of as many digits as
// the range's end but past it ("999") is refused too, not left for later.
class InRangeIntValidator : public QIntValidator
{
public:
    using QIntValidator::QIntValidator;

    // The base class calls "999" Intermediate, so only that state is tested again. "-" and the
    // empty text do not convert, stay Intermediate and can be typed on. This fits a range that
    // includes zero, such as -200 to 200; with 100 to 200 the first key "1" would be refused, as 1
    // is below the bottom.
    State validate(QString &input, int &pos) const override
    {
        const State state = QIntValidator::validate(input, pos);
        bool ok = false;
        const int value = input.toInt(&ok);
        return state == Intermediate && ok && (value < bottom() || value > top()) ? Invalid : state;
    }
};

} // namespace

// Each field is joined both ways, slider to edit and edit to slider. The loop ends because Qt
// emits valueChanged and textChanged only on a real change; the offset pair is cut in
// SetFreqOffValue instead. String-based connects are matched at run time, so a renamed slot breaks
// its link without a compile error.
void TelvaroKit::ConnectQuickRfPanel()
{
    connect(ui.phyComboBox, SIGNAL(currentTextChanged(const QString &)), this, SLOT(PhyModeChanged(const QString &)));
    connect(ui.rfFreqSlider, SIGNAL(valueChanged(int)), this, SLOT(SetTxFreqText(int)));
    connect(ui.rfLenSlider, SIGNAL(valueChanged(int)), this, SLOT(SetTxLenText(int)));
    connect(ui.rfPktSlider, SIGNAL(valueChanged(int)), this, SLOT(SetTxPktText(int)));
    connect(ui.rfPowerSlider, SIGNAL(valueChanged(int)), this, SLOT(SetTxPowerText(int)));
    connect(ui.rfTpCalSlider, SIGNAL(valueChanged(int)), this, SLOT(SetTxTpCalText(int)));
    connect(ui.rfFreqOffSlider, SIGNAL(valueChanged(int)), this, SLOT(SetFreqOffText(int)));
    connect(ui.rfFreqLineEdit, SIGNAL(textChanged(const QString &)), this, SLOT(SetTxFreqValue(const QString &)));
    connect(ui.rfLenLineEdit, SIGNAL(textChanged(const QString &)), this, SLOT(SetTxLenValue(const QString &)));
    connect(ui.rfPktLineEdit, SIGNAL(textChanged(const QString &)), this, SLOT(SetTxPktValue(const QString &)));
    connect(ui.rfPowerLineEdit, SIGNAL(textChanged(const QString &)), this, SLOT(SetTxPowerValue(const QString &)));
    connect(ui.rfTpCalLineEdit, SIGNAL(textChanged(const QString &)), this, SLOT(SetTxTpCalValue(const QString &)));
    connect(ui.rfFreqOffLineEdit, SIGNAL(textChanged(const QString &)), this, SLOT(SetFreqOffValue(const QString &)));
    // Typing stays within the offset's range; the slider never rewrites what is typed.
    auto *offsetRange = new InRangeIntValidator(FreqOffsetMinKhz, FreqOffsetMaxKhz, ui.rfFreqOffLineEdit);
    // QString::toInt in the validator reads C-locale digits without group separators, so the base
    // class is held to the same form; otherwise a comma could pass one and fail the other.
    QLocale plain = QLocale::c();
    plain.setNumberOptions(QLocale::RejectGroupSeparator);
    offsetRange->setLocale(plain);
    ui.rfFreqOffLineEdit->setValidator(offsetRange);
    // This box picks a TX power preset, whatever the names of the box and the slot say.
    connect(ui.rfFreqOffBox, SIGNAL(currentIndexChanged(int)), this, SLOT(FreqOffChanged(int)));
    connect(ui.tpcalManuCheckBox, SIGNAL(stateChanged(int)), this, SLOT(EnableSetTpcal(int)));
    connect(ui.txStartBtn, SIGNAL(clicked()), this, SLOT(AOP_QuickRFStart()));
    connect(ui.txEndBtn, SIGNAL(clicked()), this, SLOT(AOP_QuickRFEnd()));
}

void TelvaroKit::PhyModeChanged(const QString &text)
{
    // The range goes in before the default channel because the slider clamps: at channel 30, a new
    // maximum of 15 first moves it to 15, and only then does the default apply.
    ui.rfFreqSlider->setMinimum(0);
    ui.rfFreqSlider->setMaximum(MaxChannel(text));
    if (text.startsWith(QLatin1String("BLE"))) {
        ui.rfFreqSlider->setValue(12);
        ui.rfLenSlider->setValue(37);
    } else {
        ui.rfFreqSlider->setValue(0);
        ui.rfLenSlider->setValue(20);
    }
    // The label follows the PHY even when the channel stayed.
    emit ui.rfFreqSlider->valueChanged(ui.rfFreqSlider->value());
}

void TelvaroKit::SetTxFreqText(int v)
{
    ui.rfFreqLineEdit->setText(FieldTextFromSlider(RfField::Channel, v));
    ui.chnFreqLabel->setText(ChannelFrequencyText(ui.phyComboBox->currentText(), v));
}

void TelvaroKit::SetTxLenText(int v)
{
    ui.rfLenLineEdit->setText(FieldTextFromSlider(RfField::Length, v));
}

void TelvaroKit::SetTxPktText(int v)
{
    ui.rfPktLineEdit->setText(FieldTextFromSlider(RfField::PacketType, v));
}

// A preset may have raised the maximum to 0x3F; it returns to 0x1F at every change. With v = 0x3F,
// lowering it clamps the slider to 0x1F and calls this slot again for 0x1F; the outer call then
// writes the text of 0x3F last. So the edit keeps the preset while the handle rests at 0x1F.
void TelvaroKit::SetTxPowerText(int v)
{
    ui.rfPowerSlider->setMaximum(0x1F);
    ui.rfPowerLineEdit->setText(FieldTextFromSlider(RfField::Power, v));
}

void TelvaroKit::SetTxTpCalText(int v)
{
    ui.rfTpCalLineEdit->setText(FieldTextFromSlider(RfField::TpCal, v));
}

void TelvaroKit::SetFreqOffText(int v)
{
    ui.rfFreqOffLineEdit->setText(FieldTextFromSlider(RfField::FreqOffset, v));
}

void TelvaroKit::SetTxFreqValue(const QString &t)
{
    ui.rfFreqSlider->setValue(SliderFromFieldText(RfField::Channel, t));
}

void TelvaroKit::SetTxLenValue(const QString &t)
{
    ui.rfLenSlider->setValue(SliderFromFieldText(RfField::Length, t));
}

void TelvaroKit::SetTxPktValue(const QString &t)
{
    ui.rfPktSlider->setValue(SliderFromFieldText(RfField::PacketType, t));
}

void TelvaroKit::SetTxPowerValue(const QString &t)
{
    ui.rfPowerSlider->setValue(SliderFromFieldText(RfField::Power, t));
}

void TelvaroKit::SetTxTpCalValue(const QString &t)
{
    ui.rfTpCalSlider->setValue(SliderFromFieldText(RfField::TpCal, t));
}

void TelvaroKit::SetFreqOffValue(const QString &t)
{
    // The slider follows the typed offset without writing its own grid value
    // back: the edit keeps what was typed ("-" on the way to "-40" included).
    const QSignalBlocker quiet(ui.rfFreqOffSlider);
    ui.rfFreqOffSlider->setValue(SliderFromFieldText(RfField::FreqOffset, t));
}

void TelvaroKit::FreqOffChanged(int index)
{
    const QString preset = PowerPresetText(index);
    if (preset.isEmpty())
        return;
    // Raised before the text is set: the text goes through SetTxPowerValue to the slider, which
    // would clamp a larger value to the old maximum.
    if (index == 1)
        ui.rfPowerSlider->setMaximum(0x3F);
    ui.rfPowerLineEdit->setText(preset);
}

void TelvaroKit::EnableSetTpcal(int state)
{
    // QuickRFStart reads the edit even when it is disabled, so leaving manual mode also resets the
    // text to 0, and textChanged moves the slider along.
    const bool manual = state == Qt::Checked;
    ui.rfTpCalSlider->setEnabled(manual);
    ui.rfTpCalLineEdit->setEnabled(manual);
    if (!manual)
        ui.rfTpCalLineEdit->setText(QStringLiteral("0"));
}
