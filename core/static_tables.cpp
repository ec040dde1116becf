/*
 * Supplies the default pane layout and the shortcut key names as read-only data. The layout is
 * constant data reached through an array of pointers indexed by PaneIndex, while the key map is
 * built on the first call of keyNames and then shared by later callers.
 */
#include "core/static_tables.h"

namespace Tables {

namespace {
// Rows are matched to PaneIndex by position alone, so a new pane needs its row at the same place
// as its enumerator; a missing row would silently become all zeros. Panes may share a rectangle,
// as the two at 0.5 to 0.8 do.
constexpr PanePlacement placements[PaneCount] = {
    {0.0f, 0.0f, 0.2f, 0.7f, 0, true},   // first media explorer
    {0.0f, 0.0f, 0.2f, 0.7f, 0, false},  // further media explorers
    {0.0f, 0.7f, 0.2f, 1.0f, 0, true},   // scene list
    {0.8f, 0.0f, 1.0f, 0.3f, 1, true},   // object list
    {0.8f, 0.3f, 1.0f, 0.7f, 1, true},   // object settings window
    {0.8f, 0.7f, 1.0f, 1.0f, 1, false},  // colour window
    {0.2f, 0.0f, 0.8f, 0.7f, 2, true},   // preview
    {0.2f, 0.7f, 0.5f, 1.0f, 3, true},   // timeline
    {0.5f, 0.7f, 0.8f, 1.0f, 3, false},  // time-control window
    {0.5f, 0.7f, 0.8f, 1.0f, 3, false},  // text window
    {0.0f, 0.7f, 1.0f, 1.0f, 4, false},  // log window
    {0.0f, 0.7f, 1.0f, 1.0f, 4, false},  // spare
};

} // namespace

const PanePlacement* const panePlacements[PaneCount] = {
    &placements[0], &placements[1], &placements[2], &placements[3], &placements[4],  &placements[5],
    &placements[6], &placements[7], &placements[8], &placements[9], &placements[10], &placements[11],
};

const std::unordered_map<uint32_t, std::wstring>& keyNames()
{
    // Initialisation of a local static runs once even when threads race here, and the returned
    // reference stays valid until program exit.
    static const std::unordered_map<uint32_t, std::wstring> table = [] {
        std::unordered_map<uint32_t, std::wstring> t;
        t[0] = L"";
        // Virtual-key codes of letters and digits equal their ASCII codes, so the character serves
        // as its own key.
        for (wchar_t c = L'A'; c <= L'Z'; ++c)
            t[static_cast<uint32_t>(c)] = std::wstring(1, c);
        for (wchar_t c = L'0'; c <= L'9'; ++c)
            t[static_cast<uint32_t>(c)] = std::wstring(1, c);
        const std::pair<uint32_t, const wchar_t*> named[] = {
            {0x08, L"BackSpace"}, {0x09, L"Tab"},      {0x0D, L"Enter"},      {0x20, L"Space"},
            {0x2D, L"Insert"},    {0x2E, L"Delete"},   {0x24, L"Home"},       {0x23, L"End"},
            {0x21, L"PageUp"},    {0x22, L"PageDown"}, {0x26, L"\u2191"},     {0x28, L"\u2193"},
            {0x25, L"\u2190"},    {0x27, L"\u2192"},   {0x6F, L"/ (NumPad)"}, {0x6A, L"* (NumPad)"},
            {0x6D, L"- (NumPad)"}, {0x6B, L"+ (NumPad)"}, {0x6E, L". (NumPad)"},
        };
        for (auto& [code, name] : named)
            t[code] = name;
        for (uint32_t i = 0; i <= 9; ++i)
            t[0x60 + i] = std::to_wstring(i) + L" (NumPad)";
        // F1 sits at 0x70, hence the minus one: i = 12 gives 0x7B, "F12".
        for (uint32_t i = 1; i <= 12; ++i)
            t[0x70 + i - 1] = L"F" + std::to_wstring(i);
        return t;
    }();
    return table;
}

} // namespace Tables
