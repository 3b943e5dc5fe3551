#pragma once
// Writing an acquisition-parameter set into an acoustic-emission database:
// a new transient-record database file sized for the set, and the
// per-channel conversion factors of the set as one parameter setup, so
// that every set written afterwards can name its channel's parameter row.
#include <cstdint>

class TAEDBWithParameters;
class TAEChannel;
class TParAdmin;
class TTRDatabase;

// Creates the tables of ADatabase (opened for writing) with the set's time
// base and min/max flag, sets the reference id to the set's session id and
// writes the file information. True only when both the creation and the
// file information succeeded; after a failed creation nothing is written.
bool CreateTRDatabaseFile(TTRDatabase& ADatabase, const TParAdmin& AParAdmin);
// When the database's largest setup id is below ASetupID, the set's factors
// are written as setup ASetupID; otherwise the records of that setup are
// read back. False when that write or read failed.
bool WriteParamSetup(TAEDBWithParameters& ADatabase, const TParAdmin& AParAdmin, int32_t ASetupID);
// The parameter matrix of ADatabase from the set: parametric factors of the
// inputs 0 to 15 and the factors of every AE channel the database's data
// kind records (AE-enabled for hit data, TR-enabled for transient records).
void WriteAllChannelFactors(TAEDBWithParameters& ADatabase, const TParAdmin& AParAdmin);
// The matrix record of the channel's logical number.
void WriteChannelFactors(TAEDBWithParameters& ADatabase, const TAEChannel& AChannel);
