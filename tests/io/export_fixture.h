#pragma once
// The services an export of real sources uses on the software driver (the
// readers, the built-in effects, the edit, render and output services), with
// the output service's dialogs answered by the test.
#include "core/event_service.h"
#include "core/service.h"
#include "core/setting_service.h"
#include "effect/effect_service.h"
#include "effects/built_in_effects.h"
#include "io/input/input_service.h"
#include "io/output/output_service.h"
#include "media/image_service.h"
#include "platform/ui/application.h"
#include "project/edit/edit_service.h"
#include "project/edit/undo_service.h"
#include "render/cache/cache_service.h"
#include "render/render_service.h"
#include "tests/io/export_step.h"
#include "tests/io/io_fixture.h"
#include "tests/media/gpu_fixture.h"
#include "ui/menus/dialogs/input_dialog.h"
#include "ui/menus/output_service_host.h"
#include "tests/effect/built_in_effects.h"

#include <gtest/gtest.h>

#include <string>

namespace IoTest {

// A project's text written under the name in the test's folder; its path.
inline std::string projectFile(const std::string& name, const std::string& text)
{
    const std::string path = tempPath(name);
    writeBytes(path, text);
    return path;
}

class ExportFixture : public TestKit::GpuFixture {
protected:
    void SetUp() override
    {
        GpuFixture::SetUp();
        Platform::Ui::initializeApplication();
        services.acquire<Setting::SettingService>();
        services.acquire<Event::EventService>();
        services.acquire<Media::ImageService>();
        services.acquire<Plugin::InputService>();
        services.acquire<Cache::CacheService>();
        acquireBeforeEffects();
        EffectTest::acquireEffects(services, Effect::builtInEffectTable());
        services.acquire<Undo::UndoService>();
        edit = services.acquire<Edit::EditService>();
        render = services.acquire<Render::RenderService>();
        output = services.acquire<Plugin::OutputService>();
        Plugin::OutputHost::install(&host);
    }
    void TearDown() override
    {
        Dialog::setSaveFileAnswerer({});
        Plugin::OutputHost::install(nullptr);
        services.releaseAll();
        GpuFixture::TearDown();
    }

    // Services the effects' prototypes need beside those above (the script engines).
    virtual void acquireBeforeEffects() {}

    // The current scene exported by the first writer (AVI, RGB24 and PCM16 by
    // default) into the file the save box is answered with; false when the
    // export did not end within ten minutes.
    bool exportScene(const std::string& path) { return exportThrough(*output, 0, path, 600000); }

    // A project's text written under the name in the test's folder (as
    // projectFile), opened as the user opens a project.
    bool openProject(const std::string& name, const std::string& text)
    {
        return edit->loadProject(widePath(projectFile(name, text)), false, true);
    }

    System::ServiceStack services;
    Dialog::OutputServiceHost host;
    Edit::EditService* edit = nullptr;
    Render::RenderService* render = nullptr;
    Plugin::OutputService* output = nullptr;
};

} // namespace IoTest
