#include "project/edit/notice_box.h"

#include "core/file_name.h"
#include "core/log.h"
#include "core/translate_service.h"
#include "effect/effect_base.h"
#include "effect/effect_item.h"
#include "io/input/input_file.h"
#include "io/input/input_service.h"
#include "io/input/unopened_file.h"
#include "project/edit/edit_command_steps.h"
#include "project/model/layer_object_list.h"
#include "project/model/object.h"
#include "project/model/project.h"
#include "project/model/scene.h"

#include <algorithm>
#include <unordered_set>

namespace Edit {

namespace {
constexpr size_t LinesMax = 30; // lines of one heading the box shows
} // namespace

void NoticeBox::add(const wchar_t* heading, std::vector<std::wstring> lines)
{
    const size_t count = lines.size();
    add(heading, std::move(lines), count);
}

void NoticeBox::add(const wchar_t* heading, std::vector<std::wstring> lines, size_t count)
{
    if (lines.empty())
        return;
    // Counted before the lines move into the part: never fewer than they are.
    count = std::max(count, lines.size());
    parts_.push_back({heading, std::move(lines), count});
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
        const size_t shown = part.count > LinesMax ? std::min(LinesMax - 1, part.lines.size()) : part.lines.size();
        for (size_t i = 0; i < shown; ++i)
            text += L"\n" + part.lines[i];
        if (shown < part.count)
            text += L"\n" + std::wstring(Translate::translate(Translate::Table::Message, L"他にもあります")) + L" (" +
                    std::to_wstring(part.count - shown) + L")";
    }
    return text;
}

void NoticeBox::show() const
{
    if (!empty())
        CommandSteps::postError(text());
}

std::wstring NoticeBox::fileLine(const std::wstring& path, const wchar_t* why)
{
    const size_t slash = path.find_last_of(L"/\\");
    return (slash == std::wstring::npos ? path : path.substr(slash + 1)) + L" : " +
           Translate::translate(Translate::Table::Message, why);
}

NoticeBox::LeftOut NoticeBox::kindLeftOut(const wchar_t* effectName, const std::wstring& path)
{
    constexpr const char* Place = "Edit::NoticeBox::kindLeftOut";
    Plugin::InputService* input = Plugin::InputService::Get();
    const std::wstring_view effect = effectName ? effectName : L"";
    if (!input)
        return {};
    if (effect == L"動画ファイル") {
        const auto movie = input->getInputFile(path, Plugin::InputService::TypeVideo);
        if (movie && !(movie->flags & Plugin::InputFile::FlagAudio) && movie->soundNotRead) {
            System::Log::info(Place, L"placed without sound : %s [%s]", movie->soundNotRead, path.c_str());
            return {PlacedWithoutSound, movie->soundNotRead};
        }
    } else if (effect == L"音声ファイル") {
        const auto sound = input->getInputFile(path, Plugin::InputService::TypeAudio);
        if (sound && !(sound->flags & Plugin::InputFile::FlagVideo) && sound->pictureNotRead) {
            System::Log::info(Place, L"placed as sound only : %s [%s]", sound->pictureNotRead, path.c_str());
            return {PlacedAsSoundOnly, sound->pictureNotRead};
        }
    }
    return {};
}

std::vector<std::wstring> unopenedMediaLines(const Project& project)
{
    std::unordered_set<std::wstring> seen;
    std::vector<std::wstring> lines;
    for (const auto& scene : project.getSceneList()) {
        const int layers = scene->usedLayerCount();
        for (int i = 0; i < layers; ++i)
            for (const auto& object : scene->getLayer(i).objects)
                for (const auto& effect : object->effects)
                    for (const Effect::EffectItem* item : effect->items) {
                        const wchar_t* named = item->getFilePath();
                        if (!named || !*named)
                            continue;
                        const std::wstring path = System::FileName::expand(named);
                        if (!seen.insert(path).second)
                            continue;
                        const wchar_t* why = Plugin::UnopenedFile::refusalOf(path);
                        if (!why)
                            continue;
                        System::Log::warn("Edit::unopenedMediaLines", L"file not opened : %s [%s]", why, path.c_str());
                        Plugin::UnopenedFile::note(path, why, false);
                        lines.push_back(path + L" : " + Translate::translate(Translate::Table::Message, why));
                    }
    }
    return lines;
}

} // namespace Edit
