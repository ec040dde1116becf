#pragma once
// Numbers as a person types them into a field: the whole text is one number
// or none, never the part of it a reader happens to take ("1e9" is no
// integer, "-1e300" is the number it says). Digits, signs, the point and the
// exponent letter typed through an input method in their full-width forms
// (１２３, －, ．) read as their ASCII forms; blanks around the number are
// dropped.
#include <string>
#include <string_view>

namespace Window::NumberText {

// The text with the full-width forms of digits, "+", "-", ".", "e" and "E",
// the minus sign U+2212 and the ideographic space as their ASCII forms.
std::wstring toAscii(std::wstring_view text);
// An optional sign and decimal digits, within the 32-bit range.
bool parseInteger(std::wstring_view text, int& value);
// An optional sign, digits with an optional point (".5", "2." too) and an
// optional exponent: a finite double ("nan", "inf" and hexadecimal forms are none).
bool parseNumber(std::wstring_view text, double& value);

} // namespace Window::NumberText
