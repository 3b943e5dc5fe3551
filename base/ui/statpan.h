#pragma once
#include <functional>
// Buttons with glyphs from the program's artwork, the key filter of
// numeric and file-name edits, a one-line status panel with a header, and a
// framed label with a button whose text is shortened to fit.
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

class QFontMetrics;

enum TBitBtnStyle {
    bbsCustom, bbsHelp, bbsInfo, bbsPlus, bbsMinus, bbsPrint, bbsReport, bbsCopy, bbsPaste, bbsSave, bbsOpen,
    bbsNotePad, bbsDelete
};

class TBitBtnResource : public QPushButton {
    Q_OBJECT
public:
    explicit TBitBtnResource(QWidget* parent = nullptr);
    TBitBtnStyle BitBtnStyle() const { return FBitBtnStyle; }
    void SetBitBtnStyle(TBitBtnStyle s);
    QString ResourceName() const { return FResourceName; }
    void SetResourceName(const QString& name);
    static QString ResName(TBitBtnStyle s);

protected:
    void changeEvent(QEvent* e) override;
    void ReloadGlyph();

private:
    TBitBtnStyle FBitBtnStyle = bbsCustom;
    QString FResourceName;
};

// "&About..." with the info glyph; shows the about box.
class TBtnInfo : public TBitBtnResource {
    Q_OBJECT
public:
    explicit TBtnInfo(QWidget* parent = nullptr);
};

// "&Help" with the help glyph; opens HelpJump when set.
class TBtnHelp : public TBitBtnResource {
    Q_OBJECT
public:
    explicit TBtnHelp(QWidget* parent = nullptr);
    QString HelpJump() const { return FHelpJump; }
    void SetHelpJump(const QString& s) { FHelpJump = s; }

private:
    QString FHelpJump;
};

// Key filter flags.
enum : uint32_t {
    kfDigits = 1,    // "0" to "9"
    kfMinus = 2,     // "-"
    kfFloat = 4,     // "E", "e" and the decimal separator
    kfFileName = 8,  // anything allowed in a file name
};
// Accepts or refuses a typed character; a refused key beeps and becomes NUL.
// Returns whether the key was accepted.
bool FilterEditKey(QChar& Key, uint32_t Flags);

// Key-press filters for edits, with the flag sets of the numeric and
// file-name edits.
class TKeyBeepChecker {
public:
    void KeyPressIntegerPos(QObject*, QChar& Key) { FilterEditKey(Key, kfDigits); }
    void KeyPressIntegerPosNeg(QObject*, QChar& Key) { FilterEditKey(Key, kfDigits | kfMinus); }
    void KeyPressFloatPos(QObject*, QChar& Key) { FilterEditKey(Key, kfDigits | kfFloat); }
    void KeyPressFloatPosNeg(QObject*, QChar& Key) { FilterEditKey(Key, kfDigits | kfMinus | kfFloat); }
    void KeyPressFileName(QObject*, QChar& Key) { FilterEditKey(Key, kfFileName); }
};

// Installs a filter on an edit that applies FilterEditKey with Flags to
// every typed character.
void InstallEditKeyFilter(QLineEdit* edit, uint32_t Flags);

// The number in an edit's text, with the default locale's decimal separator
// or "."; false after the conversion error "'<text>' is not a valid
// floating point value" was shown (Value unchanged).
bool EditTextToFloat(const QString& Text, double& Value);
// A whole number of the 32-bit signed range in an edit's text (spaces
// around it allowed); false after the conversion error "'<text>' is not a
// valid integer value" was shown (Value unchanged).
bool EditTextToInt(const QString& Text, int64_t& Value);
// Runs AExit (in AContext) when the edit is left or Enter is pressed in it.
// A message shown during AExit refuses the edit's value: the focus goes
// back to the edit with its text selected, and nothing acts on the event
// that left the edit (EditRefusalPending while it is handled: a dialog's
// Enter, OK or default button; until the user's next key or mouse press, a
// button's click whose press took the focus from the edit is dropped), so
// no dialog runs on a value it refused.
void ConnectEditExit(QLineEdit* AEdit, QObject* AContext, std::function<void()> AExit);
// The same for an exit that refused without a message of its own: the
// focus goes back to the edit and the refusal's event acts no further.
void RefuseEdit(QLineEdit* AEdit);
// A refusal's event is still being handled (see ConnectEditExit), in the
// window of AWindow (null: in any window).
bool EditRefusalPending(const QWidget* AWindow = nullptr);

