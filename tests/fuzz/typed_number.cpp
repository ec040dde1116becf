// Numbers typed into a field (Window::NumberText): any text, full-width forms
// included, is one number or none; a number read is finite, an integer read is
// the same number, and the ASCII form of a text reads as the text does.
#include "core/text.h"
#include "tests/fuzz/fuzz_target.h"
#include "ui/window/number_text.h"

#include <cmath>
#include <string>

FUZZ_TARGET(typed_number)
{
    const std::wstring text = System::utf8ToWide(Fuzz::text(data, size));
    double number = 0;
    const bool isNumber = Window::NumberText::parseNumber(text, number);
    if (isNumber && !std::isfinite(number))
        Fuzz::fail("a number read is not finite");
    int integer = 0;
    if (Window::NumberText::parseInteger(text, integer)) {
        double same = 0;
        if (!Window::NumberText::parseNumber(text, same) || same != double(integer))
            Fuzz::fail("an integer read is another number");
    }
    const std::wstring ascii = Window::NumberText::toAscii(text);
    if (Window::NumberText::toAscii(ascii) != ascii)
        Fuzz::fail("the ASCII form changes again");
    double again = 0;
    if (Window::NumberText::parseNumber(ascii, again) != isNumber || (isNumber && again != number))
        Fuzz::fail("the ASCII form reads otherwise");
}
