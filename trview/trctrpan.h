#pragma once
// The navigation panel on top of a waveform diagram (previous and next set
// with auto-repeat, zoom in and out, play, display mode, a scroll bar over
// the set) and the fixed-scale bar at its right, a vertical scroll bar that
// sets the fixed amplitude maximum on a logarithmic scale.
#include <QScrollBar>
#include <QWidget>
#include <functional>
#include <memory>

#include "trview/wavediag.h"

class QComboBox;
class QFrame;
class TLogScaler;
class TTimerSpeedButton;

using TIsSetFunction = std::function<bool(TCustomWaveDiagram*)>;

class TTRDiaControlPanel : public QWidget {
    Q_OBJECT
public:
    explicit TTRDiaControlPanel(QWidget* AOwner = nullptr);
    ~TTRDiaControlPanel() override;

    TCustomWaveDiagram* TRDiagram() const { return FDiagram; }
    void SetTRDiagram(TCustomWaveDiagram* Value);
    bool CanChangeSet() const { return FCanChangeSet; }
    void SetCanChangeSet(bool Value);
    bool CanChangeMode() const { return FCanChangeMode; }
    void SetCanChangeMode(bool Value);
    bool CanPlayWave() const { return FCanPlayWave; }
    void SetCanPlayWave(bool Value);
    TTRDisplayMode DisplayMode() const { return FDisplayMode; }
    void SetDisplayMode(TTRDisplayMode Value);

    // Replace the built-in set steps when assigned.
    std::function<void()> OnNextSet, OnPrevSet;
    // After the panel changed the diagram; replaces the plain repaint.
    std::function<void()> OnChange;
    // After a built-in set step succeeded.
    std::function<void()> OnSetChange;
    // Replace the built-in tests when assigned.
    TIsSetFunction OnIsNextSet, OnIsPrevSet;

    void BtnPrevSetClick();
    void BtnNextSetClick();
    // The items, then (unless the panel is setting its own scroll bar)
    // OnChange or a repaint of the diagram.
    void DiagramChanged();
    // The scroll bar follows the view of the diagram.
    void UpdateScroller();
    // Enables and shows the controls for the diagram's state.
    void UpdateItems();
    bool IsNextSet();
    bool IsPrevSet();
    // The hints of the buttons and the box.
    void UpdateControlUI();
    // Places the controls for the Can* switches.
    void Arrange();

    TTimerSpeedButton* BtnPrevSet() const { return FBtnPrevSet; }
    TTimerSpeedButton* BtnNextSet() const { return FBtnNextSet; }
    TTimerSpeedButton* BtnZoomIn() const { return FBtnZoomIn; }
    TTimerSpeedButton* BtnZoomOut() const { return FBtnZoomOut; }
    TTimerSpeedButton* BtnPlayWave() const { return FBtnPlayWave; }
    QComboBox* ComboMode() const { return FComboMode; }
    QScrollBar* ScrollHorz() const { return FScrollHorz; }

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void ModeChosen(int Index);
    void ScrollChanged(int Position);

    TTimerSpeedButton* FBtnPrevSet = nullptr;
    TTimerSpeedButton* FBtnNextSet = nullptr;
    TTimerSpeedButton* FBtnZoomIn = nullptr;
    TTimerSpeedButton* FBtnZoomOut = nullptr;
    TTimerSpeedButton* FBtnPlayWave = nullptr;
    QComboBox* FComboMode = nullptr;
    QScrollBar* FScrollHorz = nullptr;
    TCustomWaveDiagram* FDiagram = nullptr;  // not owned
    bool FCanUpdate = true;
    QFrame* FBevel = nullptr;
    bool FCanChangeSet = true;
    bool FCanChangeMode = true;
    bool FCanPlayWave = false;
    TTRDisplayMode FDisplayMode = tmSampledSignal;
};

class TTRDiaFixScalePanel : public QScrollBar {
    Q_OBJECT
public:
    // Positions 0 .. 249, the top of the bar being the maximum.
    static constexpr int BarMax = 249;

    explicit TTRDiaFixScalePanel(QWidget* AOwner = nullptr);
    ~TTRDiaFixScalePanel() override;

    TCustomWaveDiagram* TRDiagram() const { return FDiagram; }
    void SetTRDiagram(TCustomWaveDiagram* Value) { FDiagram = Value; }
    std::function<void()> OnChange;

    // Maps AMin .. AMax (logarithmic) onto the bar, AMax at the top, when
    // the range differs from the present one.
    void SetFixScaleRange(float AMin, float AMax);
    // With auto scale on the range grows to twice the diagram's maximum;
    // then the bar shows that maximum.
    void UpdateScroller();
    void DiagramChanged();
    const TLogScaler& VertScaler() const { return *FVertScaler; }

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void BarChanged(int Position);

    TCustomWaveDiagram* FDiagram = nullptr;  // not owned
    std::unique_ptr<TLogScaler> FVertScaler;
    // While the bar follows the diagram, its change sets nothing back.
    bool FUpdating = false;
};
