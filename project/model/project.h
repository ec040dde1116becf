#pragma once
// The open project: its scenes by id, the scene being edited and the file it
// belongs to.
#include "core/project_bounds.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Effect { class EffectBase; }
namespace System { class IniFile; }

namespace Edit {

class Object;
class Scene;
struct SceneView;

// The values an object's sections hold in a project file, which
// System::Bounds::SectionValues bounds over the whole file: (mid-points + 2)
// x effects while it is placed (a chain without effects counts one, as the
// reader counts it), nothing while it is not.
uint64_t sectionValuesOf(const Object& object);
// The sum over the placed objects of the scene, as a save writes them.
uint64_t sectionValuesOf(const Scene& scene);

class Project {
public:
    Project();
    ~Project();
    Project(const Project&) = delete;
    Project& operator=(const Project&) = delete;

    // The scene with the id, created on demand behind the others in display order.
    std::shared_ptr<Scene> getScene(int id);
    // The scene of a scene section being read, created on demand with the
    // order its section gives next (no other scene is looked at).
    std::shared_ptr<Scene> readScene(int id);
    // The smallest id from 1 upward that no scene uses.
    int getFreeSceneId() const;
    // Every scene by display order.
    std::vector<std::shared_ptr<Scene>> getSceneList() const;
    // Removes a scene other than scene 0 and the current one; its objects are no longer placed.
    void deleteScene(int id);
    // No scenes, scene 0 current, no path.
    void clear();
    // The sum of sectionValuesOf over every scene: a walk of every object.
    uint64_t sectionValues() const;
    // Sets the path with its path variables expanded.
    void setPath(const std::wstring& path);

    // ---- project file ----
    // Writes the whole project to the path through a replacement file: the old
    // file stays whole until the new one is complete. Bounded, a file that
    // would grow past what a project file's reader takes
    // (System::Bounds::ProjectFileBytes) is not written: "file is too large."
    // is thrown and the old file stays as it was.
    void saveProjectFile(const wchar_t* path, bool bounded = true) const;
    // The same text made in memory, each scene's view taken from viewOf (the
    // scene's own where it gives none): off the main thread, under the
    // project lock held shared, with the views the main thread read.
    void saveProjectText(std::string& text, const std::function<const SceneView*(int sceneId)>& viewOf) const;
    // Reads a project file into this cleared project: UTF-8 or UTF-16, lines
    // ended by CRLF, LF or CR alone, mixed in any way. A missing file, a file
    // past the bounds of a project file, without a scene section or with an
    // unusable scene throws. Every other section is read whatever gaps the
    // numbering has; a layer or object section that cannot be read, an
    // effect section without its object, a section of no known kind, a later
    // section of a scene read before, a value of a read object that is not
    // UTF-8, a key no part of the reader took, a section given twice and a
    // line that was not read each cost themselves and are noted in
    // readLosses. Returns readLossCount.
    // A file past `limit` bytes is refused whole.
    int loadProjectFile(const wchar_t* path, uint64_t limit = System::Bounds::ProjectFileBytes);
    // The same for the text of a project file already in memory (name for messages).
    int loadProjectText(std::string_view text, const wchar_t* name,
                        uint64_t limit = System::Bounds::ProjectFileBytes);
    // Object::reviveKeptEffects for every object of every scene; how many came
    // to life. The kept effects that came to life are added to `revived`.
    int reviveKeptEffects(std::vector<std::shared_ptr<Effect::EffectBase>>* revived = nullptr);
    // After opening the file from another place than its stored path: moves the
    // missing files under the stored project folder to the same place under
    // newPath's folder, when confirm (a box by default) agrees. Whether anything changed.
    bool updateEffectItemFilePath(const std::wstring& newPath, const std::function<bool()>& confirm = nullptr);

    // What the last read of a file could not take in, each naming where (a
    // section "[5]", a section and key "[0.0] ファイル", or a line of the file)
    // and why (a key of the Message table, Edit::ReadReason): the first
    // ReadLossLinesKept, readLossCount counting all.
    struct ReadLoss {
        std::wstring where; // empty for a line of the file
        int line = 0;       // the line, beside where when both are given
        const wchar_t* why = nullptr;
        // A value taken other than as written: the text the file wrote and
        // the one a save writes instead.
        bool changed = false;
        std::wstring written, became;
        // The name of the item of the object at where whose value it is
        // (shown through the Effect table), empty for none.
        std::wstring item;
        // "where item (line N) : why", and for a value changed what was
        // written and what it became, in the user's language.
        std::wstring text() const;
    };
    static constexpr size_t ReadLossLinesKept = 1000;
    std::vector<ReadLoss> readLosses;
    size_t readLossCount = 0;
    // What the losses cost, over all of them (the lines past those kept
    // too): a scene's section, an object (its section or a line of the
    // file); else every scene and object was read, and only values were not
    // taken as written.
    bool readLostScenes = false, readLostObjects = false;
    void noteReadLoss(ReadLoss loss);
    // The losses as the box lists them, in the user's language.
    std::vector<std::wstring> readLossLines() const;
    // What an ini file of the project's kinds (a project, an alias) held that
    // its reader did not take in: each line the file's reader skipped, then
    // each key no part of the reader took (but those of the sections
    // `lostWhole` tells, noted whole already).
    static void forEachFileLoss(const System::IniFile& ini, const std::function<bool(const std::string&)>& lostWhole,
                                const std::function<void(ReadLoss)>& f);

    std::wstring path;
    // Set on a project read from a file that did not become its path (an
    // opened backup): that file's name, which the window's title shows.
    // Cleared with the project and when a path is set.
    std::wstring sourceName;
    int currentSceneId = 0;
    std::unordered_map<int, std::shared_ptr<Scene>> scenes;
};

} // namespace Edit
