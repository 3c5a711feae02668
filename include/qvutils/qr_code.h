// QR codes: a text as a QR symbol in a Base64 Windows BMP file.
#pragma once

#include <string>

#include "qvutils/export.h"

// Encodes the bytes of text (no code-page conversion) as a QR symbol (smallest version, error
// correction level H, 8-bit mode, case-sensitive) and sets out to the Base64 text of a 24-bit
// top-down BMP file: 8 x 8 pixels a module, a light border of one module. 1 on success; 0, with
// out unchanged, when no symbol can be made (logged at debug level) or memory runs out.
QVUTILS_API int KDX_Qrencode(std::string text, std::string& out);