// Value as printf's Format ("%0.3f") gives it, with the default locale's
// decimal separator.
QString FormatFloatLocal(const char* Format, double Value);

// --- shortening texts to a width -------------------------------------------------

// A path shortened by ShortenPathText to the longest form whose width in fm
// is at most AMaxWidth (the one-character form when none fits). Without
// metrics, or for a text without "/", the text itself.
QString FitPathToWidth(const QFontMetrics* fm, const QString& AText, int AMaxWidth);
// Sets the label's text to AText, or, while that is wider than AMaxWidth
// in the label's font, to its first n - 1, n - 2, ... characters followed
// by "..." (the one-character form ends the search). Nothing without a label.
void CutTextToWidth(QLabel* ALabel, const QString& AText, int AMaxWidth);

// --- TPanelStatus ----------------------------------------------------------------------

// A status display: a header label at the left ("Status:") and a sunken
// inner panel with the status text. The text wraps at word boundaries and
// the height follows the font and the lines (one at least); a text that
// does not fit on one line is also the tooltip. Sizes are designed at 96 dpi.
class TPanelStatus : public QFrame {
    Q_OBJECT
public:
    explicit TPanelStatus(QWidget* parent = nullptr);

    QString Caption() const;
    void SetCaption(const QString& AText);
    QString Header() const;
    void SetHeader(const QString& AText);
    // Fixed header width at 96 dpi; 0: as wide as the header text.
    int HeaderWidth() const { return FHeaderWidth; }
    void SetHeaderWidth(int AWidth);
    QColor TextColor() const;
    void SetTextColor(const QColor& AColor);

    QLabel* StatusLabel() const { return FLbStatus; }
    QLabel* HeaderLabel() const { return FLbHeader; }
    QFrame* StatusPanel() const { return FPnStatus; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    int Scaled(int v) const;
    int InnerHeight() const;
    void AlignControls();

    QLabel* FLbStatus;
    QLabel* FLbHeader;
    QFrame* FPnStatus;
    int FHeaderWidth = 0;
    bool FOwnTextColor = false;
    int FTextWidth = 0;   // the status text's width as last laid out
};

// --- TGroupButton ----------------------------------------------------------------------

// The width of a group button for a text (and glyph) width: the sum less 5
// rounded down to a multiple of 30, at least 90 x AScale.
int GroupButtonWidth(int ATextWidth, int AGlyphWidth, double AScale);

// A framed box with a text at the left and a glyph button at the right. A
// path given as LbCaption is shortened to fit the label (CanCut).
class TGroupButton : public QGroupBox {
    Q_OBJECT
public:
    explicit TGroupButton(QWidget* parent = nullptr);

    TBitBtnStyle BitBtnStyle() const { return FButton->BitBtnStyle(); }
    void SetBitBtnStyle(TBitBtnStyle AStyle);
    // The full text as last set (never the shortened one).
    const QString& LbCaption() const { return FLabelCaption; }
    void SetLbCaption(const QString& AText);
    QString BtnCaption() const { return FButton->text(); }
    void SetBtnCaption(const QString& AText);
    bool BtnVisible() const { return !FButton->isHidden(); }
    void SetBtnVisible(bool AVisible);
    bool CanCut() const { return FCanCut; }
    void SetCanCut(bool AValue);
    bool Enabled() const { return FButton->isEnabled(); }
    void SetEnabled(bool AValue);
    QColor TextColor() const;
    void SetTextColor(const QColor& AColor);
    int LabelMaxWidth() const { return FLabelMaxWidth; }

    TBitBtnResource* Button() const { return FButton; }
    QLabel* Label() const { return FLabel; }

    QSize sizeHint() const override;

signals:
    void BtnClick();

protected:
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    int Scaled(int v) const;
    QRect ClientRect() const;
    void AlignControls();

    TBitBtnResource* FButton;
    QLabel* FLabel;
    int FLabelMaxWidth = 0;
    QString FLabelCaption;
    bool FCanCut = true;
    bool FOwnTextColor = false;
};
