/*
 * Defines the core's one state record and renews it, along with the run settings and log records.
 */
#include "core/core_state.h"

#include "core/log_writer.h"
#include "core/settings.h"
#include "core/state_record.h"

CoreState g_coreState;

void ResetCoreState() {
    RenewRecord(g_runSettings);
    g_pSettings = &g_runSettings;
    RenewRecord(*g_pLog);
    RenewRecord(g_coreState);
}
