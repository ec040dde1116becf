/*
 * Runs one export at a time: outputFile starts a job on the worker, and the worker posts an event
 * that brings control to outputFileEnd for the clean-up. Between the two the user's input is
 * locked, a timer refreshes the footer, and cancelFilter can ask the job to stop. The job is held
 * twice: current for the service's own steps, and running_ under a mutex for cutExport. The end
 * must wait for the worker before it clears the caches and lets go of the job.
 */
#include "io/output/output_service.h"

#include "platform/os/project_hold.h"
#include "platform/os/run_record.h"
#include "core/event_command.h"
#include "core/event_service.h"
#include "core/failure.h"
#include "core/log.h"
#include "core/memory_pools.h"
#include "core/module_trust_list.h"
#include "core/report.h"
#include "core/text.h"
#include "io/output/avi_file_save.h"
#include "io/output/image_file_save.h"
#include "io/output/output_host.h"
#include "io/output/output_plugin.h"
#include "io/plugin/external_output_plugin.h"
#include "io/plugin/plugin_module.h"
#include "media/audio_buffer.h"
#include "media/image_buffer.h"
#include "platform/os/run_record.h"
#include "platform/ui/application.h"
#include "platform/ui/main_thread.h"
#include "project/edit/edit_service.h"
#include "render/cache/cache_service.h"
#include "render/render_service.h"

#include <cxxabi.h>

#include <cstdlib>
#include <utility>

