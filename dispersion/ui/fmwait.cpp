#include "dispersion/ui/fmwait.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>

#include "base/ui/prompt.h"
#include "base/ui/statpan.h"

TGenericInputForm::TGenericInputForm(QWidget* AOwner, const QString& ACaption, const QString& APrompt,
                                     const QString& Value, uint32_t KeyFlags)
    : TScaledDialogForm(AOwner), FCaption(ACaption)
{
    setWindowTitle(ACaption);
    FLbPrompt = new QLabel(APrompt, this);
    FLbPrompt->adjustSize();
    FLbPrompt->move(S(8), S(23));
    FEdit = new QLineEdit(this);
    FEdit->setMaxLength(255);
    FEdit->setText(Value);
    FEdit->selectAll();
    FEdit->setFocus();
    if (KeyFlags)
        InstallEditKeyFilter(FEdit, KeyFlags);
    FEdit->setGeometry(FLbPrompt->geometry().right() + 1 + S(20), S(20), S(80), S(22));
    disconnect(BtnOK(), nullptr, nullptr, nullptr);
    connect(BtnOK(), &QPushButton::clicked, this, &TGenericInputForm::OkClick);
    BtnOK()->setDefault(true);
    Arrange();
}

void TGenericInputForm::SetEditWidth(int AWidth)
{
    FEdit->resize(AWidth, FEdit->height());
    Arrange();
}

void TGenericInputForm::Arrange()
{
    const int captionWidth = QFontMetrics(font()).horizontalAdvance(FCaption) + S(80);
    // at least 196 and room for the two buttons of the dialog kit
    const int w = std::max({FEdit->geometry().right() + 1 + S(8), S(196), 2 * S(98) + S(8), captionWidth});
    SetClientSize(w, FEdit->geometry().bottom() + 1 + S(41));
}

void TGenericInputForm::OkClick()
{
    if (OnValidateInput && !OnValidateInput(FEdit->text()))
        return;
    SetModalResult(mrOk);
}

bool GenericInputQuery(const QString& ACaption, const QString& APrompt, QString& Value,
                       const TValidateInputEvent& OnValidate, uint32_t KeyFlags)
{
    TGenericInputForm form(nullptr, ACaption, APrompt, Value, KeyFlags);
    form.OnValidateInput = OnValidate;
    if (form.ShowModal() != mrOk)
        return false;
    Value = form.Edit()->text();
    return true;
}

bool GenericInputFloat(const QString& ACaption, const QString& APrompt, const char* AFormat, float& Value,
                       bool AllowNegative)
{
    QString text = FormatFloatLocal(AFormat, Value);
    const uint32_t flags = kfDigits | kfFloat | (AllowNegative ? kfMinus : 0u);
    if (!GenericInputQuery(ACaption, APrompt, text, {}, flags))
        return false;
    double v = Value;
    if (!EditTextToFloat(text, v))
        return false;
    Value = float(v);
    return true;
}
