#pragma once
// Start-up of the base user-interface units, called once by every program
// after its application object exists: the operating-system flags, the
// default face of new forms and fonts, the application icon, and the
// proportional face of the basic controls from DiagramDefaults.
void InitBaseUI();
