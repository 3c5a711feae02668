// Hand-off of result codes to the client's special-code reporting (not wired up yet: a no-op).
#include "core/special_code.h"

void UploadSpecialCode(long /*code*/, bool /*force*/) {}
