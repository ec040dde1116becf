// The part of the test input module written in C++: its open throws, as a
// module written in C++ may let an exception leave a call of the C interface.
#include <stdexcept>

extern "C" void testModuleThrow(int how)
{
    if (how == 0)
        throw 42;
    throw std::runtime_error("the module's own error");
}
