#pragma once
// The wave containers: a waveform diagram framed in a diagram container with
// the navigation panel on top, the fixed-scale bar at its right, popup items
// for the tool bar, auto scale, sample marks and the settings, and wheel
// scrolling and zooming.
//
// TSingleWaveContainer pairs a master with a client: the master shows the
// whole set with the offset/range bracket, the client (created on demand in
// the master's arranger, a Qt child of the master) shows the bracketed
// window as a spectrum; moving the bracket moves the client's view and
// changing the client's view moves the bracket. TWaveContainer shows a
// sample buffer handed in by its owner.
//
// The diagram is made by a virtual factory, so a concrete container builds
// its frame in two steps: the constructors make the frame, and the concrete
// class calls CreateDiagram() and InitPopupMenu() at the end of its own
// constructor.
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>

#include "diagram/diacntn.h"
#include "trview/wavediag.h"

class TArranger;
class TFile;
class TPainter2D;
class TTRDiaControlPanel;
class TTRDiaFixScalePanel;
class TTRWaveDiagram;
class TWaveMarkerDiagram;

enum TTRMasterStatus { trmAlone, trmMaster, trmClient };
// Takes the info text and answers the text to show.
using TOnInfoTextCreate = std::function<QString(const QString& Text)>;

class TCustomWaveContainer : public TDiagramContainer {
    Q_OBJECT
public:
    explicit TCustomWaveContainer(QWidget* AOwner = nullptr);
    ~TCustomWaveContainer() override;

    virtual void ToggleAutoScale();
    virtual void InitPopupMenu();
    virtual TCustomWaveDiagram* CreateWaveDiagram() = 0;
    virtual bool EditSettings(int32_t AInfo) = 0;
    virtual void SetFixScaleRange(float AMin, float AMax);
    virtual bool Save(TFile& AFile);
    virtual bool Load(TFile& AFile);

    bool EditProperties(int32_t AInfo) { return EditSettings(AInfo); }
    void SetDiagram(TBasicControl* AValue) override;
    void UpdateZoomItem() override;
    void ShowTools() override;
    void HideTools() override;

    bool Extended() const { return FExtended; }
    void SetExtended(bool v) { FExtended = v; }
    TCustomWaveDiagram* WvDiagram() const { return FWvDiagram; }
    TTRDiaControlPanel* ControlPanel() const { return FTRDiaControlPanel; }
    TTRDiaFixScalePanel* FixScalePanel() const { return FTRDiaFixScalePanel; }
    TControlContainer* SubContainer() const { return FTRSubContainer; }
    TArranger* Arranger() const { return FArranger; }
    QAction* MitToolBar() const { return FMitToolBar; }
    QAction* MitAutoScale() const { return FMitAutoScale; }
    QAction* MitSampleMarks() const { return FMitSampleMarks; }
    QAction* MitMaster() const { return FMitMaster; }
    QAction* MitProperties() const { return FMitProperties; }

protected:
    // Makes the diagram through the factory and hands it to panel and bar.
    void CreateDiagram();
    // The tool bar came or went; descendants follow with their partners.
    virtual void ToolsChanged();
    void showEvent(QShowEvent* e) override;

    bool FExtended = false;
    TCustomWaveDiagram* FWvDiagram = nullptr;
    QAction* FMitToolBar = nullptr;
    QAction* FMitAutoScale = nullptr;
    QAction* FMitSampleMarks = nullptr;
    QAction* FMitMaster = nullptr;
    TTRDiaControlPanel* FTRDiaControlPanel = nullptr;
    TTRDiaFixScalePanel* FTRDiaFixScalePanel = nullptr;
    TControlContainer* FTRSubContainer = nullptr;
    TArranger* FArranger = nullptr;

private:
    void PanelChanged();
    bool FShownOnce = false;
};

class TSingleWaveContainer : public TCustomWaveContainer {
    Q_OBJECT
public:
    explicit TSingleWaveContainer(QWidget* AOwner = nullptr);
    ~TSingleWaveContainer() override;

    virtual void UpdateInfoText();
    virtual void CreateClient() = 0;

    void InitPopupMenu() override;
    bool EditSettings(int32_t AInfo) override;
    void SetDiagram(TBasicControl* AValue) override;
    void DiagramChanged(bool ForceRefresh) override;
    void UpdateZoomItem() override;
    // A client's tool bar follows its master's.
    bool CanShowTools() override { return FMasterStatus != trmClient; }
    bool CanHideTools() override { return FMasterStatus != trmClient; }

    void CreateTRClient();
    void DestroyTRClient();
    // The wheel: exactly Ctrl zooms (down out by 1.25, up in by 0.8),
    // exactly Shift scrolls by half a view, anything else by 5 % of a view.
    void DoMouseWheelDown(Qt::KeyboardModifiers Modifiers);
    void DoMouseWheelUp(Qt::KeyboardModifiers Modifiers);

    TTRMasterStatus MasterStatus() const { return FMasterStatus; }
    void SetMasterStatus(TTRMasterStatus Value);
    TSingleWaveContainer* MasterClient() const { return FMasterClient; }
    TWaveMarkerDiagram* TRDiagram() const { return FTRDiagram; }
    TTRDisplayMode DisplayMode() const;
    void SetDisplayMode(TTRDisplayMode Value);
    bool MCEnabled() const { return FMCEnabled; }
    void SetMCEnabled(bool Value);
    TPainter2D* PostPainter() const { return FPostPainter; }
    // Keeps the painter (nullptr is ignored); a container that is no client
    // frees it when it goes.
    void SetPostPainter(TPainter2D* Value);
    bool CanChangeMode() const;
    void SetCanChangeMode(bool Value);

    TNotifyEvent OnChange;
    TOnInfoTextCreate OnInfoTextCreate;

protected:
    void ToolsChanged() override;
    void wheelEvent(QWheelEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    // The master's bracket was moved: the client's view follows.
    void ClientFollowsBracket();
    void MasterClientClick();
    // The frame text of a master's client (empty without one).
    QString ClientFrameText(int32_t AOffsetBase) const;
    void UpdateMasterItem();

    TWaveMarkerDiagram* FTRDiagram = nullptr;
    TTRMasterStatus FMasterStatus = trmAlone;
    QPointer<TSingleWaveContainer> FMasterClient;
    bool FMCEnabled = false;
    TPainter2D* FPostPainter = nullptr;
    int FWheelDelta = 0;
};

class TWaveContainer : public TSingleWaveContainer {
    Q_OBJECT
public:
    explicit TWaveContainer(QWidget* AOwner = nullptr);

    TCustomWaveDiagram* CreateWaveDiagram() override;
    void CreateClient() override;
    void SetDiagram(TBasicControl* AValue) override;

    void SetData(const float* AData, int32_t ASamples, int32_t ASampleRate);
    void SetDataPreTrigger(const float* AData, int32_t ASamples, int32_t ASampleRate, int32_t APreTrigger);
    TTRWaveDiagram* TRWDiagram() const { return FTRWDiagram; }

private:
    TTRWaveDiagram* FTRWDiagram = nullptr;
};
