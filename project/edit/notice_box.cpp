#include "project/edit/notice_box.h"

#include "core/translate_service.h"
#include "project/edit/edit_command_steps.h"

namespace Edit {

namespace {
constexpr size_t LinesMax = 30; // lines of one heading the box shows
} // namespace

void NoticeBox::add(const wchar_t* heading, std::vector<std::wstring> lines)
{
    if (!lines.empty())
        parts_.push_back({heading, std::move(lines)});
}

std::wstring NoticeBox::text() const
{
    std::wstring text;
    for (const Part& part : parts_) {
        if (!text.empty())
            text += L"\n\n";
        text += Translate::translate(Translate::Table::Message, part.heading);
        text += L"\n";
        // A box stays within the screen: the lines past the first few are counted.
        const size_t shown = part.lines.size() > LinesMax ? LinesMax - 1 : part.lines.size();
        for (size_t i = 0; i < shown; ++i)
            text += L"\n" + part.lines[i];
        if (shown < part.lines.size())
            text += L"\n" + std::wstring(Translate::translate(Translate::Table::Message, L"他にもあります")) + L" (" +
                    std::to_wstring(part.lines.size() - shown) + L")";
    }
    return text;
}

void NoticeBox::show() const
{
    if (!empty())
        CommandSteps::postError(text());
}

} // namespace Edit
