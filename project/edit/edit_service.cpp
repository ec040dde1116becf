// The edit service's life, scenes, and the current scene's selection, focus and cursor.
#include "project/edit/edit_service.h"

#include "core/event_service.h"
#include "core/ini_file.h"
#include "core/log.h"
#include "core/translate_service.h"
#include "effect/item_sources.h"
#include "effect/palette.h"
#include "media/figure.h"
#include "project/edit/edit_anchor_host.h"
#include "project/edit/edit_host.h"
#include "project/edit/undo_service.h"
#include "project/edit/update_section.h"
#include "project/files/read_reason.h"
#include "project/files/scene_nesting.h"
#include "project/model/frame_rate.h"
#include "project/model/layer.h"
#include "project/model/object.h"
#include "project/model/scene.h"
#include "render/cache/cache_service.h"
#include "render/cache/waveform_cache.h"

#include <algorithm>
#include <cmath>
#include <regex>

namespace Edit {

namespace {

// Whether any layer of the scene holds a placed object.
bool holdsObject(const Scene& scene)
{
    // An entry counts only in the list whose index equals the object's own layer, so an entry
    // listed under another layer does not by itself make the scene count as filled. The flag is
    // only raised, so the visiting order does not matter.
    bool found = false;
    scene.layers.forEach([&](int i, const LayerObjectList& list) {
        for (const auto& object : list.objects)
            found |= object->layer == i;
    });
    return found;
}

// The values are given by position, in the same order as the initializer in createScene: a field
// added to or moved in SceneSettings has to be followed in both places. settingScene compares this
// snapshot with the user's choice.
SceneSettings settingsOf(const Scene& scene)
{
    return {scene.name, scene.width, scene.height, scene.videoRate, scene.videoScale, scene.audioRate};
}

// Both callers run this inside their UpdateSection, since it writes straight into a scene of the
// project. Without withName the scene keeps its name and takes the sizes and rates alone.
void storeSettings(Scene& scene, const SceneSettings& settings, bool withName)
{
    if (withName)
        scene.name = settings.name;
    scene.width = settings.width;
    scene.height = settings.height;
    scene.videoRate = settings.videoRate;
    scene.videoScale = settings.videoScale;
    scene.audioRate = settings.audioRate;
}

} // namespace

// The order of the steps matters: the entries are bound before the settings are loaded, the hook
// for waveforms is set before the first scene switch, and that switch comes before the lookups
// that read currentScene.
EditService::EditService() : eventService(Event::EventService::Get()), undoService(Undo::UndoService::Get())
{
    auto host = std::make_unique<EditAnchorHost>(*this);
    // Ownership goes to AnchorHost::install further down; this plain pointer stays behind for
    // access to the handle settings and is cleared in the destructor.
    anchorHost = host.get();
    Effect::AnchorHost::EditSettings& handles = anchorHost->edit;
    // The entries live in deques, whose emplace_back leaves existing elements where they are, so
    // an address taken of an entry stays good while more are added.
    auto integer = [this](const char* key, int* bound, int value) { intSettings.emplace_back(settings, key, bound, value); };
    auto text = [this](const char* key, std::wstring* bound, const wchar_t* value) {
        textSettings.emplace_back(settings, key, bound, value);
    };
    integer("EditResume", &editResume, 0);
    integer("AutoBackup", &autoBackup, 1);
    integer("AutoBackupInterval", &autoBackupInterval, 5);
    integer("AutoBackupFileMax", &autoBackupFileMax, 10);
    integer("HistoryFileMax", &historyFileMax, 10);
    integer("LayerObjectMoveSnap", &layerObjectMoveSnap, 1);
    integer("AnchorObjectMoveSnap", &handles.anchorObjectMoveSnap, 1);
    integer("SingleClickFocusLayerObject", &singleClickFocusLayerObject, 1);
    integer("SingleClickFocusAnchorObject", &singleClickFocusAnchorObject, 0);
    integer("ClickLayerObjectSelectGroup", &clickLayerObjectSelectGroup, 1);
    integer("ClickAnchorObjectSelectGroup", &clickAnchorObjectSelectGroup, 1);
    integer("DisplayObjectMovePoint", &handles.displayObjectMovePoint, 1);
    integer("DisplayObjectCenterAnchor", &handles.displayObjectCenterAnchor, 0);
    integer("MouseHoverHideOtherAnchor", &mouseHoverHideOtherAnchor, 0);
    integer("AddSectionSplitByCursorFrame", &addSectionSplitByCursorFrame, 0);
    integer("FixedMovieTimeRange", &fixedMovieTimeRange, 0);
    integer("MoveFrameSelectRangeMode", &moveFrameSelectRangeMode, 1);
    text("CustomMoveFrameA", &customMoveFrameA, L"5f");
    text("CustomMoveFrameB", &customMoveFrameB, L"1");
    text("CustomMoveFrameC", &customMoveFrameC, L"30");
    text("CustomMoveFrameD", &customMoveFrameD, L"60");
    // Loading has to follow the last entry above: an entry made later would miss the values of the
    // file.
    if (System::Config::iniFile)
        settings.load(*System::Config::iniFile);
    Effect::AnchorHost::install(std::move(host));

    // Both limits are set before the lists are loaded, to a fixed 50 rather than to the
    // HistoryFileMax value read above.
    projectHistory.maxCount = 50;
    backupHistory.maxCount = 50;
    projectHistory.loadFileList();
    backupHistory.loadFileList();
    if (eventService) {
        // The lists outlive the service: they reach it through its accessor.
        eventService->startup.push_back([] {
            if (EditService* service = EditService::Get())
                service->startup();
        });
        eventService->shutdown.push_back([] {
            if (EditService* service = EditService::Get())
                service->shutdown();
        });
    }
    // The waveform builds give way when the current scene changes; the
    // switch holds the project and waits for none of them.
    waveformGivesWay = [] {
        // The switch to scene 0 just below already runs this hook, so both the service and its
        // waveform cache are tested for before use.
        if (Cache::CacheService* caches = Cache::CacheService::Get(); caches && caches->waveformCache)
            caches->waveformCache->giveWay();
    };
    {
        UpdateSection update(*this);
        // Scene 0 is made current here, inside the section that setCurrentScene expects of its
        // caller. The methods below dereference currentScene without a test and rely on this.
        setCurrentScene(0);
    }
    // Naming a swatch rebuilds the preset colours as an edit its listeners hear of.
    Effect::PaletteManager::presetColorEdit = [](Effect::PaletteManager& palettes) {
        UpdateSection update;
        update.notifyEdit = true;
        palettes.reloadPresetColor();
    };
    // Mask items name the open project's scenes; without these lookups a
    // scene chosen as a mask was read back, and kept, as the first figure.
    Effect::ItemSources::sceneName = [this](int id) {
        // A lookup with find leaves the project as it is, where getScene would create the missing
        // scene. An unknown id gives an empty name.
        const auto it = project.scenes.find(id);
        return it == project.scenes.end() ? std::wstring() : it->second->name;
    };
    // Names are compared exactly. When two scenes share a name the first in list order is taken,
    // and -1 tells that there is none.
    Effect::ItemSources::findScene = [this](const std::wstring& name) {
        for (const std::shared_ptr<Scene>& scene : project.getSceneList())
            if (scene->name == name)
                return scene->id;
        return -1;
    };
    // The background figure fills the current scene. Figures are drawn while
    // a frame renders, under the project lock held shared, so the scene
    // cannot be replaced while it is read.
    Resource::setSceneSizeSource([this](int& width, int& height) {
        // The local shared pointer keeps the scene alive across both reads.
        const std::shared_ptr<Scene> scene = currentScene;
        width = scene->width;
        height = scene->height;
    });
}

EditService::~EditService()
{
    // These three callbacks captured this service, so they are taken back before its members go.
    Resource::setSceneSizeSource(nullptr);
    Effect::ItemSources::sceneName = nullptr;
    Effect::ItemSources::findScene = nullptr;
    // The hook set by the constructor opens an UpdateSection, which needs the service; the plain
    // rebuild takes its place.
    Effect::PaletteManager::presetColorEdit = Effect::PaletteManager::rebuildPresetColors;
    currentScene.reset();
    // The undo service points straight into the current scene's undoHistory, and that pointer must
    // not outlast the scenes held by the project.
    if (undoService)
        undoService->history = nullptr;
    projectHistory.saveFileList();
    backupHistory.saveFileList();
    backupHistory.clearAutoBackupTimer();
    if (System::Config::iniFile)
        settings.save(*System::Config::iniFile);
    // The anchor host holds the handle settings: it goes after they were written.
    Effect::AnchorHost::install(nullptr);
    anchorHost = nullptr;
}

// Reads currentScene, so it belongs after setCurrentScene, as in updateScene and deleteScene;
// called earlier it would log the scene being left.
void EditService::logCurrentScene(const char* place) const
{
    System::Log::info(place, L"set current scnene [%s](%d)", currentScene->name.c_str(), currentScene->id);
}

void EditService::setFooter(const wchar_t* title)
{
    // An empty title clears the footer and skips the translation. The title must not be null, as
    // its first character is read.
    std::wstring text = *title ? Translate::translate(Translate::Table::Message, title) : L"";
    EditHost::get().setFooterMessage(text, L"", 0.0f);
}

bool EditService::takeSectionValues(int64_t change)
{
    // The total is unsigned, so a decrease larger than the total gives 0 instead of wrapping. With
    // a total of 100, a change of -150 gives 0, and -30 gives 70.
    const uint64_t after = change < 0 && uint64_t(-change) > sectionValueCount ? 0 : sectionValueCount + change;
    // Only growth can be refused, which lets a project already past the bound be reduced step by
    // step. At 10 over the bound, a change of -3 stands and leaves it 7 over, while +1 is refused
    // and the count stays as it was.
    if (change > 0 && after > System::Bounds::SectionValues) {
        System::Log::info("Edit::EditService::takeSectionValues",
                          "edit refused: its objects' sections would hold %llu values together (bound %llu)",
                          static_cast<unsigned long long>(after),
                          static_cast<unsigned long long>(System::Bounds::SectionValues));
        setFooter(L"セクションが多すぎます");
        return false;
    }
    sectionValueCount = after;
    return true;
}

// ---- scenes ----

void EditService::setCurrentScene(int id)
{
    // No section is opened here, so the caller must have one open. The waveform builds are told to
    // give way before the scene changes.
    if (waveformGivesWay)
        waveformGivesWay();
    // The id, the scene pointer and the undo history move together. Undo follows the scene shown,
    // because each scene keeps a history of its own.
    project.currentSceneId = id;
    currentScene = project.getScene(id);
    if (undoService)
        undoService->history = &currentScene->undoHistory;
}

void EditService::updateScene(int id)
{
    // Switching the scene sets notifyScene but not markModified: looking at another scene does not
    // count as an unsaved change. The section lasts to the end of the method, so the flags are in
    // place when it closes.
    UpdateSection update(*this);
    update.notifyScene = true;
    update.sceneId = id;
    setCurrentScene(id);
    logCurrentScene("Edit::EditService::updateScene");
}

bool EditService::newScene()
{
    // The sizes and rates are passed on by value, so createScene can replace currentScene without
    // disturbing them.
    const Scene& current = *currentScene;
    return createScene(Scene::getDefaultName(project.getFreeSceneId()), current.width, current.height,
                       current.videoRate, current.videoScale, current.audioRate);
}

bool EditService::createScene(const std::wstring& name, int width, int height, int videoRate, int videoScale,
                              int audioRate)
{
    // A project holds at most so many scenes as its file reads back.
    if (project.scenes.size() >= System::Bounds::Scenes) {
        setFooter(L"シーンが多すぎます");
        return false;
    }
    SceneSettings chosen{name, width, height, videoRate, videoScale, audioRate};
    // The dialog is answered before the section opens, so the transaction does not stay open while
    // the user decides, and a cancel leaves nothing to take back. The other scene edits below keep
    // the same order.
    if (!EditHost::get().showSceneDialog(L"シーンを作成", chosen, true))
        return false;
    const int id = project.getFreeSceneId();
    const int before = currentScene->id;
    UpdateSection update(*this);
    update.notifyScene = true;
    update.markModified = true;
    update.sceneId = id;
    // The id is a free one, so this call also creates the scene. The nesting test that follows
    // needs it to be in the project.
    setCurrentScene(id);
    // An object left showing a deleted scene shows the new one of its id:
    // no deeper than the next open reads back.
    if (nestsTooDeep(project)) {
        // The former scene becomes current again before the new one is deleted; in the other order
        // currentScene and the undo history would still refer to a scene the project has dropped.
        update.sceneId = before;
        setCurrentScene(before);
        project.deleteScene(id);
        setFooter(ReadReason::DeepNesting);
        return false;
    }
    System::Log::info("Edit::EditService::createScene", L"set current scnene (create) [%s](%d)",
                      currentScene->name.c_str(), id);
    // Stored once the scene is sure to stay, and still inside the section opened above.
    storeSettings(*currentScene, chosen, true);
    return true;
}

void EditService::renameScene(int id)
{
    auto it = project.scenes.find(id);
    if (it == project.scenes.end())
        return;
    // Holding the scene by shared pointer keeps it alive while the dialog is open.
    const std::shared_ptr<Scene> scene = it->second;
    std::wstring name = scene->name;
    // The length is tested again after the dialog, so an overlong name is dropped whatever the
    // input box let through.
    if (!EditHost::get().inputString(L"シーン名を変更", name, size_t(System::Bounds::NameLength)) ||
        name.size() > size_t(System::Bounds::NameLength))
        return;
    UpdateSection update(*this);
    update.notifyScene = true;
    // OK with the name as it was changes nothing the file holds.
    update.markModified = name != scene->name;
    // Any scene can be renamed, not just the one shown, so the section is given the current
    // scene's id and the view stays where it is.
    update.sceneId = currentScene->id;
    scene->name = name;
    System::Log::info("Edit::EditService::renameScene", L"update scnene name [%s](%d)", name.c_str(), id);
}

void EditService::settingScene(int id)
{
    auto it = project.scenes.find(id);
    if (it == project.scenes.end())
        return;
    const std::shared_ptr<Scene> scene = it->second;
    const SceneSettings before = settingsOf(*scene);
    // The dialog edits a copy, and the original values stay in before for the two comparisons
    // below.
    SceneSettings chosen = before;
    if (!EditHost::get().showSceneDialog(L"シーンの設定", chosen, true))
        return;
    // The dialog shows the frame rate as one number: the same number keeps
    // the scene's own rate and scale (60/2 stays, rather than becoming 30/1).
    if (getFrameRateValue(chosen.videoRate, chosen.videoScale) == getFrameRateValue(before.videoRate, before.videoScale)) {
        chosen.videoRate = before.videoRate;
        chosen.videoScale = before.videoScale;
    }
    UpdateSection update(*this);
    update.notifyScene = true;
    // OK with nothing changed changes nothing the file holds.
    update.markModified = chosen != before;
    update.sceneId = currentScene->id;
    storeSettings(*scene, chosen, true);
    System::Log::info("Edit::EditService::settingScene", L"update scnene setting [%s](%d)", scene->name.c_str(), id);
}

void EditService::deleteScene(int id)
{
    // Scene 0 is the one switched to when the current scene goes, so it has to remain.
    if (id == 0)
        return;
    auto it = project.scenes.find(id);
    if (it == project.scenes.end())
        return;
    // Worked out before the switch below, which changes currentScene.
    const bool current = id == currentScene->id;
    // Asked about the scene that goes, whichever scene is shown.
    if (holdsObject(*it->second) &&
        !EditHost::get().showConfirm(current ? L"現在のシーンを削除しますか？" : L"シーンを削除しますか？"))
        return;
    System::Log::info("Edit::EditService::deleteScene", "delete scnene (%d)", id);
    UpdateSection update(*this);
    update.notifyScene = true;
    update.markModified = true;
    // Leaving the scene comes before deleting it, so that currentScene and the undo history do not
    // refer to a deleted scene.
    if (current) {
        update.sceneId = 0;
        setCurrentScene(0);
        logCurrentScene("Edit::EditService::deleteScene");
    } else {
        update.sceneId = currentScene->id;
    }
    // The values have to be summed while the scene still exists; the iterator is not used after
    // the deletion.
    const uint64_t gone = sectionValuesOf(*it->second);
    project.deleteScene(id);
    // The subtraction is capped so the unsigned count cannot wrap: with 5 counted and 8 gone it
    // becomes 0.
    sectionValueCount -= std::min(gone, sectionValueCount);
}

// ---- selection, focus and cursor ----

void EditService::setFocusObject(const std::shared_ptr<Object>& object)
{
    // Setting the same focus again neither takes the lock nor calls the listeners.
    if (currentScene->focusObject == object)
        return;
    {
        // Render threads read the focus while they draw (the focused object's
        // handles): it changes under the project lock.
        LockSection hold(*this);
        currentScene->focusObject = object;
    }
    if (eventService) {
        // The listeners run after the lock section has closed, and are given a copy of the
        // pointer.
        std::shared_ptr<Object> focus = object;
        eventService->focusObjectChanged(focus);
    }
}

void EditService::setCursorFrame(int frame)
{
    // A negative lastFrame is raised to 0 because std::clamp needs an upper bound not below the
    // lower one. With lastFrame -1, frame 7 becomes 0.
    frame = std::clamp(frame, 0, std::max(currentScene->lastFrame, 0));
    currentScene->cursorFrame = frame;
    if (eventService)
        eventService->cursorFrameChanged(frame);
}

void EditService::moveCursorFrame(const std::wstring& amount, int direction)
{
    // Accepts "5f", "30" and "0.5". A sign is not accepted: the direction argument supplies it.
    static const std::wregex pattern(L"^([0-9]+)([.]?[0-9]+|f)?$");
    std::wsmatch match;
    // Amounts come from the settings file: a text longer than any number is no amount.
    if (amount.size() > 64 || !std::regex_match(amount, match, pattern))
        return;
    try {
        const Scene& scene = *currentScene;
        double frames;
        if (match[2].matched && match[2].str() == L"f") {
            // A count too large for an int makes std::stoi throw, and the handler below drops the
            // move.
            frames = std::stoi(match[1].str());
        } else {
            const double seconds = std::stod(amount);
            if (scene.videoScale == 0)
                return;
            // Seconds become frames at the scene's rate, rounded to the nearest: "0.5" at
            // 30000/1001 gives 14.985, so 15 frames.
            frames = std::round(static_cast<double>(scene.videoRate) * seconds / scene.videoScale);
        }
        // In double: a move of any size clamps instead of overflowing.
        const double target = static_cast<double>(direction) * frames + scene.cursorFrame;
        if (std::isnan(target))
            return;
        const int last = std::max(scene.lastFrame, 0);
        // The limits are compared as doubles before the cast, since converting a double outside
        // the int range is undefined. "5f" backwards from frame 3 aims at -2 and lands on 0.
        const int frame = target <= 0.0 ? 0 : target >= last ? last : static_cast<int>(target);
        currentScene->cursorFrame = frame;
        if (eventService)
            eventService->cursorFrameChanged(frame);
    } catch (const std::exception&) {
        // A number too large for an int, or listeners that failed: the move is dropped.
    }
}

bool EditService::addSelectObject(const std::shared_ptr<Object>& object, bool notify)
{
    // False means the object was already selected. An object on a locked layer is not added, yet
    // the result is true and the listeners are called if asked for.
    ObjectSelection& selection = currentScene->selection;
    if (std::find(selection.objects.begin(), selection.objects.end(), object) != selection.objects.end())
        return false;
    if (!currentScene->getLayer(object->layer).layer->lock) {
        // These summaries and the object's own selected flag have to be kept in step with the list
        // of objects.
        selection.hasLayerControl |= object->layerControl;
        selection.maxLayer = std::max(selection.maxLayer, object->layer);
        selection.reselected = nullptr;
        object->selected = true;
        selection.objects.push_back(object);
    }
    if (notify && eventService)
        eventService->selectionChanged();
    return true;
}

void EditService::clearSelectObject(bool notify)
{
    ObjectSelection& selection = currentScene->selection;
    // Clearing an empty selection returns early, so listeners are not called for no change.
    if (selection.objects.empty())
        return;
    selection.clear();
    if (notify && eventService)
        eventService->selectionChanged();
}

namespace {
// What a control waits for: 17 is the virtual-key code of Ctrl, and 0x10000 lies above the range
// of such codes, so the two cannot be confused. 0 stands for no watch.
constexpr int WatchControlKey = 17;
constexpr int WatchMouseRelease = 0x10000;
} // namespace

void EditService::selectObject(Window::WindowControl* control, const std::shared_ptr<Object>& object, bool withGroup)
{
    // The group path has to call the listeners itself, while addSelectObject does so through its
    // notify argument. When either reports false, the key watch is left alone.
    if (withGroup) {
        if (!currentScene->selection.addObjectWithGroup(object, *currentScene))
            return;
        if (eventService)
            eventService->selectionChanged();
    } else if (!addSelectObject(object, true)) {
        return;
    }
    EditHost& host = EditHost::get();
    // A watch already set, such as one for the mouse release, is not replaced.
    if (host.getKeyWatch(control) == 0)
        host.setKeyWatch(control, WatchControlKey);
}

void EditService::clickClearSelectObject(Window::WindowControl* control)
{
    if (currentScene->selection.objects.empty())
        return;
    EditHost& host = EditHost::get();
    const int watch = host.getKeyWatch(control);
    // Only an absent watch or a Ctrl watch may be overwritten, so a watch set for another purpose
    // survives.
    const bool mayWatch = watch == 0 || watch == WatchControlKey;
    // Ctrl is tested before the pending press, so with both the control watches for Ctrl. In
    // either case the selection stays for now.
    if (host.isControlKeyDown()) {
        if (mayWatch)
            host.setKeyWatch(control, WatchControlKey);
        return;
    }
    if (host.isMousePending()) {
        if (mayWatch)
            host.setKeyWatch(control, WatchMouseRelease);
        return;
    }
    clearSelectObject(true);
}

std::wstring EditService::getLayerName(int layer) const
{
    const std::wstring& name = currentScene->getLayer(layer).layer->name;
    if (!name.empty())
        return name;
    // Layers count from 0 but are shown from 1: an unnamed layer 0 gives the translated word
    // followed by "1".
    const wchar_t* word = Translate::translate(Translate::Table::Name, L"Layer");
    return word + std::to_wstring(layer + 1);
}

} // namespace Edit
