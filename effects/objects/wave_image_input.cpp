/*
 * Turns the sound of one frame into a picture. preInputVideo obtains the sound first, from the
 * chosen file or from the scene's mix, and parks the mix in object.preInput. inputVideo then
 * settles on one block, polling, deferring or blocking while the mix is unfinished, and hands it
 * to drawBlock. That reduces the block to a one-row float texture, which a pixel shader expands to
 * the full picture. Shaders and constant block sit in a CommonResource that instances share, so
 * nothing is drawn until createCommonResource or shareResource has set it.
 */
#include "effects/objects/wave_image_input.h"

#include "core/load_deferral.h"
#include "core/vocabulary_tables.h"
#include "effect/item_control.h"
#include "io/input/input_service.h"
#include "media/audio_buffer.h"
#include "media/resource_buffer.h"
#include "project/model/object.h"
#include "project/model/scene.h"
#include "render/frame_run.h"
#include "render/render_audio_worker.h"
#include "render/render_service.h"

#include "effects/objects/wave_image.ps.hlsl.h"
#include "effects/objects/wave_spectrum.ps.hlsl.h"
#include "effects/objects/wave_spectrum_mirror.ps.hlsl.h"

#include <algorithm>
#include <cmath>

namespace Effect {

namespace {

// The pointer belongs to the service's own string and lasts only as long as that string is
// unchanged; without a service the filter is empty.
const wchar_t* audioFilter()
{
    Plugin::InputService* input = Plugin::InputService::Get();
    return input ? input->audioFilter.c_str() : L"";
}

// Taking the array by reference keeps its length, so sizeof gives the bytes of the whole shader; a
// pointer parameter would give the size of a pointer.
template <size_t N>
void load(Media::PixelShader& shader, const uint32_t (&code)[N])
{
    shader.loadFromMemory(code, sizeof code);
}

// A count item's value when it lies in 1 to limit, else the limit.
int countOr(const EffectItemInteger& item, int limit)
{
    // With a limit of 400, an item of 50 gives 50, while 0 (the default) and 500 both give 400.
    return item.value >= 1 && item.value <= limit ? item.value : limit;
}

} // namespace

WaveImageInput::CommonResource::CommonResource()
{
    load(wave, wave_image_ps_hlsl);
    load(spectrum, wave_spectrum_ps_hlsl);
    load(mirror, wave_spectrum_mirror_ps_hlsl);
    // Created without contents: drawBlock fills it before each draw.
    Media::ConstantBufferCommon::create(constants, nullptr, sizeof(Constants));
}

WaveImageInput::WaveImageInput()
    : MediaAudioSource(Name, EffectType::Input, MediaType::Video, MediaType::Video, L"カスタムオブジェクト"),
      file(items, L"ファイル", audioFilter()),
      preset(items, L"波形のプリセット", 0.0f, 0.333f,
             [this](Component::EffectItemButtonControl&) { SourceUi::showPopupMenu(makePresetMenu()); })
{
    // 16 bytes of colour, 8 each for size, res and pad, 4 each for vol and unused; a changed field
    // must keep matching the shaders' layout.
    static_assert(sizeof(Constants) == 48);
    speed.notify = file.notify = true;
    // The base class works through pointers to this object's own items, so they are set here, once
    // those members exist.
    positionItem = &position;
    speedItem = &speed;
    fileItem = &file;
    openType = Plugin::InputService::TypeAudio;
    setPlayPositionMovement();
}

void WaveImageInput::createCommonResource() { common = std::make_shared<CommonResource>(); }

void WaveImageInput::shareResource(EffectBase& prototype)
{
    // The reference cast throws std::bad_cast if the prototype is another kind of effect.
    common = dynamic_cast<WaveImageInput&>(prototype).common;
}

void WaveImageInput::preInputVideo(Render::RenderObject& object)
{
    if (!file.path.empty()) {
        readAudio(*this, file.path, 0, object, object.getFrameAudioRange(), true);
        return;
    }
    Render::RenderService* render = Render::RenderService::Get();
    if (!render || !object.scene)
        return;
    // An attempt at the frame that missed the sound waited for it without the
    // project: the next one draws with that sound rather than asking anew.
    const std::wstring name = L"sound ahead:" + std::to_wstring(object.scene->id) + L":" + std::to_wstring(object.frame);
    Render::FrameRun* run = Render::FrameRun::current();
    std::shared_ptr<Render::PreInputBuffer> sound;
    // The cast is unchecked, so nothing but a PreInputBuffer may be kept under this name.
    if (run && run->earlier)
        sound = std::static_pointer_cast<Render::PreInputBuffer>(run->earlier->made(name));
    if (!sound)
        sound = render->audioWorker.preRenderAudio(object.scene, object.frame);
    // A sound taken over from the earlier attempt is kept again, so that it can be passed on to
    // yet another attempt.
    if (run)
        run->keepMade(name, sound);
    object.preInput = std::move(sound);
}

std::unique_ptr<Media::ResourceBuffer> WaveImageInput::inputVideo(Render::RenderObject& object)
{
    // Owns a file's block until the drawing is done; block itself only points, either here or into
    // object.preInput.
    std::unique_ptr<Media::AudioBlockBuffer> read;
    const Media::AudioBlockBuffer* block = nullptr;
    if (!file.path.empty()) {
        read = readAudio(*this, file.path, 0, object, object.getFrameAudioRange(), false);
        block = read.get();
    } else {
        // Also null when preInputVideo left no sound, for instance without a render service or
        // scene.
        auto* rendered = dynamic_cast<Render::RenderAudioWorker::RenderingBuffer*>(object.preInput.get());
        if (!rendered)
            return nullptr;
        // A frame holds the project: it is never waited for there. The frame
        // draws again once the sound is made, waited for without the project
        // meanwhile, and finds it then (preInputVideo).
        System::LoadDeferral* deferral = System::LoadDeferral::current();
        if (!rendered->event.wait(0)) {
            if (deferral) {
                // Waited for by the attempt's owner without the project (System::LoadDeferral::waitAll).
                deferral->missed([sound = object.preInput, rendered](int ms) { return rendered->event.wait(ms); });
                return nullptr;
            }
            // With no deferral to hand the wait to, the thread blocks here until the mix is done.
            rendered->event.wait();
        }
        // A render that threw or was dropped may hold part of a block: no sound.
        if (rendered->failed)
            return nullptr;
        block = &rendered->block;
    }
    if (!block || block->samples == 0)
        return nullptr;
    return drawBlock(object, *block);
}

std::unique_ptr<Media::ResourceBuffer> WaveImageInput::drawBlock(Render::RenderObject& object,
                                                                  const Media::AudioBlockBuffer& block)
{
    if (!common)
        return nullptr;
    const int w = static_cast<int>(std::lround(width.getValue(object)));
    const int h = static_cast<int>(std::lround(height.getValue(object)));
    if (w < 1 || h < 1)
        return nullptr;
    Constants c{};
    const ColorF colour = color.getColor(object);
    c.color[0] = colour.r;
    c.color[1] = colour.g;
    c.color[2] = colour.b;
    c.color[3] = 1;
    c.size[0] = w;
    c.size[1] = h;
    c.res[1] = countOr(verticalResolution, h);
    // A spacing of 0 gives 0.5, a cell filled from edge to edge; 40 gives 0.3 and 100 gives 0.
    c.pad[0] = static_cast<float>((100 - horizontalSpace.value) * 0.005);
    c.pad[1] = static_cast<float>((100 - verticalSpace.value) * 0.005);
    const double level = volume.getValue(object) * 0.01;

    std::vector<float> values;
    Media::PixelShader* shader;
    if (spectrum.value) {
        values = block.getSpectrumBands(countOr(horizontalResolution, w));
        values.resize(std::min<size_t>(values.size(), MaxSamples));
        // Taken from the bands actually returned, so the column count matches the texture's width
        // even if it differs from the count asked for.
        c.res[0] = static_cast<int32_t>(values.size());
        c.vol = static_cast<float>(level / 8192);
        shader = mirror.value ? &common->mirror : &common->spectrum;
    } else {
        // The target format must be set before convertTo, which mixes to it: one channel of 4-byte
        // floats, read below as a plain float array.
        Media::AudioBuffer mono;
        mono.formatTag = Media::WaveFormatIeeeFloat;
        mono.bitsPerSample = 32;
        mono.channels = 1;
        mono.blockAlign = 4;
        mono.convertTo(block);
        const uint32_t n = std::min(block.samples, MaxSamples);
        const auto* samples = static_cast<const float*>(mono.data.data);
        values.assign(samples, samples + n);
        // A chosen count is capped by the samples: 2000 columns over 1470 samples become 1470.
        // Unset, it is the picture's width, even where that exceeds the samples.
        const int columns = horizontalResolution.value > 0 ? std::min<int>(horizontalResolution.value, int(n)) : w;
        c.res[0] = columns;
        c.vol = static_cast<float>(level * 0.25);
        shader = &common->wave;
    }
    // A spectrum may come back without bands, and a texture needs at least one texel.
    if (values.empty())
        return nullptr;
    Media::ResourceBuffer texture(static_cast<int>(values.size()), 1, Media::Format::R32Float, values.data(),
                                  static_cast<uint32_t>(values.size() * sizeof(float)));
    auto picture = std::make_unique<Media::ResourceBuffer>(w, h);
    // Other instances write the same block, so it is filled right before the draw that reads it.
    common->constants.update(&c);
    shader->draw(*picture, texture, &common->constants);
    return picture;
}

const wchar_t* WaveImageInput::getName() { return mediaFileName(file.path, name); }

bool WaveImageInput::itemEvent(ItemEvent& event) { return mediaItemEvent(event); }

bool WaveImageInput::isSupportedFile(const wchar_t* path)
{
    Plugin::InputService* input = Plugin::InputService::Get();
    // A null or empty path is refused before the service is asked.
    return input && path && *path && input->getInputFile(path, Plugin::InputService::TypeAudio) != nullptr;
}

void WaveImageInput::bindItemControl(Component::ItemControlPanel& panel)
{
    panel.bindInformation(file, *this);
    if (auto* control = dynamic_cast<Component::EffectItemFileControl*>(panel.findItemControl(&file)))
        control->setEmptyText(L"現在のシーンの音声");
}

std::vector<SourceUi::MenuEntry> WaveImageInput::makePresetMenu()
{
    std::vector<SourceUi::MenuEntry> menu;
    for (const Vocabulary::WaveformPreset& p : Vocabulary::waveformPresets) {
        SourceUi::MenuEntry entry;
        entry.text = p.name;
        // The preset is captured by value, so the entry does not depend on the loop variable; the
        // effect is held by raw pointer and must still exist when the entry is chosen.
        entry.action = [this, p] {
            SourceUi::editFocusEffect(this, [this, p] {
                // Only the grid and the two display switches change; size, volume, colour and file
                // stay as they are.
                horizontalResolution.value = p.horizontalResolution;
                verticalResolution.value = p.verticalResolution;
                horizontalSpace.value = p.horizontalSpace;
                verticalSpace.value = p.verticalSpace;
                spectrum.value = p.spectrum;
                mirror.value = p.mirror;
            });
        };
        menu.push_back(std::move(entry));
    }
    return menu;
}

} // namespace Effect
