/*
 * Turns an acquisition-parameter set into database content: the matrix is filled channel by
 * channel first, and only then stored under a setup id.
 */
#include "tralux/core/trdbwrite.h"

#include "storage/ae_db.h"
#include "tralux/core/paradmin.h"

bool CreateTRDatabaseFile(TTRDatabase& ADatabase, const TParAdmin& AParAdmin)
{
    // SQLite fixes the page size once tables exist, so this precedes CreateFile.
    ADatabase.OptimizePageSize(AParAdmin.TRSamplesPerSet());
    const int64_t rate = AParAdmin.TimeBaseRate();
    // Checked while still 64-bit: a rate of 3000000000 would otherwise narrow to -1294967296 in
    // the cast below.
    if (rate < 1 || rate > INT32_MAX)
        return false;
    if (!ADatabase.CreateFile(int32_t(rate), AParAdmin.TRMinMax()))
        return false;
    ADatabase.SetReferenceID(AParAdmin.SessionID());
    return ADatabase.WriteFileInfo();
}

bool WriteParamSetup(TAEDBWithParameters& ADatabase, const TParAdmin& AParAdmin, int32_t ASetupID)
{
    // With 4 as the last used id, setup 5 is written, while 4 or 3 is read back and AParAdmin goes
    // unused.
    if (ADatabase.GetLastUsedSetupID() < ASetupID) {
        WriteAllChannelFactors(ADatabase, AParAdmin);
        return ADatabase.WriteParams(ASetupID);
    }
    return ADatabase.ReadParams(ASetupID);
}

void WriteAllChannelFactors(TAEDBWithParameters& ADatabase, const TParAdmin& AParAdmin)
{
    TSQLiteParamTable& matrix = ADatabase.ParTable();
    matrix.ClearChannels();
    for (const TPaxChannel* p : AParAdmin.PaxList())
        if (p->Channel() <= 15)
            matrix.PaxRecord()->ADC2PAx[p->Channel()] = p->ADC2mVFactor();
    const TAEDataSourceType kind = ADatabase.DataType();
    // A channel enabled for both kinds passes in either database; any other data kind gets no
    // channel factors.
    for (const TAEChannel* c : AParAdmin.AEList())
        if ((c->AEEnabled() && kind == TAEDataSourceType::dsPRI) || (c->TREnabled() && kind == TAEDataSourceType::dsTR))
            WriteChannelFactors(ADatabase, *c);
}

void WriteChannelFactors(TAEDBWithParameters& ADatabase, const TAEChannel& AChannel)
{
    TAEParamRecord* r = ADatabase.ParTable().GetChanRecord(AChannel.Channel());
    r->ADC2uV = AChannel.ADC2uVFactor(true);
    r->ADC2TE = AChannel.ADC2euFactor(true);
    r->ADC2SS = AChannel.ADC2euFactor(false);
    r->TR2mV = AChannel.TR2mVFactor();
}