namespace Plugin {

namespace {
// The footer is refreshed twice a second.
constexpr unsigned ProgressIntervalMs = 500;
} // namespace

OutputService::OutputService() : trustList(ModuleTrustList::Get())
{
    registerPlugin<AviFileSave>();
    registerPlugin<PngFileSave>();
    registerPlugin<JpgFileSave>();
    for (const std::wstring& module : findTrustedModules(trustList, L"vmo2"))
        registerPlugin(module);
    // The handler captures this, so the destructor takes it back before anything else.
    if (Event::EventService* events = Event::EventService::Get())
        events->outputFileEnd = [this] { outputFileEnd(); };
}

OutputService::~OutputService()
{
    if (Event::EventService* events = Event::EventService::Get())
        events->outputFileEnd = nullptr;
    // A running export's worker finishes before the caches it reads go.
    if (current)
        current->abortRequested = true;
    worker.stop();
    frameCache.stop();
    audioCache.stop();
    if (timerWatched_)
        Platform::Ui::unwatchHandle(timer.handle());
    exporting_ = false;
}

std::string OutputService::typeName(const std::type_info& type)
{
    int status = 0;
    // The demangled name is allocated with malloc, hence the free below; on failure the raw type
    // name serves instead, and freeing null does nothing.
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : type.name();
    std::free(demangled);
    return name;
}

void OutputService::registerPlugin(const char* typeName, const std::function<std::shared_ptr<OutputPlugin>()>& create)
{
    // An error is shown and goes no further, so one writer that fails does not keep the later ones
    // from registering.
    try {
        std::shared_ptr<OutputPlugin> writer = create();
        System::Log::info("Plugin::OutputService::registerPlugin", L"register output plugin [%s]",
                          writer->name.c_str());
        writers.push_back(writer);
        // The running number is only the default place in the menu; an order stored in the
        // writer's section replaces it.
        writer->loadConfig(registrationCount++);
    } catch (const std::exception& e) {
        System::Report::showError("failed to register output plugin. [%s]\n\n%s", typeName, e.what());
    }
}

void OutputService::registerPlugin(const std::wstring& modulePath)
{
    registerPlugin(typeName(typeid(ExternalOutputPlugin)).c_str(),
                   [&] { return std::make_shared<ExternalOutputPlugin>(modulePath); });
}

void OutputService::outputFile(int index)
{
    if (index < 0 || size_t(index) >= writers.size())
        throw System::makeException("Plugin::OutputService::outputFile", "not found output plugin.", "");
    if (current)
        return;
    // Null means the user cancelled; nothing has been started yet, so there is nothing to undo.
    std::shared_ptr<OutputFile> job = writers[size_t(index)]->createOutputFile();
    if (!job)
        return;
    System::Log::info("Plugin::OutputService::outputFile", L"export file start : %s", job->fileName.c_str());
    // What the export loads from here on, it gives back when it ends.
    System::MemoryPools::begin(System::MemoryPools::Point::ExportEnded);

    current = job;
    {
        // The lock covers only running_, the copy cutExport reads.
        std::lock_guard lock(runningMutex_);
        running_ = job;
    }
    exporting_ = true;
    job->progress.startTick = OutputFile::Progress::tickCount();
    // Known from the start: the footer never shows a range of nothing.
    job->progress.total = job->frameCount;
    // The job is captured by value, so the worker keeps it alive by itself.
    worker.request(1, [job] {
        // In the run's record while it runs: an end no handler sees names it at the next start.
        const Platform::Os::RunRecord::Scope recorded(Platform::Os::RunRecord::Work::Export,
                                                      System::toLocalPath(job->fileName).c_str(), "");
        // A false result and an exception both mark the job as failed, but only the exception has
        // a message to show; it is posted ahead of the end event.
        try {
            if (!job->save())
                job->failed = true;
        } catch (const std::exception& e) {
            job->failed = true;
            Event::postException(Event::EventCommandType::ShowException, e);
        }
        // Posted after success and failure alike, since only outputFileEnd unlocks the input.
        Event::postEventCommand(Event::EventCommandType::OutputFileEnd);
    });

    OutputHost::get().setInputEnable(false, [this](uint32_t message, uintptr_t wParam) {
        return cancelFilter(message, wParam);
    });
    job->progress.update();
    timer.setInterval(ProgressIntervalMs);
    // The result is kept so that only a handle really watched is unwatched later. The callback
    // tests current because a tick may find the export already over.
    timerWatched_ = Platform::Ui::watchHandle(timer.handle(), true, [this] {
        if (current)
            current->progress.update();
    });
}

bool OutputService::cancelFilter(uint32_t message, uintptr_t wParam)
{
    const bool asks = message == OutputHost::MessageClose ||
                      (message == OutputHost::MessageKeyDown && wParam == OutputHost::KeyEscape);
    // A key (not a modifier alone) or a click the lock drops: the footer says why.
    constexpr uintptr_t Shift = 0x10, Alt = 0x12;
    // The range 0x10 to 0x12 also takes in 0x11, so Shift, Ctrl or Alt pressed alone leaves the
    // footer as it is, while Ctrl followed by S counts at the S.
    const bool key = (message == OutputHost::MessageKeyDown || message == OutputHost::MessageSysKeyDown) &&
                     !(wParam >= Shift && wParam <= Alt);
    if (!asks && current && (key || message == OutputHost::MessageLButtonDown ||
                             message == OutputHost::MessageRButtonDown)) {
        current->progress.refusedAt = OutputFile::Progress::tickCount();
        current->progress.update();
    }
    // Once an abort is requested, further Escapes or closes do not ask again.
    if (!asks || !current || current->abortRequested)
        return false;
    if (Edit::EditService* edit = Edit::EditService::Get(); edit && edit->stopPlayback)
        edit->stopPlayback();
    Platform::Ui::MessageBox box;
    box.text = OutputHost::translate(OutputHost::Table::Message, L"ファイル出力を中断しますか？");
    box.caption = L"Velmora Tessel2";
    box.icon = Platform::Ui::BoxIcon::Warning;
    box.buttons = Platform::Ui::BoxButtons::OkCancel;
    // Cancel is the default, so a stray Enter lets the export go on.
    box.defaultAnswer = Platform::Ui::BoxAnswer::Cancel;
    // The box waits for its answer in a loop of its own, where the export may end.
    if (Platform::Ui::showMessageBox(box) == Platform::Ui::BoxAnswer::Ok && current)
        current->abortRequested = true;
    // False even after an answer: the lock drops the message either way.
    return false;
}

void OutputService::outputFileEnd()
{
    // An end event without an export is ignored.
    if (!current)
        return;
    {
        const Platform::Os::ProjectHold::NamedWait named("the export's end (Plugin::OutputService::outputFileEnd)");
        // The event is posted from inside the request, so the worker may still be leaving it when
        // the event is handled.
        worker.wait();
    }
    if (Render::RenderService* render = Render::RenderService::Get()) {
        // The render threads finish their requests too before the caches are emptied.
        render->videoWorker.requestThread.wait();
        render->audioWorker.requestThread.wait();
    }
    frameCache.clear();
    audioCache.clear();

    timer.clear();
    if (timerWatched_)
        Platform::Ui::unwatchHandle(timer.handle());
    // Reset so that the destructor does not unwatch the handle a second time.
    timerWatched_ = false;

    OutputHost& host = OutputHost::get();
    host.setFooterMessage(L"", L"", 0.0f);
    host.setInputEnable(true, nullptr);

    const wchar_t* text = L"export file complete";
    // The abort is tested first: a cancelled job whose save also returned false is logged as
    // cancelled. Only a completed export can show the balloon.
    if (current->abortRequested) {
        text = L"export file cancel";
    } else if (current->failed) {
        // A failed export is no completion: its error was shown already.
        text = L"export file failed";
    } else if (current->notifyOnComplete) {
        host.showNotify(L"Velmora Tessel2", OutputHost::translate(OutputHost::Table::Message, L"ファイル出力が完了しました"));
    }
    System::Log::info("Plugin::OutputService::outputFileEnd", L"%s", text);
    {
        // Under the lock, so cutExport either still finds the job or finds none.
        std::lock_guard lock(runningMutex_);
        running_.reset();
    }
    current.reset();
    exporting_ = false;
    if (Cache::CacheService* caches = Cache::CacheService::Get())
        caches->release(System::MemoryPools::Point::ExportEnded);
    // Posted: a waiting close may end the main loop, which should not happen
    // inside the event command that ended the export.
    for (std::function<void()>& function : std::exchange(afterExport_, {}))
        Platform::Ui::postToMainThread(std::move(function));
}

void OutputService::cutExport()
{
    // Works on running_ because current changes without a lock. It only sets the flags and does
    // not wait for the worker to notice them.
    std::lock_guard lock(runningMutex_);
    if (running_) {
        running_->discard = true;
        running_->abortRequested = true;
    }
}

void OutputService::afterExport(std::function<void()> function)
{
    if (!function)
        return;
    // During an export the function is queued and posted once at its end; otherwise it runs at
    // once, inside this call.
    if (current)
        afterExport_.push_back(std::move(function));
    else
        function();
}

} // namespace Plugin
