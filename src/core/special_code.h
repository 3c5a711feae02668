// Hand-off of result codes to the client's special-code reporting.
#pragma once

// Reports code to the reporting program when the configuration lists it, or always when force
// is true; code 0 is never reported. Returns at once: reporting never delays the caller.
// Reporting is not wired up yet, so for now nothing is reported.
void UploadSpecialCode(long code, bool force);
