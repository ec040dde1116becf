#include "effects/objects/script_edit.h"

#include "core/failure.h"
#include "core/file_name.h"
#include "core/log.h"
#include "core/object_reads.h"
#include "core/text.h"
#include "effect/script_plugin.h"
#include "effect/script_stops.h"
#include "effects/objects/script_trust.h"
#include "project/model/object.h"
#include "effect/effect_types.h"
#include "media/resource_buffer.h"
#include "render/frame_run.h"

namespace Effect {

ScriptEdit::ScriptEdit()
    : ScriptEffect(Name, EffectType::Filter, MediaType::Video, MediaType::Video, L"アニメーション効果")
{
    name = Name; // one text for the definition and every instance (see shareResource)
}

std::shared_ptr<EffectBase> ScriptEdit::create() { return std::make_shared<ScriptEdit>(); }

void ScriptEdit::createCommonResource()
{
    ScriptEffect::createCommonResource();
    getCommonResource()->folder = System::FileName::expand(L"%Script%");
    // Without a script service (a world with no engines) the resource stays
    // without an engine and each run reports that instead of the registration failing.
    if (scriptService)
        getCommonResource()->engine = findScriptPlugin(nullptr);
}

void ScriptEdit::shareResource(EffectBase& prototype)
{
    ScriptEffect::shareResource(prototype);
    // The resource's section name is empty (its runs log no script name); the
    // instance is named as its definition, so that files, the clipboard and
    // the definition's lookups find it again.
    name = Name;
}

std::unique_ptr<Media::ResourceBuffer> ScriptEdit::filterVideo(Render::RenderObject& object,
                                                               std::unique_ptr<Media::ResourceBuffer> picture)
{
    return runScriptPass(*this, object, std::move(picture), getScript(), System::wideToUtf8(script.text),
                         "Effect::ScriptEdit::filterVideo");
}

namespace {
// Whether the project may be read: a run that went away from the lock may
// come back to a frame whose section an edit took meanwhile.
bool projectHeld()
{
    const Render::FrameRun* run = Render::FrameRun::current();
    return !run || run->projectHeld();
}
} // namespace

std::unique_ptr<Media::ResourceBuffer> runScriptPass(EffectBase& effect, Render::RenderObject& object,
                                                     std::unique_ptr<Media::ResourceBuffer> picture,
                                                     const ScriptData* data, const std::string& text,
                                                     const char* place, float progress)
{
    // Code holding what a file brought runs only once the file is allowed;
    // till then the picture goes on as it came.
    if (!ScriptTrust::allowsEffect(effect, object.object.get(), place))
        return picture;
    // A script file holding code the user refused (saved there from another
    // editor) does not run either.
    if (ScriptTrust::holdsRefusedCode(text, object.object.get(), place))
        return picture;
    try {
        if (!data || !data->engine)
            throw System::makeException(place, "no script engine.", nullptr);
        // A run stopped for its limit is not made again until something
        // changes: the object is drawn without it.
        if (ScriptStops::isStopped(&effect, object, text)) {
            System::ObjectReads::outside("a script stopped for its limit");
            return picture;
        }
        std::unique_ptr<Plugin::ScriptPluginInstance> instance = data->engine->createEffectInstance(effect, object);
        const bool handedIn = picture != nullptr;
        if (picture)
            instance->setObjectBuffer(picture);
        instance->sceneChangeProgress = progress;
        std::unique_ptr<Media::ResourceBuffer> result;
        try {
            instance->executeEffect(text);
        } catch (const Plugin::ScriptLimitExceeded& e) {
            System::ObjectReads::outside("a script stopped for its limit");
            System::Log::warn(place, "script exception: %s", e.what());
            // Told with the project's names, unless the project went meanwhile
            // (the frame's next attempt runs it again and tells it then).
            if (projectHeld())
                ScriptStops::stopped(e, &effect, object, text, data, &effect);
            // The picture goes on as the script holds it (a filter's, as it
            // came unless the script changed it).
            if (handedIn)
                instance->takeObjectBuffer(result);
            return result;
        }
        instance->takeObjectBuffer(result);
        return result;
    } catch (const std::exception& e) {
        System::ObjectReads::outside("a script that failed");
        System::Log::warn(place, "script exception: %s", e.what());
        if (projectHeld())
            ScriptStops::failed(e, &effect, object, data, &effect);
        return nullptr;
    }
}

} // namespace Effect
