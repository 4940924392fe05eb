// The stubs' "not implemented" report: once per name and round.
#include "gameengine/script/stubs/scriptfunctionstubs.h"

#include "gameengine/script/base/scriptlog.h"

namespace {
unsigned gReportRound = 1;
}

void script_stubs::ReportNotImplemented(const char* name, unsigned* reported) {
    if (*reported == gReportRound) return;
    *reported = gReportRound;
    ScriptLog("not implemented: %s", name);
}

void script_stubs::ResetReports() { ++gReportRound; }
