#pragma once
// A dialog of one prompt and one edit field with OK and Cancel, and the two
// short forms that run it.
#include <QString>
#include <cstdint>
#include <functional>

#include "base/ui/fmdialog.h"

class QLabel;
class QLineEdit;

// Answers whether the text may be taken.
using TValidateInputEvent = std::function<bool(const QString& Text)>;

class TGenericInputForm : public TScaledDialogForm {
    Q_OBJECT
public:
    // KeyFlags: the FilterEditKey flags of the edit (0: any key).
    TGenericInputForm(QWidget* AOwner, const QString& ACaption, const QString& APrompt, const QString& Value,
                      uint32_t KeyFlags = 0);
    void SetEditWidth(int AWidth);
    // OK closes only when this accepts the text (when set).
    TValidateInputEvent OnValidateInput;

    QLabel* LbPrompt() const { return FLbPrompt; }
    QLineEdit* Edit() const { return FEdit; }

private:
    void Arrange();
    QString FCaption;
    QLabel* FLbPrompt;
    QLineEdit* FEdit;
};

// Modal input of one text; on OK Value takes the edit's text and the result
// is true.
bool GenericInputQuery(const QString& ACaption, const QString& APrompt, QString& Value,
                       TValidateInputEvent OnValidate = nullptr, uint32_t KeyFlags = 0);
// Modal input of one number: Value shown in AFormat ("%0.Nf": N decimals;
// any other format: the general format), decimal keys only (with "-" when
// AllowNegative); on OK the text becomes Value. A text that is no number
// shows the conversion error and gives false, Value unchanged.
bool GenericInputFloat(const QString& ACaption, const QString& APrompt, const QString& AFormat, float& Value,
                       bool AllowNegative);
