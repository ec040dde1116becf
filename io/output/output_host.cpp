/*
 * Gives callers a user interface to talk to through one replaceable pointer. With none installed,
 * get returns a static base object, so callers need no null test, and its virtual methods report
 * the missing host and give the answer of a cancelled dialog.
 */
#include "io/output/output_host.h"

#include "core/translate_service.h"
#include "core/wiring.h"

namespace Plugin {

namespace {
OutputHost base;
OutputHost* installedHost = nullptr;

// A call on the base: no host is installed.
bool refused()
{
    System::Wiring::missing("Plugin::OutputHost");
    return false;
}
} // namespace

OutputHost::~OutputHost() = default;

OutputHost& OutputHost::get() { return installedHost ? *installedHost : base; }

OutputHost* OutputHost::installed() { return installedHost; }

// The pointer is not owned; null makes get return the base again.
void OutputHost::install(OutputHost* host) { installedHost = host; }

std::wstring OutputHost::translate(Table table, const wchar_t* text)
{
    // Indexed by the value of Table, so the order must follow its enumerators: Menu is 1 and picks
    // the second entry.
    constexpr Translate::Table tables[] = {Translate::Table::Message, Translate::Table::Menu, Translate::Table::Dialog};
    return Translate::translate(tables[int(table)], text);
}

bool OutputHost::showSaveFileDialog(std::wstring&, const std::wstring&, const std::wstring&, OutputPlugin*)
{
    return refused();
}

bool OutputHost::showAviFileSaveDialog(void*, std::wstring&, std::wstring&) { return refused(); }

bool OutputHost::inputInteger(void*, const std::wstring&, const std::wstring&, int&, int, int) { return refused(); }

int OutputHost::showRadioMenu(const std::vector<MenuChoice>&)
{
    refused();
    return -1;
}

void OutputHost::setInputEnable(bool, InputFilter) { refused(); }

void OutputHost::setFooterMessage(const std::wstring&, const std::wstring&, float) { refused(); }

void OutputHost::showNotify(const std::wstring&, const std::wstring&) { refused(); }

void OutputHost::removeNotifyIcon() { refused(); }

} // namespace Plugin
