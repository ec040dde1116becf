/*
 * Builds a new scene from the program's settings and makes the texts that describe scenes and
 * their objects. The constructor copies the settings, parses the grid lists and only then brings
 * values into range, so the bounds hold for defaults and settings alike. checkSceneFormat rejects
 * with an exception what the constructor would correct in silence. The other functions leave the
 * scene as it is and derive their answers from its fields, its selection and its layers.
 */
#include "project/model/scene.h"

#include "core/failure.h"
#include "core/setting_service.h"
#include "core/text.h"
#include "core/translate_service.h"
#include "effect/effect_base.h"
#include "platform/ui/main_thread.h"
#include "project/model/layer.h"
#include "project/model/frame_rate.h"
#include "project/model/object.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cwchar>

namespace Edit {

namespace {

// "%f" without its trailing zeros and point: 30 gives "30", 44.1 gives "44.1".
std::wstring shortNumber(double value)
{
    // "%f" rounds to six decimals first: 30000/1001 becomes "29.970030", then "29.97003".
    wchar_t text[64];
    System::formatWide(text, 64, L"%f", value);
    std::wstring s = text;
    // Zeros are cut only from a text with a point, as a bare 100 would shrink to 1.
    if (s.find(L'.') != std::wstring::npos) {
        while (!s.empty() && s.back() == L'0')
            s.pop_back();
        if (!s.empty() && s.back() == L'.')
            s.pop_back();
    }
    return s;
}

} // namespace

void checkSceneFormat(const char* place, int width, int height, int rate, int scale, int audioRate)
{
    if (width < 1 || width > SceneSizeMax || height < 1 || height > SceneSizeMax || rate <= 0 || scale <= 0 ||
        audioRate < 1 || audioRate > SceneAudioRateMax)
        throw System::makeFormatException(place, "invalid scene setting.",
                                          L"width=%d height=%d rate=%d scale=%d audio_rate=%d", width, height, rate,
                                          scale, audioRate);
}

// The name is made from the parameter id: the member id is declared after name and is not yet set
// at that point.
Scene::Scene(int id, int displayOrder) : name(getDefaultName(id)), id(id), displayOrder(displayOrder)
{
    std::wstring gridXText = L"16,-16";
    std::wstring gridYText = L"16,-16";
    // Without a settings service the initial values of the class and the two grid texts above stay
    // in force.
    if (const Setting::SettingService* s = Setting::SettingService::Get()) {
        videoRate = s->projectVideoRate;
        videoScale = s->projectVideoScale;
        width = s->projectWidth;
        height = s->projectHeight;
        audioRate = s->projectAudioRate;
        tempoBpm = s->tempoBeatPerMinute;
        tempoBeat = s->tempoBeatTime;
        tempoOffset = s->tempoOffsetTime;
        gridWidth = s->gridWidth;
        gridHeight = s->gridHeight;
        gridXText = s->gridX;
        gridYText = s->gridY;
        gridStep = s->gridStep;
        gridRange = s->gridRange;
    }
    stringToIntList(gridX, gridXText);
    stringToIntList(gridY, gridYText);
    // The defaults come from velmora2.ini, which a person or an older build
    // may have written past the bounds a project file holds: a new scene is
    // one its project file reads back.
    for (std::vector<int>* list : {&gridX, &gridY})
        if (list->size() > size_t(System::Bounds::GridLines))
            list->resize(size_t(System::Bounds::GridLines));
    width = std::clamp(width, 1, SceneSizeMax);
    height = std::clamp(height, 1, SceneSizeMax);
    // Rate and scale have no upper limit here, just as in checkSceneFormat.
    videoRate = std::max(videoRate, 1);
    videoScale = std::max(videoScale, 1);
    audioRate = std::clamp(audioRate, 1, SceneAudioRateMax);
    gridWidth = std::clamp(gridWidth, System::Bounds::GridSizeMin, System::Bounds::GridSizeMax);
    gridHeight = std::clamp(gridHeight, System::Bounds::GridSizeMin, System::Bounds::GridSizeMax);
    tempoBeat = std::clamp(tempoBeat, System::Bounds::TempoBeatMin, System::Bounds::TempoBeatMax);
    // Clamping would let a NaN through, since it compares false with both bounds, so these floats
    // are tested and replaced. A tempo of 0 or -5 becomes 120, while a negative offset or grid
    // step stays.
    for (auto [value, fallback] : {std::pair{&tempoBpm, 120.0f}, std::pair{&tempoOffset, 0.0f},
                                   std::pair{&gridStep, 200.0f}, std::pair{&gridRange, 10000.0f}})
        if (!std::isfinite(*value) || (value == &tempoBpm && !(*value > 0)))
            *value = fallback;
}

Scene::~Scene() = default;

std::wstring Scene::getDefaultName(int id)
{
    auto translated = [](const wchar_t* text) -> std::wstring { return Translate::translate(Translate::Table::Name, text); };
    if (id == 0)
        return translated(L"Root");
    return translated(L"Scene") + std::to_wstring(id);
}

bool Scene::checkTargetObject(const std::function<bool(const std::shared_ptr<Object>&)>& predicate) const
{
    if (!selection.objects.empty()) {
        for (const auto& object : selection.objects) {
            if (predicate(object))
                return true;
        }
        // A selection decides alone: when none of it matches, the focus object is not asked.
        return false;
    }
    return focusObject && focusObject->layer >= 0 && predicate(focusObject);
}

std::wstring Scene::getInformationText() const
{
    wchar_t time[32];
    // lastFrame counts from 0, hence the added 1: 299 at rate 30, scale 1 gives 300 / 30 = 10
    // seconds. A rate of 0 shows zero time instead of dividing by it.
    const double seconds = videoRate != 0 ? (static_cast<double>(lastFrame) + 1.0) * videoScale / videoRate : 0.0;
    System::formatTimeSeconds(time, seconds);
    std::wstring text = name + L"\nTotalTime: " + time + L"\n";
    text += L"Video: " + std::to_wstring(width) + L" x " + std::to_wstring(height) + L" / " +
            shortNumber(getFrameRateValue(videoRate, videoScale)) + L"fps\n";
    text += L"Audio: " + shortNumber(audioRate / 1000.0) + L"khz\n";
    return text;
}

void stringToIntList(std::vector<int>& list, const std::wstring& text)
{
    list.clear();
    for (const std::wstring& part : System::splitWideString(text, L',')) {
        const wchar_t* begin = part.c_str();
        wchar_t* end = nullptr;
        // wcstol sets errno only on overflow and never resets it, so an older error would reject a
        // good number.
        errno = 0;
        const long v = std::wcstol(begin, &end, 10);
        // "8,x,4" leaves just 8. The explicit int range matters where long has 64 bits; where it
        // has 32, ERANGE catches the overflow.
        if (end == begin || *end != L'\0' || errno == ERANGE || v < -2147483647L - 1 || v > 2147483647L)
            return;
        list.push_back(static_cast<int>(v));
    }
}

std::wstring objectTitle(const Scene* scene, const Object& object)
{
    std::wstring layer;
    if (scene && object.layer >= 0) {
        const std::shared_ptr<Layer>& record = scene->getLayer(object.layer).layer;
        if (record)
            layer = record->name;
    }
    // Layers count from 0 but are shown from 1: an unnamed layer 2 reads "Layer3" before
    // translation.
    if (layer.empty())
        layer = Translate::translate(Translate::Table::Name, L"Layer") + std::to_wstring(object.layer + 1);
    Effect::EffectBase* top = object.effects.empty() ? nullptr : object.effects.front().get();
    if (!top)
        return layer;
    const wchar_t* name = Platform::Ui::isMainThread() ? top->getName() : Effect::translatedEffectText(top->name);
    // A null name becomes empty text, because appending a null pointer to a wstring is undefined.
    return layer + L" : " + (name ? name : L"");
}

// Writes the form stringToIntList reads back: {16, -16} gives "16,-16", an empty list an empty
// text.
std::wstring intListToString(const std::vector<int>& list)
{
    std::wstring text;
    for (size_t i = 0; i < list.size(); ++i) {
        if (i)
            text += L',';
        text += std::to_wstring(list[i]);
    }
    return text;
}

} // namespace Edit
