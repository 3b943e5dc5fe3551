/*
 * Defines the viewer's default texts as writable globals, built during static initialization, so
 * another file's static initializer must not read them: it may run first.
 */
#include "trview/trlangconst.h"

QString STRCreateClient = QStringLiteral("Create TR-c&lient");
QString STRRemoveClient = QStringLiteral("Remove TR-client");
QString STRShowToolbarMenu = QStringLiteral("&Show Toolbar");
QString STRAutoScaleMenu = QStringLiteral("&Auto Scale");
QString STRSampleMarksMenu = QStringLiteral("Sample &Marks");
QString STRNextSetMenu = QStringLiteral("&Next Set");
// The ampersand makes R the access key here; the container menu texts use S, A, M, N, R and G,
// with no letter twice.
QString STRPrevSetMenu = QStringLiteral("P&revious Set");
QString STRGotoSetMenu = QStringLiteral("&Go to Set...");
QString STRFrameFFTLin = QStringLiteral("Freq. [%1,kHz] (%2) Frame: %3+%4");
// The unit is fixed as dB, so the window name is %1 here, not %2 as in the linear text.
QString STRFrameFFTdB = QStringLiteral("Freq. [dB,kHz] (%1) Frame: %2+%3");
// Offset 100 and range 512 give "Frame: 100+512".
QString STRFrameSignal = QStringLiteral("Frame: %1+%2");
QString STRConfirmRemoveDiagram = QStringLiteral("Are you sure you want to remove this waveform diagram?");
QString STRHintPrevSet = QStringLiteral("Prev Set");
QString STRHintNextSet = QStringLiteral("Next Set");
QString STRHintZoomIn = QStringLiteral("Zoom In");
QString STRHintZoomOut = QStringLiteral("Zoom Out");
QString STRHintPlayWave = QStringLiteral("Play wave over sound card");
QString STRHintDisplayMode = QStringLiteral("Display mode");
