/*
 * Turns one object's sound at one frame into additions to the frame's mix block. The sample range
 * and the object list, with the group controls appended, have to be in place before
 * prepareEffects, because preloading, filtering and the choice of road all read them. renderObject
 * then tries the lent road, which mixes straight from the lender's storage, and otherwise passes
 * an owned block through input, filters and output. The mixAudio overloads serve both roads and
 * apply the object's gains together with the group factors.
 */
#include "render/render_audio_object.h"

#include "effect/effect_base.h"
#include "effect/lent_audio.h"
#include "media/audio_buffer.h"
#include "media/audio_vector.h"
#include "project/model/frame_rate.h"
#include "project/model/object.h"
#include "project/model/scene.h"
#include "render/control_view.h"
#include "render/effect_names.h"
#include "render/object_walk.h"

#include <algorithm>
#include <cmath>

namespace Render {

namespace {

using Effect::EffectType;
using Effect::MediaType;

bool emptySamples(const std::unique_ptr<Media::AudioBlockBuffer>& samples)
{
    return !samples || samples->samples == 0;
}

bool audioFilter(const Effect::EffectBase& effect)
{
    return !effect.disable && effect.effectType == EffectType::Filter &&
           (effect.mediaType == MediaType::Audio || effect.mediaType == MediaType::VideoAudio);
}

// The sample at a frame time of the scene.
int64_t sampleAt(const Edit::Scene& scene, double frames)
{
    return Edit::frameToSample(frames, scene.audioRate, scene.videoRate, scene.videoScale);
}

constexpr uint32_t Group = 8;

// Adds gain x source to the first count samples of the target: whole groups
// of eight, then the rest one by one, so nothing past count is touched.
VELMORA_AUDIO_KERNEL void addScaled(float* __restrict target, const float* __restrict source, float gain,
                                    uint32_t count)
{
    // With a count of 20, whole is 16 and the last four samples go through the second loop.
    const uint32_t whole = count / Group * Group;
    for (uint32_t i = 0; i < whole; ++i)
        target[i] += gain * source[i];
    for (uint32_t i = whole; i < count; ++i)
        target[i] += gain * source[i];
}

// The same with the samples of one channel of 16-bit stereo frames (lane 0
// left, 1 right): each widened to value / 32768 as a float block holds it,
// then added as above, so the sums are bit for bit those of the float block.
VELMORA_AUDIO_KERNEL void addScaledPcm16(float* __restrict target, const int16_t* __restrict frames, uint32_t lane,
                                         float gain, uint32_t count)
{
    using namespace Media::AudioVector;
    constexpr float Scale16 = Media::Pcm16Scale;
    const uint32_t whole = count / Group * Group;
    for (uint32_t i = 0; i < whole; i += Group) {
        Int8 both;
        load(both, frames + 2 * i);
        // Each 32-bit lane holds one stereo frame, left in the low half. The arithmetic right
        // shift extends the sign of the right sample; for the left one, the shift up first drops
        // the right sample and puts the left's sign bit on top.
        const Int8 one = lane ? both >> 16 : (both << 16) >> 16;
        Float8 t;
        load(t, target + i);
        store(target + i, t + gain * (__builtin_convertvector(one, Float8) * Scale16));
    }
    for (uint32_t i = whole; i < count; ++i)
        target[i] += gain * (static_cast<float>(frames[2 * i + lane]) * Scale16);
}

} // namespace

void RenderAudioObject::updateSampleRange()
{
    if (!scene)
        return;
    audioRate = scene->audioRate;
    firstSample = sampleAt(*scene, time);
    // Taken as a difference of two positions, not a rounded frame length, so successive frames
    // join without gap or overlap while time equals frame. At 44100 Hz and 30000/1001 frames a
    // second a frame lasts about 1471.47 samples, so the count varies between 1471 and 1472.
    sampleCount = static_cast<int>(sampleAt(*scene, frame + 1) - firstSample);
}

void RenderAudioObject::updateSampleOffset()
{
    // Reads firstSample, so updateSampleRange has to come first. At 48000 Hz and 30 frames a
    // second, an object starting at frame 30 has offset 49600 - 48000 = 1600 at frame 31. Without
    // an object or scene it is the position in the scene.
    sampleOffset = firstSample - (object && scene ? sampleAt(*scene, object->start) : 0);
}

void RenderAudioObject::collectGroupControls()
{
    if (!groupAudioControl)
        return;
    if (!objectList)
        objectList = std::make_shared<ObjectList>();
    // Goes from the innermost group outwards, so the sound passes the inner group's filters before
    // the outer's. A group holding only its control effect has nothing to filter with and is left
    // out.
    for (const ControlView* group = groupAudioControl.get(); group; group = group->parent.get())
        if (group->object && group->object->effects.size() >= 2)
            objectList->push_back(group->object);
}

void RenderAudioObject::prepareEffects()
{
    // A lending input starts its loads as it lends: that is one look-up of
    // the cache where a preload and a lend would take two.
    const Effect::EffectBase* lending = lentAudioPair().first ? object->effects.front().get() : nullptr;
    // The lending input is settled before this walk starts, since lentAudioPair reads the current
    // object and the walk changes it.
    walkObjectList([&](Edit::Object& entry) {
        for (const auto& effect : entry.effects)
            if (!effect->disable && (effect->effectType == EffectType::Input || effect->effectType == EffectType::Filter) &&
                effect.get() != lending)
                effect->preInputAudio(*this);
        return true;
    });
}

std::unique_ptr<Media::AudioBlockBuffer> RenderAudioObject::applyFilterEffects(
    std::unique_ptr<Media::AudioBlockBuffer> samples)
{
    walkObjectList([&](Edit::Object& entry) {
        for (const auto& effect : entry.effects) {
            if (!audioFilter(*effect))
                continue;
            // The filter takes ownership and may answer with another block, so only the returned
            // pointer is valid afterwards.
            samples = effect->filterAudio(*this, std::move(samples));
            // Returning false ends the whole walk, so the filters of the enclosing groups are not
            // run on silence either.
            if (emptySamples(samples))
                return false;
        }
        return true;
    });
    return samples;
}

void RenderAudioObject::outputAudio(std::unique_ptr<Media::AudioBlockBuffer>& samples)
{
    if (emptySamples(samples) || !block || !objectList || objectList->empty())
        return;
    // A filter may have written past the last sample: the mix adds whole groups.
    const uint32_t n = samples->samples;
    // For 1470 samples this gives 1477 / 8 * 8 = 1472, so two samples of padding are zeroed. The
    // channel arrays must have room up to this count.
    const uint32_t padded = (n + Group - 1) / Group * Group;
    std::fill(samples->getChannel(1) + n, samples->getChannel(1) + padded, 0.0f);
    if (samples->channels == 2)
        std::fill(samples->getChannel(0) + n, samples->getChannel(0) + padded, 0.0f);
    // Unlike the walks, this does not put the previous object back.
    setObject(objectList->front());
    if (object->effects.size() >= 2)
        object->effects[1]->outputAudio(*this, *block, samples);
}

std::pair<Effect::AudioLender*, Effect::LentAudioMixer*> RenderAudioObject::lentAudioPair() const
{
    if (!block || !object || object->effects.empty() || !objectList || objectList->empty() ||
        objectList->front()->effects.size() < 2)
        return {};
    // One enabled audio filter, on the object or on an appended group, rules lending out, because
    // filters work on a block they own. Disabled and video-only filters do not count.
    for (const std::shared_ptr<Edit::Object>& entry : *objectList)
        for (const auto& effect : entry->effects)
            if (audioFilter(*effect))
                return {};
    Effect::AudioLender* lender = object->effects.front()->audioLender();
    Effect::LentAudioMixer* mixer = objectList->front()->effects[1]->lentAudioMixer();
    if (!lender || !mixer)
        return {};
    return {lender, mixer};
}

bool RenderAudioObject::mixLentSamples()
{
    const auto [lender, mixer] = lentAudioPair();
    // The pair is either complete or all null, so testing the lender covers the mixer too.
    if (!lender)
        return false;
    const Media::AudioBlockRun run = lender->lendAudio(*this);
    // An empty run sends renderObject on to inputAudio; nothing has been mixed yet, so the sound
    // cannot be added twice.
    if (!run.block || run.samples == 0)
        return false;
    // As outputAudio: the output runs with the list's first object current.
    setObject(objectList->front());
    mixer->outputLentAudio(*this, *block, run);
    return true;
}

void RenderAudioObject::renderObject()
{
    if (!object || object->effects.empty())
        return;
    if (mixLentSamples())
        return;
    std::unique_ptr<Media::AudioBlockBuffer> samples = object->effects.front()->inputAudio(*this);
    if (emptySamples(samples))
        return;
    samples = applyFilterEffects(std::move(samples));
    // Passed by reference, so whatever the output leaves in the pointer can still be recycled
    // below.
    outputAudio(samples);
    Media::AudioBlockBuffer::recycle(std::move(samples));
}

void getGroupAudioFactors(const RenderAudioObject& object, float& left, float& right)
{
    left = right = 1.0f;
    // Only the innermost record is read here; an outer group counts only as far as its effect is
    // already in these factors.
    if (const ControlView* group = object.groupAudioControl.get()) {
        left = group->leftFactor;
        right = group->rightFactor;
    }
}

namespace {

void mixChannels(const RenderAudioObject& object, Media::AudioBlockBuffer& block, const float* left,
                 const float* right, uint32_t n)
{
    if (n == 0)
        return;
    float groupLeft, groupRight;
    getGroupAudioFactors(object, groupLeft, groupRight);
    // Object gain and group factor multiply: 0.5 and 0.5 add the source at a quarter of its level.
    addScaled(block.getChannel(0), left, object.leftGain * groupLeft, n);
    addScaled(block.getChannel(1), right, object.rightGain * groupRight, n);
}

} // namespace

void mixAudio(const RenderAudioObject& object, Media::AudioBlockBuffer& block, const Media::AudioBlockBuffer& samples)
{
    // Channel 0 is the left (second) array, 1 the right (first); mono answers its one array.
    mixChannels(object, block, samples.getChannel(0), samples.getChannel(1), std::min(block.samples, samples.samples));
}

void mixAudio(const RenderAudioObject& object, Media::AudioBlockBuffer& block, const Media::AudioBlockRun& run)
{
    if (!run.block)
        return;
    if (run.block->pcm16) {
        // The smaller count keeps the loop from reading past the run or writing past the block.
        const uint32_t n = std::min(block.samples, run.samples);
        if (n == 0)
            return;
        float groupLeft, groupRight;
        getGroupAudioFactors(object, groupLeft, groupRight);
        // Left and right alternate here, so a start of 100 frames is 200 values in. Widening
        // before the doubling keeps a large start from overflowing.
        const int16_t* frames = run.block->pcm16Frames() + 2 * size_t(run.start);
        addScaledPcm16(block.getChannel(0), frames, 0, object.leftGain * groupLeft, n);
        addScaledPcm16(block.getChannel(1), frames, 1, object.rightGain * groupRight, n);
        return;
    }
    // Float channels are separate arrays, so the start advances each by one value per sample,
    // without doubling.
    mixChannels(object, block, run.block->getChannel(0) + run.start, run.block->getChannel(1) + run.start,
                std::min(block.samples, run.samples));
}

} // namespace Render
