#pragma once
// Buttons with glyphs from the program's artwork, and the key filter of
// numeric and file-name edits.
#include <QLineEdit>
#include <QPushButton>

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
