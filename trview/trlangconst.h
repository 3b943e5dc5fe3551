#pragma once
// The user-interface texts of the waveform viewer. They are program-wide
// variables: a program may replace them, and a control's UpdateControlUI
// applies them again afterwards. Texts with fields take QString::arg in the
// order of the fields.
#include <QString>

// Master/client menu items.
extern QString STRCreateClient;   // "Create TR-client"
extern QString STRRemoveClient;   // "Remove TR-client"
// Container menu items.
extern QString STRShowToolbarMenu;  // "&Show Toolbar"
extern QString STRAutoScaleMenu;    // "&Auto Scale"
extern QString STRSampleMarksMenu;  // "Sample &Marks"
extern QString STRNextSetMenu;      // "&Next Set"
extern QString STRPrevSetMenu;      // "&Previous Set"
extern QString STRGotoSetMenu;      // "&Go to Set..."
// Frame texts: linear spectrum (amplitude unit, window name, offset, range),
// dB spectrum (window name, offset, range) and signal (offset, range).
extern QString STRFrameFFTLin;  // "Freq. [%1,kHz] (%2) Frame: %3+%4"
extern QString STRFrameFFTdB;   // "Freq. [dB,kHz] (%1) Frame: %2+%3"
extern QString STRFrameSignal;  // "Frame: %1+%2"
// Delete confirmation of a waveform diagram.
extern QString STRConfirmRemoveDiagram;
// Hints of the navigation panel.
extern QString STRHintPrevSet, STRHintNextSet, STRHintZoomIn, STRHintZoomOut, STRHintPlayWave, STRHintDisplayMode;
