#pragma once
// The modal "Rotate" dialog of a 3-D diagram: repeat buttons around a
// picture of the axes turn Main_Cube about the screen axes by the
// increment, up-downs turn it about its own axes (pitch, turn, roll) and
// change the stretch factors; check boxes switch the perspective and the
// axis cube; "Orientation..." resets, marks or restores the orientation.
// Every change shows in the diagram at once (a queued notification calls
// OnChanged, or else the diagram's ModifyAndInvalidate). The increment and
// the mark live for the process.
#include <QDialog>
#include <QImage>
#include <array>
#include <functional>

class QCheckBox;
class QLabel;
class QMenu;
class QAction;
class QPushButton;
class QToolButton;
class TDiagramGL3D;
class TDiagramWithHint;
class TTimerSpeedButton;

using TChangeEvent = std::function<void(TDiagramWithHint* Diagram)>;

// A horizontal up-down: "down" at the left, "up" at the right.
struct TUpDown {
    QToolButton* Down = nullptr;
    QToolButton* Up = nullptr;
};

class TfmRotate3D : public QDialog {
    Q_OBJECT
public:
    static constexpr int MinIncrement = 1;
    static constexpr int MaxIncrement = 45;

    TfmRotate3D(TDiagramGL3D* ADiagram, TChangeEvent AOnChanged, QWidget* AParent = nullptr);
    ~TfmRotate3D() override;

    // Shows the dialog modally at the diagram's top-left corner; true when
    // closed with "Close".
    static bool cExecute(TDiagramGL3D* ADiagram, TChangeEvent OnChanged);

    // The process-wide state.
    static int Increment();
    static void SetIncrement(int v);
    static bool HasMark();
    static void ForgetMark();

    // The controls (for the key handling and the checks).
    std::array<TTimerSpeedButton*, 6> ScreenButtons{};  // BtmXLo .. BtmZHi, tags 0 .. 5
    TUpDown UdRotX, UdRotY, UdRotZ, UdRotInc, UdScaleX, UdScaleY, UdScaleZ;
    QLabel* LbRotInc = nullptr;
    QLabel* LbScaleX = nullptr;
    QLabel* LbScaleY = nullptr;
    QLabel* LbScaleZ = nullptr;
    QCheckBox* CbPerspective = nullptr;
    QCheckBox* CbAxis = nullptr;
    QToolButton* BtnOther = nullptr;
    QAction* MiReset = nullptr;
    QAction* MiMark = nullptr;
    QAction* MiRestore = nullptr;
    QPushButton* BtnHelp = nullptr;
    QPushButton* BtnClose = nullptr;

    // The glyph of a button image "BmpToolRot3dXLo" .. "BmpToolRot3dZHi"
    // (16 x 16, transparent); null for other names.
    static QImage ButtonImage(const QString& Name);

    void ScreenButtonClick(int Tag);
    // Up-down clicks: Up true for the "up" button.
    void UpDownClick(const TUpDown& Which, bool Up);
    void Reset();
    void MarkOrientation();
    void RestoreOrientation();

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void NotifyChange();
    void Changed();
    void UpdateLabels();
    QWidget* MakeAxisPicture();

    TDiagramGL3D* FDiagram;
    TChangeEvent FOnChanged;
    QMenu* FMenu = nullptr;
    bool FUpdating = false;
};
