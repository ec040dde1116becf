#pragma once
// An export as the user starts one: the writer chosen, the save box answered
// with the path, and the main loop run until the export ended.
#include "io/output/output_service.h"
#include "platform/ui/main_thread.h"
#include "tests/io/io_fixture.h"
#include "ui/menus/dialogs/input_dialog.h"

#include <string>

namespace IoTest {

// False when the export did not end within ms.
inline bool exportThrough(Plugin::OutputService& output, int writer, const std::string& path, int ms)
{
    Dialog::setSaveFileAnswerer([path](std::wstring& chosen, const std::wstring&) {
        chosen = widePath(path);
        return true;
    });
    output.outputFile(writer);
    return Platform::Ui::processMessagesUntil([&] { return !output.current; }, ms);
}

} // namespace IoTest
